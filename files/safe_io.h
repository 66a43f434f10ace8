// safe_io.h - checked file operations: each succeeds or ends the command via ErrExit.
//
// Callers never test the results of the Safe* routines. Paths are DOS-shaped (see
// platform/platform.h). Handle value 0 in a global handle variable means "not open".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Opens a file or shows "Cannot open %s" and ends with exit code 6.
int SafeOpen(const char* path, int mode);
// Opens a file; on failure shows a timed " Cannot open %s " box and returns -1.
int TryOpen(const char* path, int mode);
// Creates or truncates a file, or shows "Cannot create %s" and ends with exit code 2.
int SafeCreate(const char* path, int attr);
// Reads up to count bytes; returns the number read, 0 at the end. "Read error", 2.
long SafeRead(int handle, void* buffer, size_t count);
// Writes exactly count bytes or ends with "Write error", 5.
long SafeWrite(int handle, const void* buffer, size_t count);
// Seeks; returns the new position or ends with "Seek error", 2.
int64_t SafeSeek(int handle, int64_t offset, int origin);
// Closes; ends with "File close error", 2.
int SafeClose(int handle);
