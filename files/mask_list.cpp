// mask_list.cpp - the mask list in the work area, its spill file, and member selection.
#include "files/mask_list.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "files/exclusions.h"
#include "files/safe_io.h"
#include "files/wildcards.h"
#include "files/work_area_link.h"
#include "frame/state.h"

// Holds the command's masks and decides which archive members they select. Masks are packed
// strings in the work area until one does not fit, then fixed-size records in a temporary file;
// ReadAt hides the difference from the code that walks the list. For each archive,
// ResetMemberSpellings comes first, then NoteMemberSpelling for its members, and only then
// MemberMatches, which depends on those notes. The spelling and match notes are both kept by mask
// index, so the order of the masks must not change.
MaskList mask_list;

namespace {

constexpr uint32_t REGION_ADD = 0x30000;
constexpr uint32_t REGION_DELETE = 0x640A0;
constexpr uint32_t REGION_SHELL = 0x20000;
constexpr uint32_t REGION_COMMAND_LINE = 0x12020;
constexpr uint32_t REGION_RESERVE = 256;

// Iteration position over the masks, in memory or in the spill file.
struct MaskCursor {
  int index = 0;
  uint32_t pos = 0;
};

// Copies the mask at the cursor into out and advances the cursor. The index locates a record in
// the spill file, while pos locates a string in memory and stays unchanged for spilled masks. At
// the end of the list, or on a short record, out becomes empty and the cursor does not move.
bool ReadAt(MaskCursor& c, char* out) {
  if (c.index >= mask_list.count) {
    out[0] = 0;
    return false;
  }
  if (mask_list.masks_spilled) {
    SafeSeek(cmd_files.mask_spill_handle, static_cast<int64_t>(c.index) * MASK_RECORD_BYTES, DOS_SEEK_SET);
    long n = SafeRead(cmd_files.mask_spill_handle, out, MASK_RECORD_BYTES);
    if (n < static_cast<long>(MASK_RECORD_BYTES)) {
      out[0] = 0;
      return false;
    }
    out[MASK_RECORD_BYTES - 1] = 0;
  } else {
    const char* stored = reinterpret_cast<const char*>(FilesWorkArea() + mask_list.region_start + c.pos);
    size_t len = strnlen(stored, MASK_RECORD_BYTES - 1);
    std::memcpy(out, stored, len);
    out[len] = 0;
    c.pos += static_cast<uint32_t>(len + 1);
  }
  c.index++;
  return true;
}

// The mask without its drive equals the member's name byte for byte ('/' and '\\' alike).
bool SpelledAs(const char* mask, const char* member) {
  if (mask[0] && mask[1] == ':') mask += 2;
  // Names of different length differ where the shorter one has its zero, so the loop never runs
  // past either end.
  for (;; mask++, member++) {
    char a = *mask == '/' ? '\\' : *mask;
    char b = *member == '/' ? '\\' : *member;
    if (a != b) return false;
    if (a == 0) return true;
  }
}

// The plain masks of the list by their spelling (SpellingKey), for NoteMemberSpelling.
std::unordered_multimap<std::string, int> plain_masks;

// A name as SpelledAs compares it: without a mask's drive, '/' as '\\'.
std::string SpellingKey(const char* name, bool is_mask = true) {
  if (is_mask && name[0] && name[1] == ':') name += 2;
  std::string key(name);
  for (char& ch : key)
    if (ch == '/') ch = '\\';
  return key;
}

// Every record has the full size, so ReadAt can compute its place: mask 3 starts at byte 780. The
// seek to the end is needed because reads move the same file position.
void WriteRecord(const char* text) {
  char record[MASK_RECORD_BYTES] = {};
  std::memcpy(record, text, strnlen(text, MASK_RECORD_BYTES - 1));  // the rest stays zero
  SafeSeek(cmd_files.mask_spill_handle, 0, DOS_SEEK_END);
  SafeWrite(cmd_files.mask_spill_handle, record, MASK_RECORD_BYTES);
}

void CloseSpillFile() {
  // Handles 0 to 4 are the standard DOS handles, and 0 also means that no spill file is open.
  if (cmd_files.mask_spill_handle > 4) DosClose(cmd_files.mask_spill_handle);
  cmd_files.mask_spill_handle = 0;
  if (mask_list.spill_name[0]) DosDelete(mask_list.spill_name);
  mask_list.spill_name[0] = 0;
}

}  // namespace

// The region, its capacity and set_up are kept, so masks added afterwards go to the same region.
void ClearMasks() {
  CloseSpillFile();
  mask_list.count = 0;
  mask_list.used = 0;
  mask_list.next_index = 0;
  mask_list.next_pos = 0;
  mask_list.masks_spilled = false;
  mask_list.has_wildcards = false;
  mask_list.found_count = 0;
  mask_list.matched.clear();
  mask_list.current_mask[0] = 0;
  mask_list.spelled.clear();
  plain_masks.clear();
}

void SetupMaskList() {
  ClearMasks();
  char c = frame.command[0];
  uint32_t start;
  if (c == 'A' || c == 'F' || c == 'M' || c == 'U') start = REGION_ADD;
  else if (c == 'D') start = REGION_DELETE;
  else start = frame.shell_mode ? REGION_SHELL : REGION_COMMAND_LINE;
  uint32_t end = FilesWorkSize();
  mask_list.region_start = start;
  // The comparison comes before the subtraction because the values are unsigned. A region from
  // 0x30000 to 0x40000 gives 65,280 bytes; a capacity of 0 sends the first mask straight to the
  // spill file.
  mask_list.capacity = end > start + REGION_RESERVE ? end - start - REGION_RESERVE : 0;
  mask_list.set_up = true;
}

