// finish_archive.cpp - CopyBytes, StartNewArchive and FinishArchive.
//
// Replacement is done so that a failure at any point leaves a complete archive under
// the archive's name: the new archive is written beside the old one (a -w temporary is
// first copied there), flushed to stable storage, and renamed over the old one; with -b
// the old archive is renamed to the backup name just before. The old archive stays open
// and locked until then, so a second update of the same archive cannot start in between.
#include "update/finish_archive.h"

#include <cstdio>
#include <cstring>

#include "console/msg_printf.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/authenticity.h"
#include "update/pending_headers.h"
#include "update/recovery_record.h"
#include "update/stored_names.h"
#include "update/temp_files.h"

RebuildState rebuild;

uint32_t CopyBytes(int source, int destination, uint32_t count) {
  static uint8_t buffer[1024 * 1024];  // large pieces: same bytes, fewer and faster calls
  uint32_t copied = 0;
  while (count == COPY_TO_END || copied < count) {
    size_t want = sizeof buffer;
    if (count != COPY_TO_END && count - copied < want) want = count - copied;
    long n = SafeRead(source, buffer, want);
    if (n <= 0) break;
    SafeWrite(destination, buffer, static_cast<size_t>(n));
    copied += static_cast<uint32_t>(n);
  }
  return copied;
}

void CopyExactly(int source, int destination, uint32_t count) {
  if (CopyBytes(source, destination, count) != count) ErrExit(ERR_READ, EXIT_FATAL);
}

void StartNewArchive(int old_archive, int target) {
  WriteHeader(BLOCK_MARKER, target);
  WriteHeader(BLOCK_MAIN, target);
  if (old_archive > 0 && arc.main_header.head_size > MAIN_HEADER_SIZE) {
    CopyExactly(old_archive, target, arc.main_header.head_size - MAIN_HEADER_SIZE);
  }
}

void DirectoryOf(char* out, size_t out_size, const char* path) {
  size_t cut = 0;
  for (size_t i = 0; path[i]; i++) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = i + 1;
  }
  std::snprintf(out, out_size, "%.*s", static_cast<int>(cut), path);
}

void CreateTempArchive() {
  char dir[300];
  if (setup.work_dir[0]) {
    std::snprintf(dir, sizeof dir, "%s", setup.work_dir);
  } else {
    DirectoryOf(dir, sizeof dir, frame.archive_name);
  }
  rebuild.temp_handle = CreateUpdateTemp(rebuild.temp_name, dir);
  RegisterUpdateTemp(rebuild.temp_name);
  packing.output_handle = rebuild.temp_handle;
}

void DiscardTempArchive() {
  if (rebuild.temp_handle > 0) DosClose(rebuild.temp_handle);
  rebuild.temp_handle = 0;
  if (rebuild.temp_name[0]) {
    DosDelete(rebuild.temp_name);
    ForgetUpdateTemp(rebuild.temp_name);
    rebuild.temp_name[0] = 0;
  }
  if (rebuild.old_handle > 0) DosClose(rebuild.old_handle);
  rebuild.old_handle = 0;
}

static void SetArchiveTime(int handle) {
  if (options.archive_time == 1) DosSetFileTime(handle, rebuild.old_time);
  if (options.archive_time == 2) DosSetFileTime(handle, packing.latest_time);
}

static void MakeDurable(int handle) {
  if (DosCommit(handle) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);
}

static bool SameDirectory(const char* a, const char* b) {
  char da[300], db[300];
  DirectoryOf(da, sizeof da, a);
  DirectoryOf(db, sizeof db, b);
  return HostPath(da[0] ? da : ".") == HostPath(db[0] ? db : ".");
}

// A temporary archive in another directory (-w) is first copied beside the archive, so
// that the final step is a rename within one directory.
static void BringTempBesideArchive() {
  char dir[300], near_name[UPDATE_TEMP_NAME_SIZE];
  DirectoryOf(dir, sizeof dir, frame.archive_name);
  int near_handle = CreateUpdateTemp(near_name, dir);
  RegisterUpdateTemp(near_name);
  SafeSeek(rebuild.temp_handle, 0, DOS_SEEK_SET);
  CopyBytes(rebuild.temp_handle, near_handle, COPY_TO_END);
  SetArchiveTime(near_handle);
  if (arc.sfx_offset > 0) DosMarkExecutable(near_handle);
  MakeDurable(near_handle);
  SafeClose(near_handle);
  SafeClose(rebuild.temp_handle);
  rebuild.temp_handle = 0;
  DosDelete(rebuild.temp_name);
  ForgetUpdateTemp(rebuild.temp_name);
  std::snprintf(rebuild.temp_name, sizeof rebuild.temp_name, "%s", near_name);
}

// The replacement failed before the old archive lost its name: the run ends with the
// old archive as it was (the temporary archive is removed by the clean-up).
[[noreturn]] static void Abandon() {
  frame.break_enabled = true;
  ErrExit(ERR_WRITE, EXIT_WRITE);
}

void AddClosingBlocks(int handle, bool changed, const char* name) {
  AddAuthenticity(handle, changed, name);  // first: its check value covers everything before it
  AddRecoveryRecord(handle);               // then the record: it covers the authenticity block too
}

// A read-only archive is not replaced, as on DOS, where deleting it fails and creating
// the new archive under its name then fails too: "Cannot create", exit code 2, the old
// archive unchanged. With -b it is renamed to the backup name, which DOS allows.
static void RefuseReadOnlyArchive() {
  int attr = DosGetAttr(frame.archive_name);
  if (setup.backup || attr < 0 || (attr & ATTR_READONLY) == 0) return;
  SafeCreate(frame.archive_name, 0);  // refused for a read-only file, which stays untouched
  ErrExit(ERR_CREATE, EXIT_FATAL);    // not reached
}

void FinishArchive() {
  RefuseReadOnlyArchive();
  AddClosingBlocks(rebuild.temp_handle, true);
  SetArchiveTime(rebuild.temp_handle);
  if (arc.sfx_offset > 0) DosMarkExecutable(rebuild.temp_handle);  // a self-extractor stays a program
  MakeDurable(rebuild.temp_handle);
  if (!SameDirectory(rebuild.temp_name, frame.archive_name)) {
    BringTempBesideArchive();
  } else {
    SafeClose(rebuild.temp_handle);
    rebuild.temp_handle = 0;
  }
  frame.break_enabled = false;
  if (setup.backup) {
    // The old archive becomes the backup, then the new one takes its name; should that
    // fail, the old archive gets its name back.
    char backup[300];
    BackupNameOf(backup, sizeof backup, frame.archive_name);
    DosDelete(backup);
    char shown[sizeof backup];
    MsgPrintf("%ws\n Keep %s", ShownName(backup, shown, sizeof shown));
    if (DosRename(frame.archive_name, backup) != 0) Abandon();
    if (DosRename(rebuild.temp_name, frame.archive_name) != 0) {
      DosRename(backup, frame.archive_name);
      Abandon();
    }
  } else if (DosReplace(rebuild.temp_name, frame.archive_name) != 0) {  // one atomic step
    Abandon();
  }
  ForgetUpdateTemp(rebuild.temp_name);
  rebuild.temp_name[0] = 0;
  SyncArchiveDirectory(frame.archive_name);
  if (rebuild.old_handle > 0) DosClose(rebuild.old_handle);
  rebuild.old_handle = 0;
  arc.archive_handle = 0;
  frame.break_enabled = true;
}
