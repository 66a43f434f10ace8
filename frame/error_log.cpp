// error_log.cpp - LogError: the error log ZOK.LOG in the user's configuration directory.
//
// Every entry begins with CR LF; a header line precedes the first entry for each archive
// when the caller allows it. The log never receives a password: the messages are fixed
// texts and the names are archive and member names.
#include <cstdio>
#include <cstring>

#include "files/safe_io.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/platform.h"

char log_member_name[260] = {};
char last_logged_archive[260] = {};

// One archive however its name was spelled: names are compared without regard to case.
static bool SameArchiveName(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

void LogError(int flags, const char* message) {
  if (!setup.log_errors) return;
  int handle = DosOpen(frame.log_path, DOS_READWRITE | DOS_DENY_WRITE);
  // Another run holding the log open is no reason to create it anew (that would empty it).
  if (handle < 0 && DosGetAttr(frame.log_path) >= 0) handle = DosOpen(frame.log_path, DOS_READWRITE | DOS_DENY_NONE);
  if (handle < 0) {
    DosMakeConfigDir();
    handle = SafeCreate(frame.log_path, 0);
  }
  SafeSeek(handle, 0, DOS_SEEK_END);
  DosDateTime now = DosGetDateTime();
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The archive as the user spelled it.
  const char* archive = ShownArchiveName();
  char text[700];
  int len = 0;
  if ((flags & LOG_ARCHIVE) && !SameArchiveName(archive, last_logged_archive)) {
    len += std::snprintf(text + len, sizeof text - len, "\r\n\r\n--------  %2d %s %d, archive %s\r\n", now.day,
                         months[(now.month - 1) % 12], now.year, archive);
    std::snprintf(last_logged_archive, sizeof last_logged_archive, "%s", archive);
  }
  len += std::snprintf(text + len, sizeof text - len, "\r\n%02d:%02d:%02d  ", now.hour, now.minute, now.second);
  if (flags & LOG_FILE) {
    const char* member = log_member_name[0] ? log_member_name : arc.file_name;
    len += std::snprintf(text + len, sizeof text - len, "%-12s ", member);
    log_member_name[0] = 0;  // a name set for one entry is not used again
  }
  len += std::snprintf(text + len, sizeof text - len, "%s", message);
  if (len > static_cast<int>(sizeof text) - 1) len = static_cast<int>(sizeof text) - 1;
  SafeWrite(handle, text, static_cast<size_t>(len));
  SafeClose(handle);
}
