// safe_io.h - checked file operations: each succeeds or ends the command via ErrExit.
//
// Callers never test the results of the Safe* routines. Paths are DOS-shaped (see
// platform/platform.h). Handle value 0 in a global handle variable means "not open".
// Besides the checked wrappers: the non-fatal open, the temporary names, the creation
// of output files with the overwrite question, the creation of missing directories
// and the removable-drive test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Opens a file or shows "Cannot open %s" (box "ERROR") and ends with exit code 6.
int SafeOpen(const char* path, int mode);
// Opens a file; on failure shows a 2-second " Cannot open %s " box and returns -1.
int TryOpen(const char* path, int mode);
// Creates or truncates a file, or shows "Cannot create %s" and ends with exit code 2.
// A path containing '*' or '?' fails without touching the disk.
int SafeCreate(const char* path, int attr);
// Reads up to count bytes; returns the number read, 0 at the end. "Read error", 2.
long SafeRead(int handle, void* buffer, size_t count);
// Writes exactly count bytes or ends with "Write error", 5 (a short write included).
long SafeWrite(int handle, const void* buffer, size_t count);
// Seeks; returns the new position or ends with "Seek error", 2.
int64_t SafeSeek(int handle, int64_t offset, int origin);
// Closes; ends with "File close error", 2.
int SafeClose(int handle);

// Length of a temporary name without its directory: "$ZOK$_" and six characters.
constexpr size_t TEMP_NAME_CHARS = 12;

// Fills buffer with directory + "$ZOK$_XXXXXX", the six characters chosen so that the
// name does not exist yet. directory may be empty (the current directory) or end with
// or without a separator; buffer must hold strlen(directory) + 14 bytes. The name is
// only checked, not taken: to own a new file use CreateTempFile.
void MakeTempName(char* buffer, const char* directory);
// One drawn candidate of the same form, not looked up on disk: for a caller that creates
// it exclusively itself and draws again when the name is taken.
void DrawTempName(char* buffer, const char* directory);
// Creates a new temporary file exclusively (never an existing name, so two runs cannot
// take the same one); buffer receives its name. Ends like SafeCreate on failure.
int CreateTempFile(char* buffer, const char* directory);

// Overwrite modes (option `overwrite`).
enum OverwriteMode : int { OVERWRITE_ASK = 0, OVERWRITE_ALL = 1, OVERWRITE_NEVER = 2 };

// Creates an output file, asking before an existing one is overwritten ("_Yes_No_All_
// Rename_Quit"; -y and an earlier All answer say Yes). path is a buffer of at least 81
// bytes that the Rename answer changes. Returns the handle; -1 when the file cannot be
// created; -2 when an existing file stays untouched (No, -o-). Quit or Esc: ErrExit
// with exit code 255. Missing directories are made with CreatePath.
int CreateWithPrompt(char* path, int attr, int mode);
// Makes every missing directory on the way to the last '\' (or '/') of path, printing
// "Creating" for each one made. Returns nonzero when a directory was made. Failures
// are left to the caller's next step.
int CreatePath(const char* path);
// 1 when the drive (0 = A:) holds removable media.
int IsRemovable(int drive);

// The primitives CreateWithPrompt and CreatePath use; extraction installs a set that
// confines creation below the destination. nullptr: the platform's DosCreateNew,
// DosCreate and DosMkdir.
struct CreateServices {
  int (*create_new)(const char* path, int attr);    // as DosCreateNew (EEXIST -> DOSERR_FILE_EXISTS)
  int (*create_trunc)(const char* path, int attr);  // as DosCreate (the "Yes"/-y/All truncation)
  int (*make_dir)(const char* path);                // as DosMkdir: 0 or -1
};
extern const CreateServices* create_services;
