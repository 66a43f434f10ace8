// scan_old_archive.cpp - ScanOldArchive and SelectForReplace.
#include "update/scan_old_archive.h"

#include <cstring>

#include "console/dialogs.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/collection_link.h"
#include "update/pending_headers.h"
#include "update/stored_names.h"
#include "update/update_list.h"
#include "update/update_run.h"

bool OnlyNewer() {
  return frame.command[0] == 'U' || frame.command[0] == 'F' || options.update || options.freshen;
}

static bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca == '/') ca = '\\';
    if (cb == '/') cb = '\\';
    if (ca != cb) return false;
  }
  return *a == *b;
}

int SelectForReplace(const char* archived_name) {
  uint32_t count = CollectedCount();
  char disk[UPDATE_LONG_NAME_SIZE], stored[FILE_NAME_BUFFER];
  for (uint32_t i = 0; i < count; i++) {
    if (CollectedConsumed(i)) continue;
    if (!CollectedDiskName(i, disk, sizeof disk)) continue;
    if (!StoredNameOf(stored, sizeof stored, disk, options.exclude_paths, CollectedBaseLen(i))) continue;
    if (!SameNameIgnoringCase(stored, archived_name)) continue;
    ConsumeCollected(i);
    if (OnlyNewer() && arc.file_header.file_time >= CollectedTime(i)) return 0;
    UpdateItem item;
    std::memcpy(item.item_name, disk, sizeof item.item_name);
    item.base_len = static_cast<uint16_t>(CollectedBaseLen(i));
    item.item_attr = static_cast<uint8_t>(CollectedAttr(i));
    item.item_time = CollectedTime(i);
    item.item_action = ACT_REPLACE;
    item.old_pos = arc.block_pos;
    AppendUpdateItem(item);
    return 1;
  }
  return 0;
}

static void AppendBlockRecord(uint8_t action) {
  UpdateItem item;
  item.item_action = action;
  item.old_pos = arc.block_pos;
  AppendUpdateItem(item);
}

int ScanOldArchive(bool solid) {
  update_run.old_unpacked = 0;
  bool prev_kept = false;
  int result;
  int64_t start;  // where the block being read begins
  for (;;) {
    start = DosTell(arc.archive_handle);
    if ((result = ReadHeader(0)) <= 0) break;
    uint8_t type = arc.block.head_type;
    if (type == BLOCK_SUB) {
      if (prev_kept) AppendBlockRecord(ACT_COPY_BLOCK);
    } else if (type == BLOCK_FILE) {
      result = ReadHeader(BLOCK_FILE);
      if (result <= 0 || arc.file_header_broken) {
        ShowMessage("ERROR", "File header broken", 4);
        ErrExit(ERR_NONE, EXIT_CRC);
      }
      // Entries the 1.5 decoder reads (13 to 15) can only be repacked, never copied raw:
      // the compressor cannot take its dictionary over from that decoder.
      if (arc.file_header.unp_ver <= 15) update_run.solid_changed = true;
      if (SelectForReplace(arc.file_name) == 1) {
        update_run.solid_changed = true;
        prev_kept = false;
      } else {
        if (!IsDirectoryEntry(arc.file_header.head_flags) && arc.file_header.file_time > packing.latest_time)
          packing.latest_time = arc.file_header.file_time;
        if (solid) update_run.old_unpacked += arc.file_header.unp_size;
        AppendBlockRecord(ACT_KEEP);
        prev_kept = true;
      }
    } else {
      prev_kept = false;
      if (type != BLOCK_AV && !(arc.block.head_flags & BLOCK_DROP_ON_UPDATE)) {
        AppendBlockRecord(ACT_COPY_BLOCK);
        prev_kept = true;
      }
    }
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  }
  RefuseBrokenRest(arc.archive_handle, start);
  return result;
}

void RefuseBrokenRest(int handle, int64_t from) {
  if (arc.unexpected_end) return;
  int64_t here = DosTell(handle);
  SafeSeek(handle, from, DOS_SEEK_SET);
  static uint8_t buffer[65536];
  long n;
  while ((n = SafeRead(handle, buffer, sizeof buffer)) > 0) {
    for (long i = 0; i < n; i++) {
      if (buffer[i] != 0) ErrExit(ERR_BROKEN, EXIT_CRC);
    }
  }
  SafeSeek(handle, here, DOS_SEEK_SET);
}
