// screen_shutdown.cpp - leaving the screen at the end of the program.
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/terminal.h"

void ScreenShutdown() {
  if (frame.stdout_mode) {
    MsgPrintf("\n");
    TerminalClose();  // the keyboard may have been put in raw mode for a prompt
    return;
  }
  if (!TerminalIsOpen()) return;  // nothing was ever shown
  MouseHide();
  SelectWindow(FullScreen);
  SetTextAttr(0x07);
  SetCursorShape(CURSOR_UNDERLINE);
  const int r = screen.rows;
  uint16_t top_rows[2 * SCREEN_COLS];
  SaveScreenRect(1, 1, 80, 2, top_rows);
  // A newline at the very end scrolls the picture up by one line, as the program leaves
  // it for the command prompt.
  GotoXY(80, r);
  ConsoleWrite("\n\r", 2);
  RestoreScreenRect(1, 3, 80, 4, top_rows);
  uint16_t blank_row[SCREEN_COLS];
  for (auto& cell : blank_row) cell = 0x0720;
  RestoreScreenRect(1, 1, 80, 1, blank_row);
  RestoreScreenRect(1, 2, 80, 2, blank_row);
  RestoreScreenRect(1, r, 80, r, blank_row);
  const int last_shown = ScreenVisibleRows();  // a terminal made smaller shows fewer
  if (last_shown < r) RestoreScreenRect(1, last_shown, 80, last_shown, blank_row);
  GotoXY(1, last_shown);
  ScreenFlush();
  TerminalClose();
}
