// keyboard.cpp - GetKey, KeyPressed, KeyUpper, ShiftState over the input queue.
#include "console/keyboard.h"

#include "console/input_queue.h"
#include "console/screen.h"
#include "frame/err_exit.h"

namespace {
// GetKey calls answered with Esc after the input ended; a program still asking after
// this many has no one to answer it.
constexpr int kMaxKeysAfterEnd = 200;
int keys_after_end = 0;
}  // namespace

int GetKey() {
  ScreenFlush();
  while (!KeyQueued()) {
    if (InputEnded()) {
      if (++keys_after_end > kMaxKeysAfterEnd) ErrExit(ERR_NONE, EXIT_ALWAYS_FATAL | EXIT_BREAK);
      return KEY_ESC;
    }
    PumpInput(-1);
  }
  return TakeKey();
}

int KeyPressed() {
  ScreenMaybeFlush();
  if (!KeyQueued()) PumpInput(0);
  return KeyQueued() ? 1 : 0;
}

int KeyUpper(int key) {
  if (key >= 130) return key;
  return (key >= 'a' && key <= 'z') ? key - ('a' - 'A') : key;
}

// The terminal does not report modifier keys on their own (the progressive keyboard
// protocol that could is not requested, see terminal.cpp), so no Alt is ever held.
namespace {
// Held modifier keys, as reported by a terminal that tells them apart (none do so yet
// through the key decoder; tests set them).
bool alt_held = false, right_alt_held = false;
}  // namespace

void SetHeldModifiers(bool alt, bool right_alt) {
  alt_held = alt || right_alt;
  right_alt_held = right_alt;
}

int ShiftState(int which) {
  if (which == 2) return alt_held ? 0x08 : 0;
  if (which == 18) return (alt_held ? 0x08 : 0) | (right_alt_held ? 0x800 : 0);
  return 0;
}

void FlushKeys() {
  PumpInput(0);
  DropKeys();
}

bool KeyInputEnded() { return InputEnded(); }

void ResetKeyboard() {
  ResetInput();
  SetHeldModifiers(false, false);
  keys_after_end = 0;
}

bool WaitForInput(int timeout_ms) {
  ScreenFlush();
  if (KeyQueued()) return true;
  return PumpInput(timeout_ms) || KeyQueued();
}
