// posix_internal.h - what the POSIX backend files share among themselves (not for callers).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Maps errno to a DOS error code.
int DosErrorFromErrno(int e);
// Sets dos_error from errno and returns -1.
int DosFailFromErrno();

// Critical-error path: asks the installed handler what to do about an I/O error of the
// medium (EIO, ENOMEDIUM) on handle. Returns the DOS action: 0 ignore, 1 retry, 2 abort,
// 3 fail (also when no handler is installed or one is already running).
int DosCriticalAction(int handle, int err, bool writing);

// Fault injection (ZOK_FAULT). Each returns 0 to go on, or an errno value the call must
// fail with. *limit is lowered to the number of bytes that may still pass.
int FaultBeforeRead(int handle, size_t* limit);
// The same for a positioned read on a worker (read_eio_at only; no failure is counted).
int FaultBeforeReadAt(int handle, int64_t offset, size_t* limit);
int FaultBeforeWrite(int handle, size_t* limit);
void FaultAfterTransfer(int handle, bool writing, size_t done);
// Remembers / forgets the host path behind a handle (for the fault filter).
void FaultTrackHandle(int handle, const std::string& host_path);
void FaultForgetHandle(int handle);
// worker_enospc: the file offset positioned writes of workers may not pass, or -1. Read
// only (the settings are loaded by the main thread before any worker starts).
int64_t FaultWorkerWriteLimit();

// DOS-style wildcard comparison of one name (no directory) against a mask, without
// regard to case: '*' ends the comparison of a name part or extension with success,
// '?' matches one character or the end. The extension is what follows the last dot.
bool DosNameMatches(const char* mask, const char* name);

// Breaks on SIGINT, SIGTERM, SIGHUP: whether one is pending, without running the handler.
bool DosBreakFlag();

// The self-pipe that ends a wait for input early (input_wake.cpp). DosWakePipeOpen creates
// it (once; never from a signal handler); DosWakeFromSignal writes a byte into it and is
// async-signal-safe; DosWakePipeFd is its read end (-1 when there is none), emptied by
// DosWakeDrain. DosInstallResizeSignal installs the SIGWINCH handler that wakes it.
void DosWakePipeOpen();
void DosWakeFromSignal();
int DosWakePipeFd();
void DosWakeDrain();
void DosInstallResizeSignal();

// Whether a name component ends in one dot after a name ("NAME.", not "." or "A.."):
// on DOS such a name has no extension and means NAME.
bool DotMeansNoExtension(const std::string& name);

// The country date order of a strftime date format (the locale's D_FMT): the first of
// month, year and day that it names gives 0 month first, 2 year first, else 1.
int DateOrderOfFormat(const char* fmt);

struct stat;
// DOS attributes of a directory entry: read-only from the owner's write permission,
// hidden from a leading dot, directory from the type, archive on every regular file.
int DosAttrFromStat(const char* name, const struct stat& st);
