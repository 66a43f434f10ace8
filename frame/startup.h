// startup.h - the start-up sequence, the command dispatcher and shutdown.
#pragma once

// The whole start-up sequence of the program; returns the exit code.
int ZokMain(int argc, char** argv);
void RunCommand();
enum ShutdownFlags : int { SHUT_SCREEN = 1, SHUT_MEMORY = 2, SHUT_FILES = 4 };
void Shutdown(int flags);
void ResetCommandState();
// Runs the configured external viewer (setup.viewer) on a file, the terminal given to it
// meanwhile; nothing when no viewer is set.
void RunViewer(const char* file);
// The shell's loop with its recovery point: while next_command prepares a command it is
// run; a recoverable fatal error or a Ctrl-Break inside it returns to the loop. Returns
// exit_code.
int RunShellSession(bool (*next_command)());
