// shell_loop.h - the interactive shell's loop and its entry from main.
#pragma once

// One turn of the shell: sets up the panel, runs the loop until the user quits (false)
// or prepares an operation (true: frame.command, frame.archive_name, the flags and the
// mask list are set for RunCommand). Called again after each command and after a
// recovered error; the panel, highlight and selection memory survive between calls.
bool ShellLoop();

// Checks that the shell can run on this terminal (standard input and output a terminal
// of at least 80 x 25); otherwise writes a clear message to standard error and returns
// false (the caller ends with exit code 7).
bool ShellCanStart();

// Puts back what a command may have changed for its own run (plain output forced by a
// refusal or a memory error, output redirected to standard error, breaks held, critical
// errors failed silently, nested screen saves) and asks for a full redraw. Called before the panel is drawn again.
void RestoreShellDisplay();

// Test hooks: the key a QuickSearch started with key returns, and the mouse's key.
int QuickSearch(int first_key);
int ShellMouse(bool* painting, bool* paint_started);
// The loop's first step when a key prepared an operation: the archive name is asked (or
// "No file selected" shown); true when the operation is accepted, else it is dropped.
bool PrepareShellOperation();
// Runs one key through the shell's dispatch (as the loop does); true when it ended the
// loop (quit or an operation: see shell_quit).
bool DispatchShellKey(int key);
extern bool shell_quit;
