// delete_from_archive.cpp - DeleteFromArchive: the archive rebuilt without the matching
// entries; kept entries copied byte for byte, or repacked in a solid archive.
#include "update/delete_from_archive.h"

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "extract/comment_show.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/member_spellings.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/codec_link.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/recovery_record.h"
#include "update/scan_old_archive.h"
#include "update/solid_repack.h"
#include "update/temp_files.h"
#include "update/update_run.h"

// Rebuilds an archive through a temporary one, leaving out the entries that MemberMatches accepts.
// CopyLeadingBlocks brings the reader to each file header, and the loop in DeleteFromArchive then
// has RemoveEntry count the entry and skip it, or KeepEntry write it to the output. Both rely on
// the header and block positions that arc holds for the current entry. The totals in update_run
// decide at the end whether the temporary archive is finished or discarded.
static void RemoveEntry() {
  CheckUserBreak();
  char shown[FILE_NAME_BUFFER];
  MsgPrintf("%wf\n Deleting  %s", PrintableName(arc.file_name, shown, sizeof shown));
  update_run.deleted_size += arc.file_header.unp_size;
  update_run.deleted_packed += arc.file_header.pack_size;
  // Either mark makes it a directory: the header flags or the directory attribute.
  if (IsDirectoryEntry(arc.file_header.head_flags) || (arc.file_header.file_attr & ATTR_DIRECTORY))
    update_run.deleted_dirs++;
  else
    update_run.deleted_files++;
  ShowStatistics(0, static_cast<int32_t>(update_run.deleted_files), static_cast<int32_t>(update_run.deleted_dirs), 1,
                 static_cast<int32_t>(update_run.deleted_size), static_cast<int32_t>(update_run.deleted_packed));
  SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
}

static void KeepEntry(uint32_t* analysis_start) {
  if (!IsDirectoryEntry(arc.file_header.head_flags) && arc.file_header.file_time > packing.latest_time)
    packing.latest_time = arc.file_header.file_time;
  // Solid data depends on the entries before it, so a byte copy after a removal could not be
  // unpacked. Reading goes back to where the last kept entry ended: with A, B, C and B removed,
  // C's analysis starts at the end of A and so takes in B.
  if (arc.arc_solid) {
    uint32_t entry = arc.block_pos;
    SafeSeek(arc.archive_handle, *analysis_start, DOS_SEEK_SET);
    AnalyzeSolid(entry, 2);
    RepackFile();
    *analysis_start = static_cast<uint32_t>(SafeSeek(arc.archive_handle, 0, DOS_SEEK_CUR));
    return;
  }
  // Header, name, file comment and data exactly as stored.
  SafeSeek(arc.archive_handle, arc.block_pos, DOS_SEEK_SET);
  CopyExactly(arc.archive_handle, packing.output_handle, arc.next_block_pos - arc.block_pos);
  update_run.kept_entries++;
}

void DeleteFromArchive() {
  ResetPacker(0);
  ResetUpdateRun();
  ResetPackingRun();
  rebuild = RebuildState{};
  // The addresses are registered, not the values, so handles opened later are covered too. The
  // reset of rebuild has to come first.
  RegisterUpdateHandle(&rebuild.old_handle);
  RegisterUpdateHandle(&rebuild.temp_handle);
  RegisterUpdateHandle(&packing.output_handle);
  packing.deleting = true;
  DrawWorkScreen(2);
  arc.archive_handle = SafeOpen(frame.archive_name, DOS_READ | DOS_DENY_ALL);
  rebuild.old_handle = arc.archive_handle;
  rebuild.old_time = DosFileTime(arc.archive_handle);
  OpenArchiveOrDie();
  if (arc.arc_solid && memory.solid_memory_low) {
    ShowMessage("ERROR", "Not enough memory to delete from solid archive", 4);
    ErrExit(ERR_NONE, EXIT_MEMORY);
  }
  arc.main_header.av_pos = 0;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  // The CRC is set last because the lines above change the header.
  SetHeaderCrc(BLOCK_MAIN);
  ShowArchiveComment();
  // A locked archive ends the command here, before a temporary archive exists.
  if (CheckModifiable(0) != 0) ErrExit(ERR_NONE, EXIT_LOCKED);
  NoteArchiveSpellings();
  StartRecoveryRun(setup.recovery_size);
  MsgPrintf("%ws\n Deleting from  %s", ShownArchiveName());
  CreateTempArchive();
  CopySfxModule(rebuild.temp_handle);
  StartNewArchive(arc.archive_handle, rebuild.temp_handle);
  packing.old_handle = arc.archive_handle;
  packing.archive_solid = arc.arc_solid;
  update_run.old_solid = arc.arc_solid;
  update_run.solid_continue = false;
  // The first analysis starts behind any self-extractor module.
  uint32_t analysis_start = arc.sfx_offset;
  int after_file = 0;
  reader_hooks.flush_packer = FlushPacker;  // a block copied between repacked entries
  while (CopyLeadingBlocks(arc.archive_handle, packing.output_handle, after_file) == 1) {
    if (arc.file_header_broken) {
      ShowMessage("ERROR", "File header broken", 4);
      ErrExit(ERR_NONE, EXIT_CRC);
    }
    if (MemberMatches(0, arc.file_name)) {
      RemoveEntry();
      after_file = 0;
    } else {
      after_file = 1;
      KeepEntry(&analysis_start);
      if (!arc.arc_solid) SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    }
  }
  // Reached on any loop result but 1, and before FinishArchive can complete the new archive.
  RefuseBrokenRest(arc.archive_handle, arc.next_block_pos);
  FlushPacker();
  reader_hooks.flush_packer = nullptr;
  bool removed = update_run.deleted_files + update_run.deleted_dirs > 0;
  if (!removed) DiscardTempArchive();
  else FinishArchive();
  // An archive that held no entries is erased too, even though nothing matched.
  if (update_run.kept_entries == 0) {
    DosDelete(frame.archive_name);
    MsgPrintf("%ws\n Erasing empty archive %s", ShownArchiveName());
  }
  if (!removed) {
    MsgPrintf("%ws\n No files to delete");
    // Only raises the code, so a more serious one already set is kept.
    if (frame.exit_code < EXIT_WARNING) frame.exit_code = EXIT_WARNING;
  } else {
    MsgPrintf("%#g%ws\n Done");
  }
}
