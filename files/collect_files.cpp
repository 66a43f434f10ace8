// collect_files.cpp - CollectFiles: scanning the masks' directories into collected entries.
//
// One scan per mask (and a second one with "\*.*" appended for a mask without
// wildcards, so that a mask naming a directory collects its contents). A scan reads a
// directory through the platform's search, which never reports symlinks, devices,
// FIFOs or sockets, so recursion cannot loop or leave the tree. Every directory path is
// stored once in the directory table; the entries of one directory share its record.
#include "files/collect_files.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/dialogs.h"
#include "console/fit_text.h"
#include "console/msg_printf.h"
#include "files/exclusions.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "files/solid_order.h"
#include "files/wildcards.h"
#include "files/work_area_link.h"
#include "format/blocks.h"
#include "frame/err_exit.h"
#include "frame/state.h"

CollectState collect;

namespace {

constexpr size_t NAME_FIELD_BYTES = 12;
constexpr uint8_t LONG_NAME_MARK = 0x01;
constexpr uint32_t SEARCH_BUFFER_BYTES = 43;  // per nesting level, below the entry array
constexpr size_t SCAN_PATH_BYTES = 4096;
constexpr uint32_t NO_RECORD = 0xFFFFFFFFu;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// What one scan of a mask needs.
struct Scan {
  const char* pattern;   // name part applied to each entry
  bool descend;          // scan the subdirectories found
  bool search_all;       // directories are found whatever the pattern says
  bool exact;            // the pattern names one entry: search for it, not for "*.*"
  int search_attr;       // hidden, system and directory bits given to the search
  int prefix_len;        // the mask's own directory length, for -ep1
};

// A name as a pattern without wildcards matches it: name part and extension (split at
// the last dot; a leading dot belongs to the name) each without regard to case.
std::string MatchKey(const char* name) {
  size_t len = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  size_t base_len = (dot == nullptr || dot == name) ? len : static_cast<size_t>(dot - name);
  std::string key;
  key.reserve(len + 1);
  for (size_t i = 0; i < base_len; i++) key += Upper(name[i]);
  key += '.';
  for (size_t i = base_len + 1; i < len; i++) key += Upper(name[i]);
  return key;
}

// A directory path without regard to case or to which separator it uses.
std::string DirKey(char drive, const char* dir, size_t len) {
  std::string key(1, drive);
  for (size_t i = 0; i < len; i++) key += IsSeparator(dir[i]) ? '\\' : Upper(dir[i]);
  return key;
}

// The masks scanned before the current one, for the "covered" rule, indexed so that a
// path is checked against the masks that can cover it, not against every one: masks
// with wildcards in their name, masks naming this very name, and masks naming one of
// the path's directories.
struct EarlierMasks {
  std::vector<std::string> masks;
  std::vector<uint32_t> wild_names;
  std::unordered_map<std::string, std::vector<uint32_t>> by_name;  // drive + MatchKey(name)
  std::unordered_map<std::string, std::vector<uint32_t>> by_dir;   // DirKey of the whole mask
  std::vector<char> drives;
  std::vector<char> spelled;  // a plain mask that took only the entry of its own spelling

