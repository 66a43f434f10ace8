// unchanged_entries.cpp - entries taken over byte for byte (see unchanged_entries.h).
#include "update/unchanged_entries.h"

#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"

// The packed DOS date-time has the date in its high half, so a plain integer comparison finds the
// later one.
void NoteLatestTime() {
  const FileHeader& h = arc.file_header;
  if (!IsDirectoryEntry(h.head_flags) && h.file_time > packing.latest_time) packing.latest_time = h.file_time;
}

void CopyEntryUnchanged(int old_archive, int target) {
  // Reading the header has already moved the file position, so the copy goes back to the block's
  // start. With block_pos 1000 and next_block_pos 1500, 500 bytes are copied.
  SafeSeek(old_archive, arc.block_pos, DOS_SEEK_SET);
  CopyExactly(old_archive, target, arc.next_block_pos - arc.block_pos);
}

void CopyEntriesUnchanged(int old_archive, int target) {
  while (CopyLeadingBlocks(old_archive, target, 1) == 1) {
    NoteLatestTime();
    CopyEntryUnchanged(old_archive, target);
  }
}
