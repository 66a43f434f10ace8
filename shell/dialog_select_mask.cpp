// dialog_select_mask.cpp - AskSelectMask: the mask of + and -.
#include <cstring>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_state.h"

// Offers the last accepted mask for editing; a result of 0 leaves that remembered mask as it was.
int AskSelectMask(char* mask, bool unselect) {
  SaveWholeScreen();
  OpenCentredBox(16, 2, 7, unselect ? "UNSELECT" : "SELECT");
  MsgPrintf("%`", 35, 200);
  int r = EditLine(mask, shell.select_mask, 12, 0, 3, nullptr);
  // Copies 12 characters and the ending zero, so mask needs room for 13.
  if (r) std::memcpy(shell.select_mask, mask, 13);
  RestoreWholeScreen();
  SetCursorShape(CURSOR_HIDDEN);
  return r;
}
