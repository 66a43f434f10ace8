// err_exit.h - fatal errors, exit codes, break handling and the error log.
//
// ErrExit is the one way a fatal condition ends a command: it shows the message,
// cleans up and either ends the program with the exit code or, inside the shell,
// unwinds to the shell's recovery point (the only exception the program throws).
#pragma once

#include <cstdint>

// Error types: the first argument of ErrExit.
enum ErrorType : int {
  ERR_NONE = -1,        // the caller has shown its message
  ERR_WRITE = 2,        // "Write error"
  ERR_READ = 3,         // "Read error"
  ERR_OPEN = 4,         // "File open error"
  ERR_CREATE = 5,       // "File create error"
  ERR_CLOSE = 6,        // "File close error"
  ERR_SEEK = 7,         // "Seek error"
  ERR_MEMORY = 8,       // "Not enough memory"
  ERR_BROKEN = 9,       // "Broken archive - use 'Repair' command"
};

// Exit codes. Bit 15 set in an ErrExit code ends the program even inside the shell.
enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_WARNING = 1,
  EXIT_FATAL = 2,
  EXIT_CRC = 3,
  EXIT_LOCKED = 4,
  EXIT_WRITE = 5,
  EXIT_OPEN = 6,
  EXIT_USAGE = 7,
  EXIT_MEMORY = 8,
  EXIT_BREAK = 255,
};
constexpr int EXIT_ALWAYS_FATAL = 0x8000;

// Thrown by ErrExit and the break handler to reach the shell's recovery point.
// Nothing else in the program throws, and only the shell loop catches it.
struct RecoveryUnwind {};

// Ends the command: never returns to its caller.
[[noreturn]] void ErrExit(int type, int code);

int CtrlBreakHandler();
void CheckUserBreak();
int CriticalErrorHandler(int error, int device_info);
int AskAbortRetryIgnore(const char* text);

enum LogFlags : int { LOG_ARCHIVE = 2, LOG_FILE = 4 };
// Appends an entry to ZOK.LOG when the setting log_errors is on. With LOG_FILE the name of
// the current archive member is arc.file_name, or log_member_name when a caller set it
// for this entry (it is cleared after use).
void LogError(int flags, const char* message);
extern char log_member_name[260];
// The archive name the log last wrote a header line for (empty at start).
extern char last_logged_archive[260];

// The text of a critical error: "Error: <text> on drive <letter>:", or "Device error"
// for a character device (bit 15 of device_info).
void CriticalErrorText(int error, int device_info, char* out, int out_size);