  void Clear() {
    masks.clear();
    spelled.clear();
    wild_names.clear();
    by_name.clear();
    by_dir.clear();
    drives.clear();
  }
  bool Empty() const { return masks.empty(); }
  void Add(const std::string& mask, bool only_spelled);
} earlier_masks;

[[noreturn]] void TooMany() {
  ShowMessage("ERROR", "Too many files and directories", 4);
  RestoreMovedArchive();
  ErrExit(ERR_NONE, EXIT_MEMORY);
}

size_t RecordBytes(size_t path_len) { return path_len < 255 ? 2 + path_len : 4 + path_len; }

// Work-area offset just past the entries, with `more` entries added (64-bit: a large
// work area cannot make it wrap).
uint64_t EntriesEnd(uint32_t more) {
  return collect.entry_start + (static_cast<uint64_t>(collect.entry_count) + more) * ENTRY_BYTES;
}

// The directory records stored so far by path and prefix length, so that finding a
// directory's record costs one lookup, not a walk over every record (many directories).
std::unordered_map<std::string, uint32_t> dir_records;

// Finds or stores the directory record for path with the given prefix length.
// Reserves room together with the entry about to be added (extra_bytes below it).
uint32_t DirIndex(const char* path, size_t path_len, int prefix_len) {
  if (prefix_len > 255) prefix_len = 255;  // a prefix byte; only host paths reach this
  std::string key(path, path_len);
  key += static_cast<char>(prefix_len);
  auto known = dir_records.find(key);
  if (known != dir_records.end()) return known->second;
  uint8_t* area = FilesWorkArea();
  uint32_t need = static_cast<uint32_t>(RecordBytes(path_len));
  if (collect.dir_bottom < need || EntriesEnd(1) + COLLECT_MARGIN > collect.dir_bottom - need) TooMany();
  collect.dir_bottom -= need;
  uint8_t* rec = area + collect.dir_bottom;
  if (path_len < 255) {
    rec[0] = static_cast<uint8_t>(path_len);
    rec[1] = static_cast<uint8_t>(prefix_len);  // never above the path's length
    std::memcpy(rec + 2, path, path_len);
  } else {
    rec[0] = 255;
    rec[1] = static_cast<uint8_t>(prefix_len);
    PutLe16(rec + 2, static_cast<uint16_t>(path_len));
    std::memcpy(rec + 4, path, path_len);
  }
  dir_records.emplace(std::move(key), collect.dir_bottom);
  return collect.dir_bottom;
}

// Appends one entry. name is the bare name; dir the directory record.
void AddEntry(const char* name, uint32_t dir, int attr, uint32_t time) {
  size_t name_len = std::strlen(name);
  bool long_name = name_len > NAME_FIELD_BYTES || static_cast<uint8_t>(name[0]) == LONG_NAME_MARK;
  uint32_t name_need = long_name ? static_cast<uint32_t>(4 + name_len) : 0;
  if (collect.dir_bottom < name_need || EntriesEnd(1) + COLLECT_MARGIN > collect.dir_bottom - name_need) TooMany();
  uint8_t* area = FilesWorkArea();
  uint8_t* e = area + EntriesEnd(0);
  std::memset(e, 0, NAME_FIELD_BYTES);
  if (long_name) {
    collect.dir_bottom -= name_need;
    uint8_t* rec = area + collect.dir_bottom;
    rec[0] = 0;  // a path record never has length 0 with prefix 0xFF
    rec[1] = 0xFF;
    PutLe16(rec + 2, static_cast<uint16_t>(name_len));
    std::memcpy(rec + 4, name, name_len);
    e[0] = LONG_NAME_MARK;
    PutLe32(e + 1, collect.dir_bottom);
  } else {
    std::memcpy(e, name, name_len);
  }
  PutLe32(e + 12, dir);
  e[16] = static_cast<uint8_t>(attr);
  PutLe32(e + 17, time);
  PutLe16(e + 21, static_cast<uint16_t>(SolidGroup(name)));
  collect.entry_count++;
}

// Drive letter of a path ('C' for the current drive here) and the path without drive
// and leading separator.
char DriveOf(const char* path, const char** rest) {
  char drive = 'C';
  if (path[0] && path[1] == ':') {
    drive = Upper(path[0]);
    path += 2;
  }
  while (IsSeparator(*path)) path++;
  *rest = path;
  return drive;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (Upper(*a) != Upper(*b)) return false;
  return *a == *b;
}

void EarlierMasks::Add(const std::string& mask, bool only_spelled) {
  uint32_t index = static_cast<uint32_t>(masks.size());
  masks.push_back(mask);
  spelled.push_back(only_spelled ? 1 : 0);
  const char* rest;
  char drive = DriveOf(mask.c_str(), &rest);
  drives.push_back(drive);
  const char* name = mask.c_str() + DirPartLength(mask.c_str());
  if (HasWildcards(name)) {
    wild_names.push_back(index);
  } else {
    std::string key(1, drive);  // (in two steps, as in Covered)
    key += MatchKey(name);
    by_name[key].push_back(index);
  }
  size_t len = std::strlen(rest);
  if (len > 0) by_dir[DirKey(drive, rest, len)].push_back(index);
}

// Whether a mask scanned earlier has already collected path: the mask matches the path,
// or the path lies in the directory the whole mask names (directly, without -r).
bool Covered(const char* path) {
  if (frame.shell_mode || earlier_masks.Empty()) return false;
  bool recursion = options.recurse != 0;
  const int mode = recursion ? WILD_DIR_PREFIX : WILD_SAME_DIR;
  const char* rest;
  char drive = DriveOf(path, &rest);
  size_t rest_len = std::strlen(rest);
  const char* name = path + DirPartLength(path);
  for (uint32_t i : earlier_masks.wild_names)
    if (earlier_masks.drives[i] == drive && WildMatch(earlier_masks.masks[i].c_str(), path, mode)) return true;
  std::string key(1, drive);  // (built in two steps: g++ 12 at -O3 warns falsely about a + here)
  key += MatchKey(name);
  auto named = earlier_masks.by_name.find(key);
  if (named != earlier_masks.by_name.end())
    for (uint32_t i : named->second) {
      const char* mask = earlier_masks.masks[i].c_str();
      if (earlier_masks.spelled[i] && std::strcmp(mask + DirPartLength(mask), name) != 0) continue;
      if (EqualIgnoringCase(mask + DirPartLength(mask), name) && WildMatch(mask, path, mode)) return true;
    }
  if (earlier_masks.by_dir.empty()) return false;
  size_t last_separator = 0;  // without -r only a mask naming the path's own directory covers it
  for (size_t len = 1; len < rest_len; len++)
    if (IsSeparator(rest[len])) last_separator = len;
  for (size_t len = 1; len < rest_len; len++) {
    if (!IsSeparator(rest[len]) || earlier_masks.by_dir.count(DirKey(drive, rest, len)) == 0) continue;
    if (recursion || len == last_separator) return true;
  }
  return false;
}

// Ends a directory search however the scan is left (an unwinding break included).
struct SearchGuard {
  DosFindData& find;
  ~SearchGuard() { DosFindClose(&find); }
};

// One entry a directory search reported.
struct FoundName {
  std::string name;
  int attr;
  uint32_t time;
  int64_t size;
};

// The last directory listed for scans by exact name, so that many names of one directory
// given one by one cost one listing, not one scan each. by_key holds the entries by name
// as a pattern without wildcards matches names (name part and extension each equal
// without regard to case), each key's entries in the search's order.
struct DirectoryListing {
  bool valid = false;
  std::string dir;
  int attr = 0;
  std::unordered_map<std::string, std::vector<FoundName>> by_key;
} listing;

void ClearListing() {
  listing.valid = false;
  listing.dir.clear();
  listing.by_key.clear();
}

// The entries of directory path (ending with '\' or empty) that the exact pattern names,
// from a listing of the whole directory taken once.
std::vector<FoundName> ExactMatches(char* path, size_t path_len, const char* pattern, int attr) {
  if (!listing.valid || listing.attr != attr || listing.dir.size() != path_len ||
      std::memcmp(listing.dir.data(), path, path_len) != 0) {
    ClearListing();
    std::memcpy(path + path_len, "*.*", 4);
    DosFindData find;
    int found = DosFindFirst(path, attr, &find);
    path[path_len] = 0;
    if (found == 0) {
      SearchGuard guard{find};
      do {
        listing.by_key[MatchKey(find.name)].push_back({find.name, find.attr, find.time, find.size});
      } while (DosFindNext(&find) == 0);
    }
    listing.valid = true;
    listing.dir.assign(path, path_len);
    listing.attr = attr;
  }
  // A copy: a scan that descends from these entries lists other directories meanwhile.
  auto it = listing.by_key.find(MatchKey(pattern));
  return it != listing.by_key.end() ? it->second : std::vector<FoundName>{};
}

void ScanDirectory(Scan& scan, char* path, size_t path_len, int depth);

// Set when a plain name took only the entry of its very spelling (see ScanDirectory).
bool scan_took_spelling = false;

// Considers one entry of the directory path[0..path_len) for collection, and descends
// into it when it is a directory and the scan recurses. dir_record: the directory's
// record once one of its entries has been taken.
void ConsiderEntry(Scan& scan, char* path, size_t path_len, int depth, const char* name, int attr, uint32_t time,
                   int64_t size, uint32_t& dir_record) {
  bool is_dir = (attr & ATTR_DIRECTORY) != 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  if ((attr & ~scan.search_attr) & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_VOLUME)) return;
  const int include = setup.include_attr;
  if ((attr & ATTR_READONLY) && !(include & ATTR_READONLY)) return;
  if ((attr & ATTR_ARCHIVE) && !(include & ATTR_ARCHIVE)) return;
  if (IsTempName(name)) return;
  bool name_matches = WildMatch(scan.pattern, name, WILD_IGNORE_DIR) != 0;
  if (!name_matches && (!is_dir || !scan.search_all)) return;
  size_t name_len = std::strlen(name);
  if (path_len + name_len + 2 >= SCAN_PATH_BYTES) return;
  std::memcpy(path + path_len, name, name_len + 1);
  bool take;
  if (is_dir)
    take = name_matches && !setup.no_empty_dirs && options.exclude_paths != 1 && !Covered(path) &&
           !IsExcluded(path);
  else
    take = (!options.archive_attr_only || (attr & ATTR_ARCHIVE)) && !Covered(path) && !IsExcluded(path);
  if (take) {
    if (dir_record == NO_RECORD) dir_record = DirIndex(path, path_len, scan.prefix_len);
    AddEntry(name, dir_record, attr & 0xFF, time);
    if (!is_dir) collect.total_size += static_cast<uint64_t>(size);
  }
  if (is_dir && scan.descend) {
    path[path_len + name_len] = '\\';
    path[path_len + name_len + 1] = 0;
    ScanDirectory(scan, path, path_len + name_len + 1, depth + 1);
  }
  path[path_len] = 0;
}

