// archive_panel_read.cpp - ReadArchivePanel with its header cache and waiting box,
// NextPanelHeader with the broken-header question, and the archive's totals.
//
// The panel shows one directory of the archive (archive_path): members directly in it,
// and one directory entry for each subdirectory, whether the archive stores that
// directory or only members inside it.
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "extract/list_line.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/other_headers.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/panel_read.h"
#include "shell/shell_state.h"

// Turns the headers of the open archive into the entries of one panel directory. ReadArchivePanel
// puts in the leading entry, then feeds each header to PanelBuilder, either from the cache or from
// the file through NextPanelHeader, and sorts at the end. A full read also counts the totals and
// refills the cache, which is used later only if it holds every header. The position in the file,
// the current header in arc and other_walk are shared between calls, so the walk must be started
// before the first NextPanelHeader and not interleaved with another.
ArchivePanelState archive_panel;

namespace {

constexpr uint32_t kWaitBoxAfterMs = 1000;

// Lowers byte by byte, so the length stays the same and an offset found in the lowered text also
// fits the original. The cast is needed because tolower is undefined for negative char values.
std::string Lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Writes five two-character parts, ten bytes in all, without a terminating zero.
void MakeStamp(uint32_t dos_time, int date_order, char stamp[10]) {
  ListDate d = FormatListDate(dos_time, date_order);
  const char* parts[5] = {d.first, d.second, d.third, d.hour, d.minute};
  for (int i = 0; i < 5; i++) std::memcpy(stamp + 2 * i, parts[i], 2);
}

// The stamp fill tells the two cases apart: FormatArchiveRow looks for '*' to blank the packed
// column. Neither '*' nor '-' has the bits used as volume marks.
PanelEntry FirstEntry(bool at_root) {
  PanelEntry e;
  if (at_root) {
    std::strcpy(e.name, "<RETURN>");
    e.host_name = "<RETURN>";
    std::memset(e.stamp, '*', sizeof e.stamp);
  } else {
    std::strcpy(e.name, "..");
    e.host_name = "..";
    std::memset(e.stamp, '-', sizeof e.stamp);
  }
  e.attr = ATTR_DIRECTORY;
  e.method = 0xFF;
  return e;
}

// The reading of one panel: where each directory entry is, by lower-cased name.
struct PanelBuilder {
  std::string prefix;  // lower-cased archive_path + '\', or "" at the root
  // The values are indexes into panel.entries. They hold only while entries are appended, so
  // sorting has to wait until the reading is over.
  std::unordered_map<std::string, int32_t> dirs;
  int32_t capacity = 0;
  int date_order = 0;
  bool cut_short = false;

  bool Room() {
    // panel_count includes the leading entry, so capacity counts it too.
    if (panel.panel_count < capacity) return true;
    cut_short = true;
    return false;
  }

