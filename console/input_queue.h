// input_queue.h - the queue between the terminal's input bytes and the key and mouse routines.
//
// Bytes read from the terminal (or pushed by a test) are decoded into key codes, which
// wait in a queue for GetKey, and mouse reports, which update the mouse state at once.
#pragma once

#include <cstdint>

struct MouseState {
  int buttons = 0;         // bit 0 left, bit 1 right, as held now
  int col = 0, row = 0;    // 0-based text position of the pointer
  int presses[2] = {0, 0}; // presses of left and right since the last query
  int press_col[2] = {0, 0}, press_row[2] = {0, 0};
  unsigned events = 0;     // counts every report, so that waits can see a change
};
extern MouseState mouse_state;

// Reads and decodes what has arrived, waiting up to timeout_ms (negative: no limit) for
// the first byte when nothing is queued. Returns true when a key is queued or a mouse
// report arrived during the call.
bool PumpInput(int timeout_ms);
// Takes the first queued key, or 0 when none is queued.
int TakeKey();
bool KeyQueued();
bool InputEnded();
// Whether keys come from a person at a terminal (or from a test's pushed bytes), rather
// than from a pipe or file whose bytes are the answers a script prepared.
bool InputFromTerminal();
// Drops queued keys.
void DropKeys();
// Forgets everything: queued keys, pushed bytes, the mouse state (tests).
void ResetInput();
