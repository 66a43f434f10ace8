// mouse.cpp - the mouse routines over the terminal's SGR mouse reports.
#include "console/mouse.h"

#include "console/input_queue.h"
#include "console/screen.h"
#include "frame/state.h"
#include "platform/terminal.h"

int mouse_present = 0;
int mouse_shown = 0;

namespace {
bool Active() { return mouse_present && setup.mouse; }
}  // namespace

int MouseInit() {
  if (!setup.mouse) return 0;
  mouse_shown = 0;
  mouse_state = MouseState();
  // Reports come from a terminal in screen mode; headless tests push them directly.
  if (frame.stdout_mode) return 0;
  ScreenFlush();
  if (TerminalIsOpen()) {
    TerminalSetMouse(true);
    return 1;
  }
  return ScreenIsHeadless() ? 1 : 0;
}

void MouseShow() {
  if (!Active()) return;
  mouse_shown = 1;
}

void MouseHide() {
  if (!Active()) return;
  mouse_shown = 0;
}

int MouseGetState(int* column, int* row) {
  if (!Active()) return 0;
  PumpInput(0);
  if (column) *column = mouse_state.col;
  if (row) *row = mouse_state.row;
  return mouse_state.buttons;
}

void MouseSetPos(int column, int row) {
  if (!Active()) return;
  // A terminal pointer cannot be moved by the program; the remembered position moves.
  mouse_state.col = column;
  mouse_state.row = row;
}

int MousePresses(int* button, int* column, int* row) {
  if (!Active()) return 0;
  PumpInput(0);
  int which = (button && *button == 1) ? 1 : 0;
  int count = mouse_state.presses[which];
  mouse_state.presses[which] = 0;
  if (button) *button = mouse_state.buttons;
  if (column) *column = mouse_state.press_col[which];
  if (row) *row = mouse_state.press_row[which];
  return count;
}

void MouseWaitRelease() {
  // Input that has ended for good can bring no release: no endless wait then.
  while (MouseGetState(nullptr, nullptr) != 0 && !InputEnded()) PumpInput(10);
}