// Scans the directory path[0..path_len) (empty or ending with '\') at nesting depth.
void ScanDirectory(Scan& scan, char* path, size_t path_len, int depth) {
  if (static_cast<uint32_t>(depth + 1) * SEARCH_BUFFER_BYTES > ENTRY_ARRAY_START) TooMany();
  if (path_len + 4 >= SCAN_PATH_BYTES) return;
  uint32_t dir_record = NO_RECORD;
  if (scan.exact) {
    // Entries the pattern does not match are skipped anyway (directories are not searched
    // for their own sake here), so only the named entries need considering.
    // Names keep their case: when one entry has the pattern's very spelling, the name
    // means that entry, not its case twins ("a.txt" beside "A.TXT").
    std::vector<FoundName> named = ExactMatches(path, path_len, scan.pattern, scan.search_attr);
    bool spelled = false;
    for (const FoundName& e : named) spelled = spelled || e.name == scan.pattern;
    scan_took_spelling = scan_took_spelling || spelled;
    for (const FoundName& e : named)
      if (!spelled || e.name == scan.pattern)
        ConsiderEntry(scan, path, path_len, depth, e.name.c_str(), e.attr, e.time, e.size, dir_record);
    return;
  }
  std::memcpy(path + path_len, "*.*", 4);
  DosFindData find;
  int found = DosFindFirst(path, scan.search_attr, &find);
  path[path_len] = 0;
  if (found != 0) return;
  SearchGuard guard{find};
  do {
    ConsiderEntry(scan, path, path_len, depth, find.name, find.attr, find.time, find.size, dir_record);
  } while (DosFindNext(&find) == 0);
}

