// mouse.h - the mouse, in 0-based text coordinates (mouse column c is screen column c+1).
//
// Every routine but MouseInit does nothing and returns 0 unless mouse_present and the
// setting setup.mouse are both set. Events come from the terminal's SGR mouse reports,
// which are switched on only while the mouse is in use.
#pragma once

extern int mouse_present;  // 1 after MouseInit found the terminal's mouse
extern int mouse_shown;    // 1 while the mouse cursor is visible

// Returns 1 when the mouse can be used (setup.mouse set and input from a terminal).
int MouseInit();
void MouseShow();
void MouseHide();
// Current button bits (bit 0 left, bit 1 right); the position goes to column/row
// (either may be null).
int MouseGetState(int* column, int* row);
void MouseSetPos(int column, int row);
// Presses of button (0 left, 1 right) since the previous query of that button; button
// receives the current button bits, column/row the position of the last press. Resets
// the count.
int MousePresses(int* button, int* column, int* row);
void MouseWaitRelease();
