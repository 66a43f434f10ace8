// msg_printf.h - formatted output with the system's markup, on the screen or stdout.
//
// Conversions: %d %u %x %X %c take an int (shown as 16-bit), %ld %lu %lx %lX take a
// long (shown as 32-bit), %s a zero-terminated string. Markup: %% %^ %#<pair>
// %~(fg,bg) %`(x,y) %w<f|s> %$(char,count).
// Box and block characters may be written as UTF-8 literals ("%`╟%$╢"); they show as
// their code page 437 glyph. %c and %$ take a code page 437 code (0xC4 for ─).
#pragma once

#include <cstdarg>

void MsgPrintf(const char* format, ...);
void MsgPrintfV(const char* format, va_list args);
// While set, stdout-mode text goes to standard error instead (the print command keeps
// standard output for the member's data).
extern bool msg_to_stderr;
// Sends what plain output holds in its buffers (standard output is buffered while it is
// redirected). Called before every wait for input, so that a question or prompt is out
// before its answer is awaited, and at the end of the run. A write to standard output
// that fails, here or in MsgPrintf, ends the run with exit code 5: quietly when the
// reader of a pipe has gone, with "Write error" (on standard error) otherwise.
void FlushPlainOutput();

enum WindowKind : int {
  FullScreen = 0,
  StatusWindow = 1,
  FileWindow = 2,
  CurrentBox = 3,
  TotalBox = 4,
  StatisticsBox = 5,
};
void SelectWindow(int kind);
void SetNormalColour();
void ClearWindow();
