// safe_io.cpp - the checked wrappers around the platform's file services.
//
// Interim form: messages as plain text until the message boxes land.
#include "files/safe_io.h"

#include <cstring>

#include "console/msg_printf.h"
#include "frame/err_exit.h"

int SafeOpen(const char* path, int mode) {
  int h = DosOpen(path, mode);
  if (h < 0) {
    MsgPrintf("\nCannot open %s", path);
    ErrExit(ERR_NONE, EXIT_OPEN);
  }
  return h;
}

int TryOpen(const char* path, int mode) {
  int h = DosOpen(path, mode);
  if (h < 0) MsgPrintf("\n Cannot open %s ", path);
  return h;
}

int SafeCreate(const char* path, int attr) {
  int h = (std::strpbrk(path, "*?") != nullptr) ? -1 : DosCreate(path, attr);
  if (h < 0) {
    MsgPrintf("\nCannot create %s", path);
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