// Gives the mask's directory path[0..dir_len) the spelling it has on disk, so that the
// names stored are the files' own: a typed "sub\" that names the directory "Sub" becomes
// "Sub\", and "dir.\" (no extension, as on DOS) that names "dir" becomes "dir\". A path
// that does not resolve whole keeps the spelling typed. Returns the path's new length.
size_t SpellAsOnDisk(char* path, size_t dir_len) {
  size_t skip = (dir_len >= 2 && path[1] == ':') ? 2 : 0;
  if (dir_len == skip) return dir_len;
  std::string host = HostPath(path);
  if (host.size() != dir_len - skip) {  // only a "NAME." component shortens the path
    int attr = DosGetAttr(path);
    if (attr == -1 || !(attr & ATTR_DIRECTORY) || host.size() > dir_len - skip) return dir_len;
  }
  for (size_t i = 0; i < host.size(); i++) path[skip + i] = host[i] == '/' ? '\\' : host[i];
  path[skip + host.size()] = 0;
  return skip + host.size();
}

// Collects what one mask names. Returns whether it counts as a wildcard mask.
bool ScanMask(const char* mask) {
  size_t dir_len = DirPartLength(mask);
  const char* name = mask + dir_len;
  bool wild = HasWildcards(mask);
  const char* pattern = name;
  if (*name == 0) {
    pattern = "*.*";
    wild = true;
  }
  bool names_dir = false;
  if (!wild) {
    int attr = DosGetAttr(mask);
    names_dir = attr != -1 && (attr & ATTR_DIRECTORY);
  }
  Scan scan{};
  scan.pattern = pattern;
  scan.descend = wild || (options.recurse != 2 && !names_dir);
  scan.search_all = options.recurse != 0 && (wild || !frame.shell_mode);
  scan.exact = !scan.search_all && !HasWildcards(pattern);
  scan.search_attr = (setup.include_attr & (ATTR_HIDDEN | ATTR_SYSTEM)) | (options.recurse ? ATTR_DIRECTORY : 0);
  scan.prefix_len = static_cast<int>(dir_len);
  static char path[SCAN_PATH_BYTES];
  if (dir_len + 1 >= SCAN_PATH_BYTES) return wild;
  for (size_t i = 0; i < dir_len; i++) path[i] = mask[i] == '/' ? '\\' : mask[i];
  path[dir_len] = 0;
  dir_len = SpellAsOnDisk(path, dir_len);
  scan.prefix_len = static_cast<int>(dir_len);
  ScanDirectory(scan, path, dir_len, 0);
  return wild;
}