  void Add(const FileHeader& h, const std::string& name) {
    if (prefix.size() > 0 && (name.size() <= prefix.size() || Lowered(name.substr(0, prefix.size())) != prefix))
      return;
    // With prefix "docs\" the name "DOCS\SUB\A.TXT" leaves "SUB\A.TXT", which becomes directory
    // entry SUB. The '\' ending the prefix keeps "DOCS2\A.TXT" out.
    std::string rest = name.substr(prefix.size());
    if (rest.empty()) return;
    size_t slash = rest.find('\\');
    bool member_dir = IsDirectoryEntry(h.head_flags) || (h.file_attr & ATTR_DIRECTORY);
    if (slash != std::string::npos || member_dir) {
      // Without a separator slash is npos, and substr then takes the whole rest, which is the
      // stored directory's own name.
      std::string dir = rest.substr(0, slash);
      if (dir.empty()) return;
      std::string key = Lowered(dir);
      auto found = dirs.find(key);
      if (found != dirs.end()) {
        // A stored directory after members inside it: the entry takes its date.
        if (slash == std::string::npos) MakeStamp(h.file_time, date_order, panel.entries[found->second].stamp);
        return;
      }
      // Asked only after the lookup, so further members of a directory already listed do not mark
      // the panel as cut short.
      if (!Room()) return;
      PanelEntry e;
      e.host_name = dir;
      // Only a directory's own header supplies attributes; one known just from a member inside it
      // gets the bare directory bit and, for now, that member's date.
      e.attr = static_cast<uint8_t>(ATTR_DIRECTORY | (member_dir && slash == std::string::npos ? h.file_attr & 0x3F : 0));
      e.method = 0xFF;
      MakeStamp(h.file_time, date_order, e.stamp);
      MakeDisplayName(dir.c_str(), e.attr, e.name);
      // panel_count is still the index the new entry is about to get, so this must come before the
      // increment.
      dirs.emplace(key, panel.panel_count);
      panel.entries.push_back(std::move(e));
      panel.panel_count++;
      return;
    }
    if (!Room()) return;
    PanelEntry e;
    e.host_name = rest;
    e.size = h.unp_size;
    e.packed = h.pack_size;
    e.attr = static_cast<uint8_t>((h.file_attr & 0x3F) | ((h.head_flags & FILE_ENCRYPTED) ? PANEL_ENCRYPTED : 0));
    MakeStamp(h.file_time, date_order, e.stamp);
    if (h.head_flags & FILE_CONT_PREV) e.stamp[0] = static_cast<char>(e.stamp[0] | 0x40);
    if (h.head_flags & FILE_CONT_NEXT) e.stamp[0] = static_cast<char>(e.stamp[0] | 0x80);
    // Methods outside '0' to '5' are folded to 7 so that the value stays within three bits, clear
    // of the dictionary bits that DrawArchiveStatus reads.
    int method = h.method >= '0' && h.method <= '5' ? h.method - '0' : 7;
    e.method = static_cast<uint8_t>(method | (h.head_flags & FILE_DICT_MASK));
    MakeDisplayName(rest.c_str(), e.attr, e.name);
    panel.entries.push_back(std::move(e));
    panel.panel_count++;
  }
};

// A file continued from the previous volume adds neither to the file count nor to the unpacked
// size, but its packed part here still counts. Directories are left out of the file count and the
// dictionary only.
void CountTotals(const FileHeader& h) {
  ArchiveTotals& t = archive_panel.totals;
  bool dir = IsDirectoryEntry(h.head_flags);
  if (!dir) {
    if (!(h.head_flags & FILE_CONT_PREV)) t.files++;
    int kb = 64 << (DictCode(h.head_flags) >> 5);
    if (kb > t.dictionary_kb) t.dictionary_kb = kb;
  }
  if (h.head_flags & FILE_COMMENT) t.file_comments = true;
  if (h.head_flags & FILE_ENCRYPTED) t.passwords = true;
  if (h.unp_ver > t.max_version) t.max_version = h.unp_ver;
  if (!(h.head_flags & FILE_CONT_PREV)) t.unpacked += h.unp_size;
  t.packed += h.pack_size;
  // Hosts 0, 0, 3 give 0, 0 and then -1, and it stays -1 if 0 comes again.
  if (t.host == -2) t.host = h.host_os;
  else if (t.host != h.host_os) t.host = -1;
}

// The waiting box, once reading has taken a second; then the number of headers read.
struct WaitBox {
  uint32_t start = ConsoleClockMs();
  bool shown = false;
  void Update(int64_t headers) {
    // The clock is looked at only on every eighth header, so an archive with fewer than eight
    // never shows the box.
    if (headers % 8 != 0) return;
    if (!shown) {
      if (ConsoleClockMs() - start <= kWaitBoxAfterMs) return;
      shown = true;
      // The saved screen is put back by Close, which must therefore run after the loop; it does
      // nothing if the box never opened.
      SaveWholeScreen();
      OpenCentredBox(24, 4, 7, "");
      MsgPrintf("%^%#rReading archive\n");
      MsgPrintf("%^%#rPlease wait\n");
    }
    MsgPrintf("%^%`%#r%4ld files", 1, 201, static_cast<long>(headers));
    ScreenFlush();
  }
  void Close() {
    if (!shown) return;
    RestoreWholeScreen();
    FlushKeys();  // keys typed while the archive was read are dropped
  }
};

bool AskContinueBroken() {
  SelectWindow(FullScreen);
  SetNormalColour();
  ClearWindow();
  AskQuestion(7, "WARNING", "%^%#rFile header broken. Continue ?", "_Yes_No", "");
  // Any answer but the first counts as No, which ends the program.
  return ask_answer == 1;
}

}  // namespace

bool (*continue_after_broken_header)() = AskContinueBroken;

int64_t HeaderCacheCapacity() {
  // Signed arithmetic lets a work area smaller than the offset go negative and end as 0. A
  // work_size of 1048576 gives 917504 / 112 - 5 = 8187 records.
  int64_t room = static_cast<int64_t>(memory.work_size) - HEADER_CACHE_OFFSET;
  int64_t records = room / static_cast<int64_t>(HEADER_CACHE_RECORD) - 5;
  return records > 0 ? records : 0;
}

