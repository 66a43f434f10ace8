// edit_line.h - the one-line text editor and the standard text-entry box.
#pragma once

#include <cstdint>

// Edits one line of text at the cursor. buffer must hold max_length + 1 bytes; it is
// filled with initial and zeros up to index max_length. exit_keys: a list of key codes
// ending with 0, or null. Returns 0 when cancelled (Esc, Ctrl-C, left click), 1 when
// accepted (Enter, right click), 2 when an exit key was pressed; buffer holds the text
// in every case. While password_echo is set, the text shows as asterisks.
int EditLine(char* buffer, const char* initial, int max_length, int foreground, int background,
             const int16_t* exit_keys);
// The standard text-entry box (64 x 2, light grey, title on its frame, 60 characters).
// Returns as EditLine; on a result other than 0 the text is copied to destination,
// which must hold 81 bytes.
int InputBox(char* destination, const char* initial, const char* title);
