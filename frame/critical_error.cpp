// critical_error.cpp - the DOS critical-error handler and its Abort, Retry, Ignore question.
#include <cstdio>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "frame/err_exit.h"
#include "frame/shutdown.h"
#include "frame/state.h"
#include "memory/ems.h"
#include "memory/work_area.h"

// Turns a critical error into a question for the user and the reply into a code: 0 ignore, 1
// retry, 2 abort, 3 fail the call. The handler has the text built here, then AskAbortRetryIgnore
// shows it as plain lines or in a box.
void CriticalErrorText(int error, int device_info, char* out, int out_size) {
  static const char* const texts[16] = {
      "write protect",      "unknown unit",     "drive not ready",   "unknown command",
      "data error (CRC)",   "bad request",      "seek error",        "unknown media type",
      "sector not found",   "printer out of paper", "write fault",   "read fault",
      "general failure",    "reserved",         "reserved",          "invalid disk change"};
  if (device_info & 0x8000) {
    std::snprintf(out, static_cast<size_t>(out_size), "Device error");
    return;
  }
  int code = error & 0xFF;
  // Codes beyond the 16 texts count as "general failure": 0x20 is 32, so it becomes 12.
  if (code >= 16) code = 12;
  // Drive numbers start at 0 for A, so a low byte of 2 prints "C:".
  std::snprintf(out, static_cast<size_t>(out_size), "Error: %s on drive %c:", texts[code],
                'A' + (device_info & 0xFF));
}

int CriticalErrorHandler(int error, int device_info) {
  if (frame.crit_fail_silently) return 3;
  char text[80];
  CriticalErrorText(error, device_info, text, sizeof text);
  return AskAbortRetryIgnore(text);
}

int AskAbortRetryIgnore(const char* text) {
  SaveWholeScreen();
  if (frame.stdout_mode) {
    MsgPrintf("\n%s  A)bort, R)etry, I)gnore: ", text);
  } else {
    OpenCentredBox(60, 3, 4, "Hardware ERROR");
    MsgPrintf("%^%#e%s\n", text);
    MsgPrintf("%^%#eA)bort, R)etry, I)gnore: ");
  }
  int answer = -1;
  // Other keys ask again. Ended input counts as abort, since no key could ever finish the loop.
  while (answer < 0) {
    int key = KeyUpper(GetKey());
    if (key == 'I') answer = 0;
    else if (key == 'R') answer = 1;
    else if (key == 'A' || KeyInputEnded()) answer = 2;
  }
  if (answer == 2) {
    EmsFree(memory.ems_handle);
    memory.ems_handle = -1;
    ReleaseHistoryForAbort();
    // With the archive moved aside, fail the call so that the normal error exit gives the
    // archive back its name; otherwise abort through the Ctrl-Break path.
    if (ArchiveMovedAside()) answer = 3;
  }
  // Undoes SaveWholeScreen for every answer, abort included.
  RestoreWholeScreen();
  return answer;
}
