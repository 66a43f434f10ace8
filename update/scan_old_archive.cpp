// scan_old_archive.cpp - ScanOldArchive and SelectForReplace.
#include "update/scan_old_archive.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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

uint64_t replace_name_comparisons = 0;

namespace {

// The collected files by stored name, built once per walk: each old entry is looked up
// there instead of being compared with every collected file, so an update costs time in
// proportion to the old entries plus the files collected. Keys are folded (a-z as A-Z,
// '/' as '\\'); each key's entries are in array order.
struct ReplaceIndex {
  std::unordered_map<std::string, std::vector<uint32_t>> by_name;
  std::vector<std::string> stored;  // stored name of each collected entry (empty: none)
} replace_index;

std::string FoldedName(const char* name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c == '/') c = '\\';
  }
  return key;
}

void BuildReplaceIndex() {
  replace_index = ReplaceIndex{};
  uint32_t count = CollectedCount();
  replace_index.stored.resize(count);
  char disk[UPDATE_LONG_NAME_SIZE], stored[FILE_NAME_BUFFER];
  for (uint32_t i = 0; i < count; i++) {
    if (!CollectedDiskName(i, disk, sizeof disk)) continue;
    if (!StoredNameOf(stored, sizeof stored, disk, options.exclude_paths, CollectedBaseLen(i))) continue;
    replace_index.stored[i] = stored;
    replace_index.by_name[FoldedName(stored)].push_back(i);
  }
}

}  // namespace

int SelectForReplace(const char* archived_name) {
  if (replace_index.stored.size() != CollectedCount()) BuildReplaceIndex();
  auto found = replace_index.by_name.find(FoldedName(archived_name));
  if (found == replace_index.by_name.end()) return 0;
  // Names are equal without regard to case; of several collected files that differ only
  // in case (readme and README), the one spelled as the entry is taken first, so each
  // keeps its own entry and none is lost.
  std::string exact(archived_name);
  for (char& c : exact) c = c == '/' ? '\\' : c;
  uint32_t chosen = UINT32_MAX;
  for (uint32_t i : found->second) {
    if (CollectedConsumed(i)) continue;
    replace_name_comparisons++;
    if (replace_index.stored[i] == exact) {
      chosen = i;
      break;
    }
    if (chosen == UINT32_MAX) chosen = i;
  }
  if (chosen == UINT32_MAX) return 0;
  uint32_t i = chosen;
  char disk[UPDATE_LONG_NAME_SIZE];
  if (!CollectedDiskName(i, disk, sizeof disk)) return 0;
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

static void AppendBlockRecord(uint8_t action) {
  UpdateItem item;
  item.item_action = action;
  item.old_pos = arc.block_pos;
  AppendUpdateItem(item);
}

int ScanOldArchive(bool solid) {
  update_run.old_unpacked = 0;
  BuildReplaceIndex();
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
  replace_index = ReplaceIndex{};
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