void SpillMasks() {
  if (mask_list.masks_spilled) return;
  cmd_files.mask_spill_handle = CreateTempFile(mask_list.spill_name, setup.work_dir);
  MaskCursor c;
  char text[MASK_RECORD_BYTES];
  while (ReadAt(c, text)) WriteRecord(text);
  // Set only after the copy, since ReadAt must still read from memory while the records are
  // written.
  mask_list.masks_spilled = true;
  mask_list.used = 0;
}

void AddMask(const char* text) {
  if (!mask_list.set_up) SetupMaskList();
  if (HasWildcards(text)) mask_list.has_wildcards = true;
  size_t len = strnlen(text, MASK_RECORD_BYTES - 1);
  // The spilled flag has to be tested as well: used is 0 after a spill, so the region would seem
  // to have room again.
  if (!mask_list.masks_spilled && mask_list.used + len + 1 <= mask_list.capacity) {
    char* dest = reinterpret_cast<char*>(FilesWorkArea() + mask_list.region_start + mask_list.used);
    std::memcpy(dest, text, len);
    dest[len] = 0;
    mask_list.used += static_cast<uint32_t>(len + 1);
  } else {
    SpillMasks();
    char record[MASK_RECORD_BYTES];
    std::memcpy(record, text, len);
    record[len] = 0;
    WriteRecord(record);
  }
  // Counted last, because SpillMasks copies as many masks as count says and the new one is not in
  // the region yet.
  mask_list.count++;
}

void RewindMasks() {
  mask_list.next_index = 0;
  mask_list.next_pos = 0;
}

int NextMask() {
  // Both positions are saved; the index stays valid if the list is spilled between two calls.
  MaskCursor c{mask_list.next_index, mask_list.next_pos};
  bool ok = ReadAt(c, mask_list.current_mask);
  mask_list.next_index = c.index;
  mask_list.next_pos = c.pos;
  return ok ? 1 : 0;
}

bool MaskAt(int index, char* out) {
  MaskCursor c;
  // Spilled records are reached directly. In memory the lengths vary, so the earlier masks are
  // read through, with out as scratch space.
  if (mask_list.masks_spilled) c.index = index;
  else
    while (c.index < index && ReadAt(c, out)) {
    }
  return ReadAt(c, out);
}

int AllMasksFound() {
  if (mask_list.has_wildcards) return 0;
  // Each call counts as one member: with three plain masks, the third call returns 1.
  mask_list.found_count++;
  return mask_list.found_count >= mask_list.count ? 1 : 0;
}

void ResetMasksFound() { mask_list.found_count = 0; }

bool ResetMemberSpellings() {
  mask_list.spelled.clear();
  plain_masks.clear();
  MaskCursor c;
  char mask[MASK_RECORD_BYTES];
  for (int index = 0; ReadAt(c, mask); index++)
    if (!HasWildcards(mask)) plain_masks.emplace(SpellingKey(mask), index);
  return !plain_masks.empty();
}

void NoteMemberSpelling(const char* member_name) {
  auto found = plain_masks.equal_range(SpellingKey(member_name, false));
  for (auto it = found.first; it != found.second; ++it) {
    size_t index = static_cast<size_t>(it->second);
    // The vector grows only as far as the highest index noted, so readers must check its size
    // first.
    if (mask_list.spelled.size() <= index) mask_list.spelled.resize(index + 1, 0);
    mask_list.spelled[index] = 1;
  }
}

int MemberMatches(int mode, const char* member_name, bool note) {
  // An exclusion wins over every mask, and an excluded member marks no mask as matched.
  if (IsExcluded(member_name)) return 0;
  size_t member_dir_len = DirPartLength(member_name);
  MaskCursor c;
  char mask[MASK_RECORD_BYTES];
  int selected = 0;
  while (ReadAt(c, mask)) {
    const int index = c.index - 1;  // of the mask just read
    const bool wild = HasWildcards(mask);
    // Once selected, the member is only looked for among the plain names, so that each of
    // them that names it counts as found (a name that finds nothing is reported).
    if (selected && wild) continue;
    // Only the names are compared here; the directories are checked separately below.
    if (!WildMatch(mask, member_name, WILD_IGNORE_DIR)) continue;
    if (static_cast<size_t>(index) < mask_list.spelled.size() && mask_list.spelled[index] &&
        !SpelledAs(mask, member_name))
      continue;
    const char* mask_dir = mask;
    size_t mask_dir_len = DirPartLength(mask);
    // Member names carry no drive, so a mask's "C:" is taken off before the directories are
    // compared. A mask with a drive alone then counts as having no directory.
    if (mask_dir_len >= 2 && mask[1] == ':') {
      mask_dir += 2;
      mask_dir_len -= 2;
    }
    if ((mode == 1 && mask_dir_len == 0) ||
        SameDirectory(member_name, member_dir_len, mask_dir, mask_dir_len) ||
        (wild && DirectoryBeginsWith(member_name, member_dir_len, mask_dir, mask_dir_len))) {
      selected = 1;
      // Without notes the first match settles the answer; with them the loop goes on to mark the
      // other masks.
      if (!note) break;
      if (mask_list.matched.size() <= static_cast<size_t>(index)) mask_list.matched.resize(index + 1);
      mask_list.matched[index] = true;
    }
  }
  return selected;
}

bool MaskWasMatched(int index) {
  // An index beyond the vector belongs to a mask that has matched nothing so far.
  return index >= 0 && static_cast<size_t>(index) < mask_list.matched.size() && mask_list.matched[index];
}
