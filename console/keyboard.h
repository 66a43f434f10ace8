// keyboard.h - key input: one integer code space for characters and extended keys.
//
// A key that produces a character is its code (1..255); an extended key is 500 + its PC
// scan code. Keys come from the terminal (through the key decoder) or, headless, from
// bytes pushed by a test.
#pragma once

#include <cstddef>

enum KeyCodes : int {
  KEY_CTRL_C = 3,
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_CTRL_BACKSLASH = 28,
  KEY_SPACE = 32,
  KEY_SHIFT_TAB = 515,
  KEY_ALT_W = 517,
  KEY_ALT_P = 525,
  KEY_ALT_S = 531,
  KEY_ALT_D = 532,
  KEY_ALT_J = 536,
  KEY_ALT_C = 546,
  KEY_ALT_M = 550,
  KEY_F1 = 559,   // F1..F10 = 559..568
  KEY_F10 = 568,
  KEY_HOME = 571,
  KEY_UP = 572,
  KEY_PGUP = 573,
  KEY_LEFT = 575,
  KEY_RIGHT = 577,
  KEY_END = 579,
  KEY_DOWN = 580,
  KEY_PGDN = 581,
  KEY_INS = 582,
  KEY_DEL = 583,
  KEY_SHIFT_F1 = 584,  // Shift-F1..F10 = 584..593
  KEY_SHIFT_F4 = 587,
  KEY_SHIFT_F7 = 590,
  KEY_CTRL_F1 = 594,   // Ctrl-F1..F10 = 594..603
  KEY_ALT_F1 = 604,    // Alt-F1..F10 = 604..613
  KEY_CTRL_LEFT = 615,
  KEY_CTRL_RIGHT = 616,
  KEY_CTRL_END = 617,
  KEY_CTRL_PGDN = 618,
  KEY_CTRL_HOME = 619,
  KEY_CTRL_PGUP = 632,
};

// Waits for a key and returns its code. Flushes the screen first. When the input has
// ended (standard input at its end, no terminal) it returns Esc; a program that keeps
// asking after that many times ends with the user-break exit code.
int GetKey();
// Non-zero when a key is waiting; does not remove it.
int KeyPressed();
// Codes of 130 and above unchanged; below that, a..z become A..Z.
int KeyUpper(int key);
// which 2: bit 3 while an Alt key is held; which 18: bit 11 while the right Alt is
// held. Reported only when the terminal tells modifier keys apart, else 0.
int ShiftState(int which);
// Records the held Alt keys (right_alt: the right one) for ShiftState; set where the
// terminal reports modifier keys on their own, and by tests.
void SetHeldModifiers(bool alt, bool right_alt);
// Discards every waiting key.
void FlushKeys();
// True once the input has ended for good (further GetKey calls return Esc).
bool KeyInputEnded();

// Waits up to timeout_ms (negative: no limit) for input (a key or a mouse event) to
// arrive; returns true when some is waiting. Used by the waits that also watch the mouse.
bool WaitForInput(int timeout_ms);

// Test hook: queues raw terminal bytes (keys, escape sequences, SGR mouse reports) as if
// typed; headless input comes only from here. Each push is one chunk that arrives when
// the program next waits for input (a poll such as KeyPressed does not fetch it); when
// the chunks are used up the input has ended.
void PushInputBytes(const char* bytes, size_t length);
// Test hook: called, headless only, each time the program waits for the next pushed chunk
// (before it arrives), so that a test can read the screen as the user would see it there.
extern void (*headless_wait_hook)();
// Test hook: drops all pending input and the mouse state, and lets input flow again.
void ResetKeyboard();
