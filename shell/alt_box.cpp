// alt_box.cpp - the box of Alt keys shown while an Alt key is held down.
//
// Only terminals that report modifier keys on their own let ShiftState see a held Alt;
// elsewhere the box never shows and every Alt key still works as an Alt+letter.
#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "shell/settings_dialogs.h"

AltBoxState alt_box;

namespace {

constexpr const char* kLines[] = {
    "ALT-C   Toggle color", "ALT-D   Select drive",   "ALT-J   DOS shell",          "ALT-M   Select compression",
    "ALT-P   Set password", "ALT-S   Save setup",     "ALT-W   Set work directory",
};

bool AltHeld() {
  if (options.right_alt_only) return (ShiftState(18) & 0x800) != 0;
  return (ShiftState(2) & 0x08) != 0;
}

}  // namespace

void DrawAltBox() {
  const int r = screen.rows;
  DrawBox(44, r - 12, 75, r - 4, 3, " ALT ");
  for (int i = 0; i < 7; i++) MsgPrintf("%#i%`%s", 47, r - 11 + i, kLines[i]);
  SetNormalColour();
}

int PollAltBox() {
  bool held = AltHeld();
  if (held == alt_box.shown) return 0;
  if (held) {
    SaveWholeScreen();
    DrawAltBox();
    alt_box.shown = true;
    return 1;
  }
  HideAltBox();
  return -1;
}

void HideAltBox() {
  if (!alt_box.shown) return;
  RestoreWholeScreen();
  alt_box.shown = false;
}
