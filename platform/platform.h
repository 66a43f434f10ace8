// platform.h - the DOS services that the rest of ZOK stands on, provided for the host.
//
// Everything above platform/ is written against this interface and never includes a
// host header. Paths passed in are DOS-shaped: '\' or '/' separate directories, an
// optional "X:" drive prefix names the one host drive, and existing names are found
// without regard to case. Handles are small integers; 0 to 4 are the standard
// devices and every handle the layer opens is above 4. Failing calls return -1 (or
// 0 where stated) and leave a DOS-style error code in dos_error.
//
// The backend for POSIX hosts lives in platform/posix/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Errors -------------------------------------------------------------------------

// DOS error codes left in dos_error by a failing call.
enum DosErrorCode : int {
  DOSERR_NONE = 0,
  DOSERR_FILE_NOT_FOUND = 2,
  DOSERR_PATH_NOT_FOUND = 3,
  DOSERR_TOO_MANY_OPEN = 4,
  DOSERR_ACCESS_DENIED = 5,
  DOSERR_INVALID_HANDLE = 6,
  DOSERR_NO_MEMORY = 8,
  DOSERR_INVALID_DRIVE = 15,
  DOSERR_NO_MORE_FILES = 18,
  DOSERR_DISK_FULL = 39,   // not a DOS number: the host reports a full disk distinctly
  DOSERR_FILE_EXISTS = 80,
  DOSERR_GENERAL = 31,
  DOSERR_SHARING = 32,     // sharing violation: another process holds the file locked
  DOSERR_BROKEN_PIPE = 109,  // the reader of a pipe has gone (EPIPE); a later DOS number
};
extern int dos_error;

// ---- Files --------------------------------------------------------------------------

// Open modes: one access value ORed with one sharing value (sharing is advisory here).
enum DosOpenMode : int {
  DOS_READ = 0x00,
  DOS_WRITE = 0x01,
  DOS_READWRITE = 0x02,
  DOS_DENY_ALL = 0x10,
  DOS_DENY_WRITE = 0x20,
  DOS_DENY_READ = 0x30,
  DOS_DENY_NONE = 0x40,
};

