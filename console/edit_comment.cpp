// edit_comment.cpp - EditComment: a text of lines typed one after another with EditLine.
#include "console/edit_comment.h"

#include <cstring>

#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/terminal.h"

namespace {

constexpr int kLightCyan = 11;
constexpr int kBlue = 1;

// To column 1 of the next row; at the last row the screen scrolls up first.
void NextRow(int row) {
  if (frame.stdout_mode) {
    TerminalEcho("\r\n", 2);
    return;
  }
  if (row >= screen.rows) {
    GotoXY(1, screen.rows);
    ConsoleWrite("\n", 1);
    GotoXY(1, screen.rows);
    // The row that scrolled in is blanked in the current attribute, so the next line starts on a
    // clean row.
    SetCellPos(1, screen.rows);
    FillCells(static_cast<uint16_t>(' ' | (GetTextAttr() << 8)), SCREEN_COLS);
  } else {
    GotoXY(1, row + 1);
  }
}

}  // namespace

uint32_t EditComment(uint8_t* buffer) {
  static const int16_t kExitKeys[] = {KEY_F10, 0};
  const uint8_t mouse = setup.mouse;
  setup.mouse = 0;
  if (!frame.stdout_mode) {
    const ConsoleWindow w = GetWindow();
    // Worked out before SetWindow replaces the window WhereY counts in: window top 5 and cursor
    // row 3 give screen row 7.
    const int row = w.top + WhereY() - 1;
    SetWindow(1, 1, SCREEN_COLS, screen.rows);
    GotoXY(1, row);
  }
  uint32_t length = 0;
  int result;
  do {
    int row = WhereY();
    char line[EDIT_COMMENT_LINE + 1];
    result = EditLine(line, "", EDIT_COMMENT_LINE, kLightCyan, kBlue, kExitKeys);
    // Cancelling drops the lines already in buffer too; leaving by break still restores
    // setup.mouse below.
    if (result == 0) break;
    NextRow(row);
    size_t n = std::strlen(line);
    std::memcpy(buffer + length, line, n);
    length += static_cast<uint32_t>(n);
    if (result == 1) {
      buffer[length++] = '\r';
      buffer[length++] = '\n';
    }
  } while (result == 1 && length < EDIT_COMMENT_LIMIT);
  setup.mouse = mouse;
  if (!frame.stdout_mode) SetCursorShape(CURSOR_HIDDEN);
  return result == 0 ? EDIT_COMMENT_CANCELLED : length;
}