void AddVolumeLabel() {
  char pattern[8] = "*.*";
  if (options.label_drive) {
    pattern[0] = options.label_drive;
    std::memcpy(pattern + 1, ":*.*", 5);
  }
  DosFindData find;
  if (DosFindFirst(pattern, ATTR_VOLUME, &find) != 0) return;
  DosFindClose(&find);
  uint32_t dir = DirIndex("", 0, 0);
  AddEntry(find.name, dir, ATTR_VOLUME, find.time);
}

void MoveArchiveAside() {
  collect.moved_archive[0] = 0;
  const char* archive = frame.archive_name;
  if (archive[0] == 0) return;
  int attr = DosGetAttr(archive);
  if (attr == -1 || (attr & ATTR_DIRECTORY)) return;
  std::string host = HostPath(archive);
  if (host.size() >= sizeof collect.moved_from) return;
  std::string dir(archive, DirPartLength(archive));
  char aside[sizeof collect.moved_archive];
  if (dir.size() + TEMP_NAME_CHARS + 2 > sizeof aside) return;
  MakeTempName(aside, dir.c_str());
  if (DosRename(archive, aside) != 0) return;
  std::memcpy(collect.moved_from, host.c_str(), host.size() + 1);
  std::memcpy(collect.moved_archive, aside, sizeof aside);
}

// Places the entries and the directory table. Up to the memory DOS could give, as the
// 640 KB layout has them: entries from 32,768, the table down from min(work size,
// 192,512), which holds about 6,900 files. A larger work area exists only here; the
// limit then grows with it: the entries begin just above the mask list (which is read
// throughout the collection) and the table grows down from the end of the work area.
void LayOutCollection() {
  uint32_t size = FilesWorkSize();
  collect.entry_start = ENTRY_ARRAY_START;
  collect.dir_top = size < COLLECT_AREA_TOP ? size : COLLECT_AREA_TOP;
  if (size > DOS_MEMORY_BYTES) {
    uint32_t masks_end = mask_list.masks_spilled ? 0 : mask_list.region_start + mask_list.used;
    if (masks_end > collect.entry_start) collect.entry_start = (masks_end + 15) & ~15u;
    uint32_t exclusions = ExclusionsBottom();  // below them even before the work area is divided again
    collect.dir_top = size < exclusions ? size : exclusions;
  }
  collect.dir_bottom = collect.dir_top;
}

}  // namespace

void RestoreMovedArchive() {
  if (collect.moved_archive[0] == 0) return;
  DosRename(collect.moved_archive, collect.moved_from);
  collect.moved_archive[0] = 0;
  collect.moved_from[0] = 0;
}

