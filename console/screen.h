// screen.h - the text screen: the cell buffer that stands in for video memory, and the
// console services on it (window, cursor, attribute, wrapped and scrolled text output).
//
// Coordinates are 1-based: columns 1..80, rows 1..screen.rows. A cell is 16 bits, the
// code page 437 character in the low byte and the attribute (foreground in bits 0-3,
// background in bits 4-6, bit 7 blink) in the high byte. Nothing here draws on the
// terminal directly: ScreenFlush() sends the cells that changed since the last flush.
// Every routine does nothing in stdout mode unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_MAX_ROWS = 60;
constexpr int SCREEN_MIN_ROWS = 25;

// Reads the terminal's size into `screen` (rows capped at 60, cols 80). Called at start
// before any output and again whenever the shell loop starts. Also works in stdout mode.
void InitVideo();

// Direct cell access; cell_pos = ((row - 1) * cols + (column - 1)) * 2. Writes outside
// the screen are dropped, reads outside it return 0. With color_on clear, PutCell and
// FillCells store every attribute other than 0x70 as 0x07.
void SetCellPos(int column, int row);
void PutCell(uint16_t cell);
uint16_t GetCell();
void FillCells(uint16_t cell, int count);

// Copies the cells of a rectangle (screen coordinates, row by row, 2 bytes a cell) to or
// from buffer, which must hold (right-left+1)*(bottom-top+1) cells. Rectangles are
// clipped to the screen.
void SaveScreenRect(int left, int top, int right, int bottom, void* buffer);
void RestoreScreenRect(int left, int top, int right, int bottom, const void* buffer);
// The whole-screen saves: the cells plus the console window and cursor, kept on a small
// stack (8 deep; deeper saves replace the top one), so that nested boxes come off in
// order. RestoreWholeScreen does not restore the colours; with no save outstanding it
// restores the bottom slot again.
void SaveWholeScreen();
void RestoreWholeScreen();
// Saves outstanding, and forgetting them all (the shell's recovery point, after a
// command ended inside a box).
int ScreenSaveDepth();
void ScreenDropSaves();

// The terminal's size (headless: the screen's); false when there is no terminal.
bool ScreenTerminalSize(int* rows, int* cols);
// Re-reads the terminal's size; when the rows in use (25..60) changed, the screen takes
// the new size, the terminal is cleared and true is returned: the caller draws anew.
bool ScreenResized();
// Draws the whole screen again at the next flush on a cleared terminal (after output
// that did not come through the cell buffer).
void ScreenRedrawAll();

// ---- The console services --------------------------------------------------------
struct ConsoleWindow {
  int left, top, right, bottom;  // screen coordinates, inclusive
};
// Sets the current window and moves the cursor to its top left; a window that does not
// fit the screen or is inverted is ignored.
void SetWindow(int left, int top, int right, int bottom);
ConsoleWindow GetWindow();
// Moves the cursor to column x, row y of the current window (1-based); a position
// outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();  // cursor column relative to the window
int WhereY();  // cursor row relative to the window
void SetTextAttr(int attribute);
int GetTextAttr();
// The scrolling switch: while off, text that reaches the end of the window's last line
// does not scroll the window.
void SetScrolling(bool on);
// Writes text at the cursor with the current attribute: '\n' moves one line down
// (scrolling at the last line), '\r' to column 1, '\b' one column left, 7 is dropped;
// other bytes are stored as characters and the cursor wraps at the window's edge.
void ConsoleWrite(const char* text, size_t length);
// Fills the current window with blanks in the current attribute; cursor to top left.
void ClearWindow();

// The hardware text cursor; hidden while the screen is in use except in the line editor.
enum CursorShape : int { CURSOR_HIDDEN = 0, CURSOR_UNDERLINE = 1, CURSOR_BLOCK = 2 };
void SetCursorShape(int shape);

// Sends the changed cells and the cursor to the terminal (no-op when headless or in
// stdout mode). ScreenMaybeFlush does it only when 40 ms have passed since the last flush;
// every input wait flushes first.
void ScreenFlush();
void ScreenMaybeFlush();

// The screen part of Shutdown(SHUT_SCREEN): in stdout mode a newline; otherwise the
// screen is left as the program's last picture with the cursor on a cleared last row,
// and the terminal is given back (modes, colours, cursor).
void ScreenShutdown();
// Gives the terminal back to run another program on it (the OS shell, the external
// viewer); the next flush takes it again and redraws the whole screen.
void ScreenSuspend();

// ---- For tests ----------------------------------------------------------------------
// Switches the screen to headless use: no terminal is ever touched, the buffer is
// cleared to blanks on light grey-on-black, `rows` is set and keys come only from
// PushInputBytes (keyboard.h).
void ScreenSetHeadless(int rows);
// The cell at a screen position (0 outside).
bool ScreenIsHeadless();
uint16_t ScreenCellAt(int column, int row);
