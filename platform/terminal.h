// terminal.h - the terminal under the text screen: drawing cells, reading input bytes.
//
// The console layer keeps the cell buffer and decodes input; this layer owns the
// terminal device: raw mode, the alternate screen, the cursor, mouse reporting, and
// giving all of it back. Output goes to standard output, input comes from standard
// input (a terminal, or a pipe or file whose bytes are read as keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Size of the terminal behind standard output; false when it is not a terminal.
bool TerminalQuerySize(int* rows, int* cols);
// Whether the terminal named by TERM can take the full-screen display: false for no TERM,
// an empty one, "dumb" and "unknown", and for a terminal whose terminfo entry has no
// cursor addressing (cup). A terminal without an entry on this host counts as able.
bool TerminalCanAddress();
// The check on one compiled terminfo entry (size bytes of data, any content): 1 when it
// has cursor addressing, 0 when it has not, -1 when the bytes are not such an entry.
int TerminfoHasCup(const uint8_t* data, size_t size);

// Takes the terminal for the full-screen display: raw input, cursor hidden, colours
// reset, screen cleared (on the alternate screen when alternate is set). Registers
// TerminalRestore to run at exit. Returns false when standard output is not a terminal.
bool TerminalOpen(bool alternate);
// Gives the terminal back: mouse reporting and keyboard protocol off, colours reset,
// cursor shown, the main screen back, the saved terminal modes. Safe to call more than
// once and from a signal handler (it only calls write and tcsetattr).
// After a crash or a signal the cursor first goes to the bottom of the terminal and a
// new line is started, so that the shell's prompt does not land inside the picture.
void TerminalRestore();
// The orderly form: the same, but the cursor stays where the last drawing left it.
void TerminalClose();
bool TerminalIsOpen();

// Builds the bytes that bring the terminal from the cells in shown to the cells in cells
// (rows x 80, CP437 + attribute), updating shown; full redraws everything. Then places
// the cursor (1-based screen position) with the given shape (0 hidden, 1 underline,
// 2 block). Only the top-left visible_rows x visible_cols cells are sent: a terminal made
// smaller than the picture shows the part that fits instead of having the rest drawn
// over its last row and column (a cursor beyond them is placed on them). Pure: used
// by ScreenFlush and by tests.
void TerminalRender(const uint16_t* cells, uint16_t* shown, int rows, bool full, int cursor_col,
                    int cursor_row, int cursor_shape, std::string* out, int visible_rows = 1000,
                    int visible_cols = 80);
// Clears the whole terminal (after a change of its size, before a full redraw).
void TerminalClearScreen();
// Writes bytes to the terminal (standard output), all of them.
void TerminalWrite(const char* bytes, size_t length);
// Writes bytes to the user's terminal even in stdout mode (/dev/tty when standard input is
// a terminal), for echoing typed text; does nothing without one.
void TerminalEcho(const char* bytes, size_t length);

// Puts a terminal on standard input into raw mode (no echo, byte by byte) for reading
// keys when the screen is not in use (stdout mode); undone by TerminalRestore.
void TerminalRawInput();
// Reads what is waiting on standard input: waits up to timeout_ms (negative: no limit)
// for the first byte. Returns the number of bytes read, 0 on time-out, -1 when the input
// has ended. A break (SIGINT) ends the wait early with 0; so does, once the terminal is
// open, a change of its size (SIGWINCH), for waits of 100 ms or more (a shorter one is for
// the rest of an escape sequence and runs to its end).
long TerminalReadInput(uint8_t* buffer, size_t size, int timeout_ms);

// SGR mouse reporting (buttons and motion while a button is held) on or off.
void TerminalSetMouse(bool on);
// The terminal bell.
void TerminalBell();
