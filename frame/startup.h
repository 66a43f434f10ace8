// startup.h - the start-up sequence, the command dispatcher and shutdown.
#pragma once

// The whole start-up sequence of the program; returns the exit code.
int ZokMain(int argc, char** argv);
void RunCommand();
enum ShutdownFlags : int { SHUT_SCREEN = 1, SHUT_MEMORY = 2, SHUT_FILES = 4 };
void Shutdown(int flags);
void ResetCommandState();