void CollectFiles() {
  LoadSolidOrder();
  MoveArchiveAside();
  collect.entry_count = 0;
  collect.total_size = 0;
  LayOutCollection();
  dir_records.clear();
  if (options.volume_label) AddVolumeLabel();
  earlier_masks.Clear();
  ClearListing();
  RewindMasks();
  while (NextMask()) {
    std::string mask = mask_list.current_mask;
    scan_took_spelling = false;
    uint32_t entries_before = collect.entry_count;
    bool wild = ScanMask(mask.c_str());
    bool only_spelled = scan_took_spelling;
    if (!wild) {
      std::string contents = mask + "\\*.*";
      ScanMask(contents.c_str());
      // A name typed without wildcards that names nothing is most likely a typing error:
      // it is reported (and the run ends with a warning), not passed over in silence.
      // So is a name that is there but neither a file nor a directory (a symbolic link,
      // a device, a FIFO, a socket): such entries are never read as file data.
      int attr = collect.entry_count == entries_before ? DosGetAttr(mask.c_str()) : ATTR_ARCHIVE;
      if (attr < 0) MsgPrintf("%wf%#w\n Cannot find %s", ShownDiskPath(mask.c_str()));
      if (attr >= 0 && !(attr & (ATTR_ARCHIVE | ATTR_DIRECTORY)))
        MsgPrintf("%wf%#w\n Not a file or directory, not added: %s", ShownDiskPath(mask.c_str()));
      if ((attr < 0 || !(attr & (ATTR_ARCHIVE | ATTR_DIRECTORY))) && frame.exit_code < EXIT_WARNING)
        frame.exit_code = EXIT_WARNING;
    }
    earlier_masks.Add(mask, only_spelled);
  }
  earlier_masks.Clear();
  ClearListing();
  dir_records.clear();
  RestoreMovedArchive();
  ClearMasks();
}

uint8_t* CollectedEntry(uint32_t index) {
  return FilesWorkArea() + collect.entry_start + static_cast<size_t>(index) * ENTRY_BYTES;
}

void EntryName(const uint8_t* entry, char* out, size_t out_size) {
  const char* src;
  size_t len;
  if (entry[0] == LONG_NAME_MARK) {
    const uint8_t* rec = FilesWorkArea() + GetLe32(entry + 1);
    len = GetLe16(rec + 2);
    src = reinterpret_cast<const char*>(rec + 4);
  } else {
    src = reinterpret_cast<const char*>(entry);
    len = strnlen(src, NAME_FIELD_BYTES);
  }
  if (out_size == 0) return;
  if (len > out_size - 1) len = out_size - 1;
  std::memcpy(out, src, len);
  out[len] = 0;
}

uint32_t EntryDir(const uint8_t* entry) { return GetLe32(entry + 12); }
uint8_t EntryAttr(const uint8_t* entry) { return entry[16]; }
uint32_t EntryTime(const uint8_t* entry) { return GetLe32(entry + 17); }
uint16_t EntryGroup(const uint8_t* entry) { return GetLe16(entry + 21); }

size_t DirRecordPath(uint32_t dir, char* out, size_t out_size) {
  const uint8_t* rec = FilesWorkArea() + dir;
  size_t len = rec[0];
  const uint8_t* src = rec + 2;
  if (len == 255) {
    len = GetLe16(rec + 2);
    src = rec + 4;
  }
  if (out_size > 0) {
    size_t n = len < out_size - 1 ? len : out_size - 1;
    std::memcpy(out, src, n);
    out[n] = 0;
  }
  return len;
}

int DirRecordPrefix(uint32_t dir) { return FilesWorkArea()[dir + 1]; }

size_t EntryPath(const uint8_t* entry, char* out, size_t out_size) {
  size_t dir_len = DirRecordPath(EntryDir(entry), out, out_size);
  char name[SCAN_PATH_BYTES];
  EntryName(entry, name, sizeof name);
  size_t name_len = std::strlen(name);
  if (out_size > 0 && dir_len < out_size - 1) {
    size_t n = name_len < out_size - 1 - dir_len ? name_len : out_size - 1 - dir_len;
    std::memcpy(out + dir_len, name, n);
    out[dir_len + n] = 0;
  }
  return dir_len + name_len;
}
