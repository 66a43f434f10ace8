// lock_archive.cpp - LockArchive (command k): the archive rewritten through a temporary
// archive with ARC_LOCKED set and its authenticity and recovery blocks dropped.
#include "update/lock_archive.h"

#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/scan_old_archive.h"
#include "update/temp_files.h"
#include "update/unchanged_entries.h"
#include "update/update_run.h"

// Rebuilds the archive in a temporary file whose main header carries the lock flag, then swaps it
// in for the old one. The shell's question comes before the archive is opened, so Cancel leaves
// nothing to undo. The changed header lives only in memory until StartNewArchive writes it to the
// temporary file.
bool LockQuestion(const char* archive_name) {
  const char* base = archive_name;
  for (const char* p = archive_name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  // The line is itself a format: a '%' of the name shows as text.
  std::string line = "%^%#rLock archive ";
  char shown[300];
  // A name A%B goes into the line as A%%B.
  for (const char* p = ShownName(base, shown, sizeof shown); *p; p++) line += *p == '%' ? std::string("%%") : std::string(1, *p);
  AskQuestion(7, "Lock", line.c_str(), "_Ok_Cancel", "");
  return ask_answer == 1;
}

void LockArchive() {
  ResetUpdateRun();
  ResetPackingRun();
  rebuild = RebuildState{};
  RegisterUpdateHandle(&rebuild.old_handle);
  RegisterUpdateHandle(&rebuild.temp_handle);
  DrawWorkScreen(2);
  MsgPrintf("%ws\n Locking archive");
  MsgPrintf("%wf\n Locking %s", ShownArchiveName());
  if (frame.shell_mode && !LockQuestion(frame.archive_name)) return;

  arc.archive_handle = SafeOpen(frame.archive_name, DOS_READWRITE | DOS_DENY_ALL);
  // Both variables hold one handle; FinishArchive closes it through rebuild.old_handle and clears
  // both, so the exclusive open lasts until the new archive has taken the name.
  rebuild.old_handle = arc.archive_handle;
  rebuild.old_time = DosFileTime(arc.archive_handle);
  OpenArchiveOrDie();
  if (CheckModifiable(2) != 0) ErrExit(ERR_NONE, EXIT_LOCKED);

  packing.latest_time = 0;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  arc.main_header.head_flags |= ARC_LOCKED;
  arc.main_header.av_pos = 0;
  // Comes after the last change to the header fields, so that the CRC covers them.
  SetHeaderCrc(BLOCK_MAIN);

  CreateTempArchive();
  CopySfxModule(rebuild.temp_handle);
  // The old handle must stand just past its main header here, since the archive comment is copied
  // from that position.
  StartNewArchive(arc.archive_handle, rebuild.temp_handle);
  CopyEntriesUnchanged(arc.archive_handle, rebuild.temp_handle);
  RefuseBrokenRest(arc.archive_handle, arc.next_block_pos);
  FinishArchive();
  MsgPrintf("%ws%#g\n Done");
}
