// safe_io.cpp - the checked wrappers around the platform's file services.
#include "files/safe_io.h"

#include <cstdio>
#include <cstring>

#include "console/dialogs.h"
#include "console/fit_text.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"

namespace {
constexpr int COLOUR_ERROR = 4;

// The archive is shown as the program names it (ShownArchiveName), other files as paths
// on disk are ("/" between directories, also for a temporary name made in -w's directory).
void FormatPath(char* out, size_t size, const char* format, const char* path) {
  std::snprintf(out, size, format, path == frame.archive_name ? ShownArchiveName() : ShownDiskPath(path));
}

// The message of an open that failed: a file that another program (another ZOK updating
// the archive) holds locked is in use, not missing or unreadable.
void OpenFailure(char* out, size_t size, const char* path, bool padded) {
  if (dos_error == DOSERR_SHARING)
    FormatPath(out, size, padded ? " %s is in use by another program " : "%s is in use by another program", path);
  else
    FormatPath(out, size, padded ? " Cannot open %s " : "Cannot open %s", path);
}
}  // namespace

int SafeOpen(const char* path, int mode) {
  int h = DosOpen(path, mode);
  if (h < 0) {
    char text[320];
    OpenFailure(text, sizeof text, path, false);
    ShowMessage("ERROR", text, COLOUR_ERROR);
    ErrExit(ERR_NONE, EXIT_OPEN);
  }
  return h;
}

int TryOpen(const char* path, int mode) {
  int h = DosOpen(path, mode);
  if (h < 0) {
    char text[320];
    OpenFailure(text, sizeof text, path, true);
    MessageBox("ERROR", text, COLOUR_ERROR, 2000);
    return -1;
  }
  return h;
}

int SafeCreate(const char* path, int attr) {
  int h = (std::strpbrk(path, "*?") != nullptr) ? -1 : DosCreate(path, attr);
  if (h < 0) {
    char text[320];
    FormatPath(text, sizeof text, "Cannot create %s", path);
    ShowMessage("ERROR", text, COLOUR_ERROR);
    ErrExit(ERR_NONE, EXIT_FATAL);
  }
  return h;
}

long SafeRead(int handle, void* buffer, size_t count) {
  long n = DosRead(handle, buffer, count);
  if (n < 0) ErrExit(ERR_READ, EXIT_FATAL);
  return n;
}

long SafeWrite(int handle, const void* buffer, size_t count) {
  long n = DosWrite(handle, buffer, count);
  if (n != static_cast<long>(count)) ErrExit(ERR_WRITE, EXIT_WRITE);
  return n;
}

int64_t SafeSeek(int handle, int64_t offset, int origin) {
  int64_t pos = DosSeek(handle, offset, origin);
  if (pos < 0) ErrExit(ERR_SEEK, EXIT_FATAL);
  return pos;
}

int SafeClose(int handle) {
  if (DosClose(handle) != 0) ErrExit(ERR_CLOSE, EXIT_FATAL);
  return 0;
}

int IsRemovable(int drive) { return DosIsRemovable(drive) == 1 ? 1 : 0; }
