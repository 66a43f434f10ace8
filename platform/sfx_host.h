// sfx_host.h - the few host services of the self-extractor module: its own program file,
// volumes found without regard to case, console output and keys without echo, and files
// and directories made only below the current directory.
//
// The module is a separate small program; it links this file's backend and nothing else
// of the platform layer. Handles are the host's descriptors; failures return -1.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the running program's own file for reading and stores its path (cut to size).
int SfxOpenOwnProgram(char* path, size_t size);
// Opens an existing file for reading; each component of the path is looked up without
// regard to case (an exact match first). Only regular files are opened.
int SfxOpenRead(const char* path);
// Bytes read (0 at the end), or -1.
long SfxRead(int handle, void* buffer, size_t count);
// Moves to an absolute position; the new position or -1.
int64_t SfxSeek(int handle, int64_t position);
void SfxClose(int handle);

// Writes text to standard output as it is.
void SfxPrint(const char* text);
// Writes text taken from an archive. When standard output is a terminal, control bytes
// other than CR, LF and TAB are shown as '?', so that nothing in the text can drive the
// terminal; to a file or a pipe the bytes go as they are.
void SfxPrintText(const uint8_t* text, size_t count);
// One key without echo: from a terminal in raw mode, else the next byte of the input.
// -1 once the input has ended. The terminal is put back before this returns.
int SfxReadKey();

// Extraction below the current directory. `rel` is a cleaned relative path with '\'
// separators (no drive, no leading separator, no "." or ".." components). Existing
// components are found without regard to case; no symbolic link is ever followed, and
// nothing is made outside the current directory.
//
// Makes one directory whose parent exists: 0 made, 1 an entry of that name exists, -1
// refused or failed.
int SfxMakeDir(const char* rel);

// A file being extracted: written under a temporary name beside its target and put in
// place only by SfxCommitOutput, so that a failed or interrupted file never destroys an
// existing one.
struct SfxOutput {
  int fd = -1;
  int dir_fd = -1;
  char temp_name[16] = {};
  char leaf[256] = {};   // the target's name in its directory (an existing entry's spelling)
};
enum SfxCreateResult : int { SFX_CREATED = 0, SFX_EXISTS = 1, SFX_CANNOT_CREATE = -1 };
// Starts the output for `rel`. Without replace, an existing entry of that name (any case,
// but never a file this run wrote under another spelling) gives SFX_EXISTS; with replace it is to be replaced (a read-only file, a directory or a
// special file gives SFX_CANNOT_CREATE).
int SfxCreateOutput(const char* rel, bool replace, SfxOutput* out);
// Bytes written, or -1.
long SfxWriteOutput(SfxOutput* out, const void* buffer, size_t count);
// Sets the time (DOS date and time) and attributes (read-only kept), then renames the
// temporary file onto the target. 0 or -1 (the temporary file is removed then).
int SfxCommitOutput(SfxOutput* out, uint32_t dos_time, int attr);
// Removes the temporary file; the target is untouched.
void SfxDiscardOutput(SfxOutput* out);

// Ctrl-C, SIGTERM and SIGHUP remove the output under way, put the terminal back and end
// the program with exit code 1.
void SfxInstallBreak();
