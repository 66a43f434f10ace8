// key_decoder.h - a pure decoder from terminal input bytes to key codes and mouse events.
//
// Understands xterm-style input: CSI and SS3 sequences for the cursor and function keys
// with their modifier parameter, the legacy ESC [ n ~ keys, ESC + letter as Alt+letter,
// the SGR mouse reports (ESC [ < b ; x ; y M/m) and the CSI code ; modifiers u form of
// keys that some terminals send (the progressive keyboard protocol is never requested).
#pragma once

#include <cstddef>
#include <cstdint>

enum InputEventKind : int {
  INPUT_NONE = 0,
  INPUT_KEY = 1,     // key: the program's key code
  INPUT_MOUSE = 2,   // mouse_*: one SGR report
  INPUT_IGNORED = 4, // a complete sequence that means nothing to the program
};

struct InputEvent {
  int kind = INPUT_NONE;
  int key = 0;
  int mouse_button = 0;  // 0 left, 1 middle, 2 right, 3 motion without button, 64+ wheel
  bool mouse_press = false;   // press (M) or release (m)
  bool mouse_motion = false;
  int mouse_col = 0;     // 0-based
  int mouse_row = 0;
};

// Decodes one event from the start of bytes[0..length). Returns the number of bytes
// used (at least 1 when length > 0) with the event in *event, or 0 when the bytes are
// the beginning of a sequence that is not complete yet. With more_may_follow false (the
// short wait for the rest of a sequence has run out) an incomplete sequence is decoded
// as a lone Esc and the bytes after the Esc are left for the next call.
size_t DecodeInput(const uint8_t* bytes, size_t length, bool more_may_follow, InputEvent* event);
