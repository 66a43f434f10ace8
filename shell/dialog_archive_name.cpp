// dialog_archive_name.cpp - AskArchiveName: the archive name and the "Move files" box.
#include <cstdio>
#include <cstring>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "shell/shell_dialogs.h"

namespace {

constexpr int kNameLength = 60;

void ToggleMove() { frame.command[0] = frame.command[0] == 'M' ? 'A' : 'M'; }

void DrawCheckBox() {
  MsgPrintf("%#r%`[%c] Move files%`", 11, 201, frame.command[0] == 'M' ? 'X' : ' ', 11, 199);
}

// The check box has the focus: returns 1 accepted, 0 cancelled, 2 back to the name.
int CheckBoxFocus() {
  int mid = screen.rows / 2;  // 0-based mouse row of the check box; the name is on mid - 2
  for (;;) {
    MsgPrintf("%`", 12, 201);
    SetCursorShape(CURSOR_UNDERLINE);
    int key = 0;
    while (key == 0) {
      if (WaitForInput(1000) && KeyPressed()) {
        key = GetKey();
        break;
      }
      if (KeyInputEnded()) return 0;
      int button = 0, col = 0, row = 0;
      if (MousePresses(&button, &col, &row) > 0) {
        int box_top = ((screen.rows | 1) - 4) / 2 - 1, box_bottom = box_top + 4;  // 0-based
        if (row == mid && col >= 9 && col <= 12) key = KEY_SPACE;
        else if (row == mid - 2) key = KEY_TAB;
        else if (row < box_top || row > box_bottom) key = KEY_ESC;
        MouseWaitRelease();
      }
      button = 1;
      if (MousePresses(&button, &col, &row) > 0) {
        key = KEY_ENTER;
        MouseWaitRelease();
      }
    }
    SetCursorShape(CURSOR_HIDDEN);
    switch (key) {
      case KEY_TAB: case KEY_UP: case KEY_DOWN: return 2;
      case KEY_ENTER: return 1;
      case KEY_ESC: case KEY_CTRL_C: return 0;
      case KEY_SPACE: ToggleMove(); DrawCheckBox(); break;
      default: break;
    }
  }
}

}  // namespace

int AskArchiveName(const char* proposed) {
  char text[kNameLength + 1];
  if (frame.command[0] == 'R') {
    int r = InputBox(text, proposed, "Enter archive name");
    if (r && !text[0]) r = 0;  // no name: nothing to act on
    if (r) std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", text);
    return r;
  }
  SaveWholeScreen();
  OpenCentredBox(64, 4, 7, "Enter archive name");
  MsgPrintf("%#r%`╟%$╢", 9, 200, 0xC4, 62);
  char proposal[kNameLength + 1];
  std::snprintf(proposal, sizeof proposal, "%s", proposed);
  static const int16_t kExitKeys[] = {KEY_TAB, KEY_UP, KEY_DOWN, 0};
  int mid = screen.rows / 2;
  int result = -1;
  while (result < 0) {
    DrawCheckBox();
    int r = EditLine(text, proposal, kNameLength, 0, 3, kExitKeys);
    std::memcpy(proposal, text, sizeof proposal);
    bool to_box = r == 2;
    if (r == 0 && outside_click_row >= 0) {
      // A click: on the check box it toggles and moves the focus there; anywhere else
      // (outside the box's rows too) it is dropped and editing goes on.
      if (outside_click_row == mid && outside_click_col >= 9 && outside_click_col <= 12) {
        ToggleMove();
        DrawCheckBox();
        to_box = true;
      } else {
        continue;
      }
    } else if (r != 2) {
      result = r;
      break;
    }
    if (to_box) {
      int b = CheckBoxFocus();
      if (b != 2) result = b;
    }
  }
  RestoreWholeScreen();
  SetCursorShape(CURSOR_HIDDEN);
  if (result == 0 || !text[0]) return 0;  // an emptied name cancels (it would make ".ZOK")
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", text);
  const char* base = frame.archive_name;
  for (const char* p = frame.archive_name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  if (std::strchr(base, '.') == nullptr && std::strlen(frame.archive_name) + 4 < sizeof frame.archive_name)
    std::strcat(frame.archive_name, options.make_sfx ? ".EXE" : ".ZOK");
  return 1;
}