namespace {
// The walk over a ZIP, ARJ or LHA archive's headers, started by ReadArchivePanel.
OtherWalk other_walk;

// Unlike the loop in NextPanelHeader, a Yes here does not go on to a later header: the result is
// false and reading stops. broken_block is set first, so ReadArchivePanel will not keep the cache.
bool NextOtherPanel() {
  HandleSource source(arc.archive_handle);
  int got = NextOtherPanelHeader(source, other_walk);
  if (got < 0) {
    // A broken header ends the walk; the members before it are shown.
    arc.broken_block = true;
    if (!continue_after_broken_header()) ErrExit(ERR_BROKEN, 0x8000 | EXIT_CRC);
  }
  return got > 0;
}
}  // namespace

bool NextPanelHeader() {
  if (arc.other_format != OTHER_NONE) return NextOtherPanel();
  for (;;) {
    if (ReadHeader(BLOCK_FILE) <= 0) return false;
    // Taken before the question is asked, so that both seeks below go to the block after this
    // header, wherever reading it left the file.
    uint32_t next = arc.next_block_pos;
    if (!arc.file_header_broken) {
      SafeSeek(arc.archive_handle, next, DOS_SEEK_SET);
      return true;
    }
    if (!continue_after_broken_header()) ErrExit(ERR_BROKEN, 0x8000 | EXIT_CRC);  // ends the program, also here
    SafeSeek(arc.archive_handle, next, DOS_SEEK_SET);
  }
}

void ReadArchivePanel(bool full) {
  panel.entries.clear();
  panel.panel_count = 0;
  panel.selected_count = panel.selected_dirs = 0;
  panel.selected_bytes = 0;
  panel.cut_short = false;
  bool at_root = archive_panel.archive_path.empty();
  panel.entries.push_back(FirstEntry(at_root));
  panel.panel_count = 1;

  PanelBuilder builder;
  builder.capacity = PanelCapacity();
  // A capacity of 1 is filled by the leading entry alone; the first member to be listed then sets
  // cut_short.
  if (builder.capacity < 1) builder.capacity = 1;
  builder.date_order = DosDateOrder();
  if (!at_root) builder.prefix = Lowered(archive_panel.archive_path) + "\\";

  if (full) {
    archive_panel.totals = ArchiveTotals();
    archive_panel.cache.clear();
    archive_panel.cache_holds_archive = false;
  }
  // The cache holds headers of the whole archive, so moving to another directory only filters them
  // again and needs no file access.
  if (archive_panel.cache_holds_archive) {
    for (const CachedHeader& c : archive_panel.cache) builder.Add(c.header, c.name);
  } else if (arc.archive_handle > 0) {
    // Without full the room is 0 and all_cached starts false, so such a read never makes the cache
    // valid.
    int64_t room = full ? HeaderCacheCapacity() : 0;
    bool all_cached = full;
    int64_t headers = 0;
    WaitBox wait;
    if (arc.other_format != OTHER_NONE) {
      HandleSource source(arc.archive_handle);
      StartOtherWalk(source, arc.other_format, other_walk);
    } else {
      SkipMainComment();
    }
    while (NextPanelHeader()) {
      headers++;
      wait.Update(headers);
      // This refers to arc.file_header, which the next NextPanelHeader call overwrites; the cache
      // therefore stores a copy.
      const FileHeader& h = arc.file_header;
      std::string name = arc.file_name;
      if (full) {
        CountTotals(h);
        // When the room runs out, reading and counting go on; only the cache is given up, so the
        // listing and totals stay complete.
        if (static_cast<int64_t>(archive_panel.cache.size()) < room)
          archive_panel.cache.push_back(CachedHeader{h, name});
        else
          all_cached = false;
      }
      builder.Add(h, name);
    }
    wait.Close();
    // Headers from a damaged or cut-off archive are not kept, so the next fill reads the file
    // again.
    if (arc.unexpected_end || arc.broken_block) all_cached = false;
    // The cache is all or nothing: a partial one would make members vanish on the next change of
    // directory.
    if (all_cached) archive_panel.cache_holds_archive = true;
    else if (full) archive_panel.cache.clear();
  }
  panel.cut_short = builder.cut_short;
  if (panel.cut_short) MessageBox("WARNING", "Not enough memory to process all files", 1004, 1000);
  SortPanel(setup.sort_order);
}
