// beneath.h - files and directories created, found and removed only below one root directory.
//
// Extraction turns member names into paths below a destination directory. An archive made
// to attack its reader (".." components, absolute names, a symlink planted in the
// destination before the run, a directory swapped for a symlink) must never make the
// program write outside that directory. The destination is opened once as a directory
// handle, the root; every later call resolves its relative path from that handle:
// `openat2` with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else one
// component at a time with O_NOFOLLOW opens. A symlink anywhere on the way is refused,
// never followed; existing components are found without regard to case (an exact match
// first), as everywhere on this host.
//
// Relative paths are DOS-shaped: components separated by '\' or '/'. An empty path, a
// leading separator, an empty component, "." or ".." is refused with
// DOSERR_ACCESS_DENIED (callers clean names first; the layer does not trust them).
// Failing calls return -1 and leave a DOS error code in dos_error, like the rest of the
// platform layer. Handles returned are above 4.
#pragma once

#include <cstdint>

// Opens `root` (DOS-shaped; "" or a lone drive "C:" is the current directory; a
// trailing separator is allowed) as the root, closing any root already open. The root
// itself is the caller's choice and may be reached through symlinks. 0, or -1 when it
// is not an existing directory.
int BeneathOpenRoot(const char* root);
// Closes the root; the calls below then fail with DOSERR_INVALID_HANDLE.
void BeneathCloseRoot();
bool BeneathRootOpen();

// Creates a regular file that does not exist yet, also not in another letter case. A file
// created since BeneathOpenRoot counts as another name here: names of one run that differ
// only in case (README, readme) become files of their own, none replacing another.
// attr: DOS attributes of the new file (read-only is kept). -1 with DOSERR_FILE_EXISTS
// when a name of any case exists, DOSERR_PATH_NOT_FOUND when a directory is missing.
int BeneathCreateNew(const char* rel, int attr);
// Creates a file or truncates the existing regular file. A symlink in the leaf's place is
// removed and replaced by a new file (its target is never touched); so is a file with
// more than one hard link, so that a link to a file elsewhere is not written through.
// Directories, devices, FIFOs and sockets are refused with DOSERR_ACCESS_DENIED.
int BeneathCreate(const char* rel, int attr);
// Creates a file of our own under a name that must not exist (O_EXCL, no lookup in other
// letter cases: for drawn temporary names). -1 with DOSERR_FILE_EXISTS when it does.
int BeneathCreateExclusive(const char* rel, int attr);
// Puts the file `temp_rel` in the place of `rel`; both name entries of one directory.
// `existing`: rel was found (in any case) when the output was begun; its entry is
// replaced, in the spelling it has on disk, by one rename (a symlink is replaced itself,
// never followed; the new file takes the old one's permission bits, less write access
// when temp_rel is read-only; refused when temp_rel is no longer a regular file). Refused
// with DOSERR_ACCESS_DENIED: see BeneathReplaceable.
// A new name is taken only while it is still free (DOSERR_FILE_EXISTS otherwise).
int BeneathPutInPlace(const char* temp_rel, const char* rel, bool existing);
// Moves the file `from_rel`, a temporary file of this run, onto `to_rel`, another one
// (a regular file, replaced), in the same or another directory below the root. Refused
// with DOSERR_ACCESS_DENIED when from_rel or to_rel is not a regular file (a symlink
// swapped in is never moved) or the two lie on different file systems.
int BeneathMoveOwn(const char* from_rel, const char* to_rel);
// 0 when no entry of rel's name exists in any case (a file of this run under another
// spelling does not count, and one written for rel's spelling first takes that name, as
// BeneathCreateNew does); -1 with DOSERR_FILE_EXISTS, or DOSERR_PATH_NOT_FOUND when a
// directory is missing.
int BeneathNameFree(const char* rel);
// 0 when an existing entry rel may be replaced by a new file; -1 with
// DOSERR_ACCESS_DENIED for a directory, device, FIFO or socket, the file named by
// BeneathKeepIntact, and a read-only file (whoever runs the program: the attribute means
// the same for every user), DOSERR_FILE_NOT_FOUND when there is none.
int BeneathReplaceable(const char* rel);
// Makes one directory; its parent must exist. -1 with DOSERR_FILE_EXISTS when an entry of
// that name (any case) exists.
int BeneathMkdir(const char* rel);
// DOS attributes of an existing entry (a symlink reads as a plain file), or -1.
int BeneathGetAttr(const char* rel);
// DOS date and time of an existing entry (the symlink's own for a symlink), 0 when none.
uint32_t BeneathPathTime(const char* rel);
// Removes a file (or a symlink itself). 0 or -1.
int BeneathDelete(const char* rel);
// Sets the attributes the host keeps on a regular file (read-only). On directories the
// read-only bit is not applied: on DOS it does not stop files being created inside, here
// it would. 0 or -1.
int BeneathSetAttr(const char* rel, int attr);

// Names the open file (the archive being read) that BeneathCreate must never truncate or
// replace: on DOS the archive's deny-write sharing made such a create fail, here the layer
// refuses it with DOSERR_ACCESS_DENIED. A handle of 0 or below forgets it.
void BeneathKeepIntact(int handle);

// Directory entries read so far to find names without regard to case (a test counts the
// work with it: each directory is listed once while it does not change behind our back).
uint64_t BeneathEntriesRead();

// Test hook: false makes every resolution use the component-by-component fallback, as on
// a kernel without openat2. Returns the previous setting.
bool BeneathUseOpenat2(bool use);