enum DosSeekOrigin : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// DOS attribute bits.
enum DosAttr : int {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_VOLUME = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// Opens an existing regular file (never a symlink, device, FIFO or socket). Returns a
// handle above 4, or -1. DOS_DENY_ALL, or DOS_DENY_WRITE with write access, locks the
// file: while another open holds that lock the call fails with DOSERR_SHARING. As on
// DOS, write access to a read-only file fails with DOSERR_ACCESS_DENIED for every user.
int DosOpen(const char* path, int mode);
// Creates a file, truncating an existing one. attr: DOS attributes for a new file.
int DosCreate(const char* path, int attr);
// Creates a file that must not exist yet (exclusive); -1 with DOSERR_FILE_EXISTS if it does.
int DosCreateNew(const char* path, int attr);
// Reads up to count bytes; returns the number read (0 at the end of the file) or -1.
long DosRead(int handle, void* buffer, size_t count);
// Writes count bytes; returns the number written (less than count on a full disk) or -1.
// A count of 0 truncates the file at the current position, as on DOS.
long DosWrite(int handle, const void* buffer, size_t count);
// How many transfers the Ignore answer to the critical-error question has let "succeed":
// each read that took zeros for data it could not read and each write that skipped what
// it could not write adds one. A caller compares the count before and after a file to
// know that what it read or wrote is not the file's data.
uint32_t DosIgnoredTransfers();
// Moves the file position; returns the new position or -1.
int64_t DosSeek(int handle, int64_t offset, int origin);
// Returns the current position, or -1.
int64_t DosTell(int handle);
// Closes a handle above 4 (handles 0 to 4 are never closed). Returns 0 or -1.
int DosClose(int handle);
// Flushes the file's data to stable storage. Returns 0 or -1.
int DosCommit(int handle);
// Gives the open file the execute permission wherever it has read permission (a
// self-extracting archive is a program here). 0, or -1 with dos_error.
int DosMarkExecutable(int handle);
// Deletes a file. Returns 0 or -1; a read-only file is refused (DOSERR_ACCESS_DENIED)
// as on DOS: clear its attribute first.
int DosDelete(const char* path);
// Renames or moves a file or directory within the host file system. As on DOS an
// existing target is not replaced (-1, DOSERR_FILE_EXISTS), except the same file under
// another letter case. Returns 0 or -1.
int DosRename(const char* from, const char* to);
// Whether the handle is a character device (the console, /dev/null ...).
bool DosIsCharDevice(int handle);
// Whether the handle is the console (a terminal).
bool DosIsConsole(int handle);
// Renames from onto to, replacing an existing to at once (DosRename refuses to replace,
// as DOS does), then flushes the directory so the replacement is durable. 0 or -1.
int DosReplace(const char* from, const char* to);
// Flushes the directory that holds path to stable storage (after a rename). 0 or -1.
int DosCommitDir(const char* path);

// DOS attributes of a path, or -1 when it does not exist.
int DosGetAttr(const char* path);
// Sets the attributes that the host can keep (read-only; archive where kept). 0 or -1.
int DosSetAttr(const char* path, int attr);

// DOS packed date and time: time in the low 16 bits (hour:5 minute:6 second/2:5),
// date in the high 16 bits (year-1980:7 month:4 day:5), local time.
uint32_t DosFileTime(int handle);
int DosSetFileTime(int handle, uint32_t dos_time);
uint32_t DosPathTime(const char* path);  // 0 when the path does not exist
int DosSetPathTime(const char* path, uint32_t dos_time);
// The current local date and time as a packed DOS value, and in parts.
uint32_t DosNow();
struct DosDateTime {
  int year, month, day, hour, minute, second, hundredths, weekday;
};
DosDateTime DosGetDateTime();
// Conversions between host times (seconds since the epoch) and packed DOS values,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
uint32_t DosTimeFromUnix(int64_t unix_seconds);
int64_t UnixFromDosTime(uint32_t dos_time);

// Size in bytes of the file behind a path, or -1.
int64_t DosFileSize(const char* path);

// ---- Directories --------------------------------------------------------------------

struct DosFindData {
  char name[256];        // the entry's name as the host has it (no directory)
  int attr;              // DOS attributes
  uint32_t time;         // DOS packed date and time
  int64_t size;          // size in bytes (0 for directories)
  // Search state owned by the platform layer.
  void* state = nullptr;
  int search_attr = 0;
  char pattern[256] = {};
};
// Starts a directory search. pattern: a directory path followed by a name mask with
// DOS wildcards ("DIR\*.*"). Normal files are always found; hidden, system and
// directory entries only when their bits are in attr; ATTR_VOLUME finds nothing
// (the host has no volume labels). Symlinks, devices, FIFOs and sockets are never
// reported. "." and ".." are skipped. Returns 0 with the first entry, or -1.
int DosFindFirst(const char* pattern, int attr, DosFindData* find);
// Returns 0 with the next entry, or -1 at the end (the search is closed then).
int DosFindNext(DosFindData* find);
// Ends a search early.
void DosFindClose(DosFindData* find);

int DosMkdir(const char* path);
int DosRmdir(const char* path);
// Removes a directory with everything below it, never following a symbolic link (a
// link is removed, not what it points to). Returns 0, or -1 when something stayed.
int DosRemoveTree(const char* path);
int DosChdir(const char* path);
// Current drive (0 = A:, 2 = C:, always C: here) and directory without drive and
// leading '\' (DOS form, '\' separators).
int DosGetDrive();
int DosSetDrive(int drive);
std::string DosGetCurDir(int drive);
// False when the current directory has been removed (by another program) since it was
// entered; DosGetCurDir then gives the root's empty name.
bool DosCurDirExists();
// Free bytes on the file system holding path (saturated to 32 bits), or -1.
int64_t DosFreeSpace(const char* path);
// Whether a and b (DOS-shaped; each held by its nearest existing directory) lie on one
// file system: "the same disk" of this host, whatever drive letters they are written
// with. True when either cannot be examined (the cautious answer).
bool DosSameFileSystem(const char* a, const char* b);
// 1 when the medium under path is removable (the block device holding it says so in
// sysfs; ZOK_REMOVABLE=1/0 overrides). Every drive letter names the one host drive, so
// DosIsRemovable(drive) asks about the medium of the current directory: callers that
// know the path (an archive, a volume, a destination) use DosIsRemovablePath.
int DosIsRemovable(int drive);
int DosIsRemovablePath(const char* path);
// Whether the file behind a handle lies on removable media (ZOK_REMOVABLE overrides).
bool DosHandleOnRemovable(int handle);

// Maps a DOS-shaped path to a host path: drive removed, '\' to '/', every existing
// component resolved without regard to case (exact match first). Components that do
// not exist are kept as given.
std::string HostPath(const char* dos_path);

// ---- System -------------------------------------------------------------------------

// DOS version as major * 256 + minor (5.0 here).
int DosVersion();
// Country date order: 0 month-day-year, 1 day-month-year, 2 year-month-day.
int DosDateOrder();
// Value of an environment variable, or nullptr.
const char* DosGetEnv(const char* name);
// Full path of the running program, DOS-shaped ("/usr/bin/zok" stays as it is).
std::string DosProgramPath();
// The program's directory with a trailing '/': the executable's directory, or the
// value of ZOK_PROGRAM_DIR when that is set (tests use it to keep away from a stray
// ZOK.CFG). Files the program ships (self-extractor modules, a default ZOK.CFG) are
// looked for here first.
std::string DosProgramDir();
// The installed data directory with a trailing '/' (share/zok beside the executable's
// bin directory, /usr/share/zok/ for /usr/bin/zok), where shipped files are looked for
// after the program's directory; empty while ZOK_PROGRAM_DIR is set, so that tests see
// one directory only.
std::string DosDataDir();
// The user's configuration directory with a trailing '/': files the program writes or a
// user changes (ZOK.CFG, ZOK.LOG, ZOKFILES.LST, the key settings) live here.
// ZOK_PROGRAM_DIR when set, else $XDG_CONFIG_HOME/zok, else $HOME/.config/zok (the home
// directory from the password database when HOME is unset). Not created by this call.
std::string DosConfigDir();
// Creates the configuration directory (and its parents, mode 0700 for the last one) when
// it does not exist yet. Returns 0, or -1 when it cannot be made.
int DosMakeConfigDir();
// Where a shipped file of this name is: the program's directory, else the data directory,
// whichever holds it; the program's directory when neither does.
std::string DosShippedFile(const char* name);
// Milliseconds from a monotonic clock.
uint64_t DosMonotonicMs();
// Runs the command interpreter ($SHELL, else /bin/sh) with the given command line
// (empty: interactive). Returns its exit status, or -1 when it could not be started.
int DosRunShell(const char* command_line);
// Runs `/bin/sh -c '<command> "$1"' zok <argument>`: the command line of a setting (the
// external viewer) with one file name that the interpreter takes as a single word, so a
// name cannot add commands. Returns as DosRunShell.
int DosRunWithArgument(const char* command, const char* argument);
// Waits ms milliseconds without reading input; a break (SIGINT ...) ends the wait early.
void DosDelay(int ms);
// Runs a program directly with an argument vector (argv[0] is looked up in PATH; no
// command interpreter sees the words, so no name can add commands) and waits for it.
// stdin_text: when not null, the child's standard input is a pipe carrying exactly
// these bytes; otherwise it inherits the terminal. Returns the exit status, or -1 when
// the program could not be started.
int DosRunProgram(const char* const* argv, const char* stdin_text);
// The full path of a program found through PATH (an executable regular file), or "".
std::string DosFindProgram(const char* name);
// Sounds the speaker: frequency in Hz for a duration in ms (the bell here).
void DosSound(int frequency_hz, int duration_ms);

// ---- Threads ------------------------------------------------------------------------

// The number of cores the process may run on (its CPU affinity), at least 1.
int DosCpuCount();
// Keeps Ctrl-Break, termination and broken-pipe signals away from the calling thread
// (a worker): the main thread alone handles them.
void DosBlockBreakSignals();
// Reads up to count bytes at offset without moving the handle's position, looping until
// count or the end of the file. No break polling, no critical-error hook and no
// dos_error: safe on a worker thread while the main thread goes on. Of the injected
// faults only read_eio_at applies (a read that meets it fails without counting).
// Returns the number read, or -1 on an error.
long DosReadAt(int handle, void* buffer, size_t count, int64_t offset);
// Whether ZOK_FAULT makes reads of this handle fail (such a file is read by the main
// thread only, so that the injected faults come exactly where they come without workers).
bool DosFaultsMayAffectReads(int handle);
// Whether they do so by read_eio, which counts the bytes of all files in the order they
// are read (read_eio_at, at a byte of each file, comes at the same place on any thread).
bool DosFaultsCountReadsInOrder(int handle);
// Writes count bytes at offset without moving the handle's position, on the same terms as
// DosReadAt (no break polling, no critical-error hook, no dos_error; of the fault
// injection only worker_enospc applies). Returns count, or -1 when not all was written.
long DosWriteAt(int handle, const void* buffer, size_t count, int64_t offset);
// Whether ZOK_FAULT makes writes fail (write_enospc, write_eio): such a run writes its
// output on the main thread only, so that the faults come where they come without workers.
bool DosFaultsMayAffectWrites();

// ---- Asynchronous hooks ---------------------------------------------------------------

// Installs the Ctrl-Break handler (SIGINT; SIGTERM and SIGHUP too). The handler is
// not run inside the signal: the layer raises a flag that DosPollBreak() reports and
// clears; blocking console input returns early when it is raised.
void DosInstallBreakHandler(int (*handler)());
// Runs the installed handler when a break is pending. Returns 1 when one was.
// Every file service polls on entry, as DOS checks for a break inside its calls.
int DosPollBreak();
// Whether a break is pending (blocking console input returns early when it is).
bool DosBreakPending();
// What the handler is running for: 1 Ctrl-Break (SIGINT), 2 termination (SIGTERM,
// SIGHUP, which end the program even inside the shell); 0 none.
int DosLastBreakKind();
// Raises a break as if the signal had come (kind 1 or 2); the next poll runs the handler.
void DosRaiseBreak(int kind);
// While held (nested), breaks are not handled; a Ctrl-Break that arrives meanwhile is
// dropped when the hold ends (it belonged to a child program), a termination stays.
void DosHoldBreaks(bool hold);

// The critical-error hook: called by the file services on I/O errors of removable media
// and character devices (EIO, ENOMEDIUM); on a fixed disk such an error simply fails the
// call (a read or write error of its caller). error: DOS error code in the low byte; device_info: drive number
// in the low byte, bit 15 for a character device. Returns 0 ignore, 1 retry,
// 2 abort, 3 fail.
void DosInstallCriticalHandler(int (*handler)(int error, int device_info));

// Test hook: fault injection for the file services, read from ZOK_FAULT at the first
// transfer (call again to reread). A comma-separated list:
//   write_enospc=N  writes fail with ENOSPC (full disk) once N bytes have been written
//   write_eio=N     writes fail with EIO (medium error: the critical-error hook runs
//                   when the medium is removable, see ZOK_REMOVABLE)
//   read_eio=N      reads fail with EIO once N bytes have been read
//   read_eio_at=N   reads of each affected file fail with EIO from its byte N on (with
//                   times=K, each file's error clears after K failures of that file)
//   match=TEXT      only files whose host path contains TEXT (any case) are affected
//   times=K         a medium error clears after K failures (to exercise Retry)
//   worker_enospc=N positioned worker writes (DosWriteAt) fail past byte N of their file
// ZOK_REMOVABLE=1 (or 0) overrides the removable-media test.
void DosLoadFaultSettings();
