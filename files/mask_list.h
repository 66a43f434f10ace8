// mask_list.h - the list of file masks of a command, and the member selection by it.
//
// The masks are stored one after another, zero-terminated, in a region of the work area
// chosen by the command (A, F, M, U: 0x30000; D: 0x640A0; others: 0x20000 in the shell,
// 0x12020 on the command line), up to 256 bytes below the lists at the work area's top.
// A mask that does not fit moves the whole list to a spill file ("$ZOK$_" temporary in
// work_dir) of fixed-size records; from then on masks are appended to and read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t MASK_RECORD_BYTES = 260;  // spill record; masks keep up to 259 characters

struct MaskList {
  uint32_t region_start = 0;  // work-area offset of the stored masks
  uint32_t capacity = 0;      // bytes available there
  uint32_t used = 0;          // bytes used there
  int count = 0;              // masks added (in memory or spilled)
  int next_index = 0;         // iteration: index of the next mask
  uint32_t next_pos = 0;      // iteration: its offset in the region
  bool masks_spilled = false;
  bool has_wildcards = false;  // some mask contains '*' or '?'
  bool set_up = false;
  int found_count = 0;         // members handled, for AllMasksFound
  std::vector<bool> matched;   // by mask index: MemberMatches found a member for it
  char current_mask[MASK_RECORD_BYTES] = {};  // the mask NextMask returned
  char spill_name[260] = {};   // the spill file (its handle: cmd_files.mask_spill_handle)
  std::vector<uint8_t> spelled;  // by mask index: the archive read holds a member of exactly that spelling
};
extern MaskList mask_list;

// Chooses the region for frame.command and frame.shell_mode, and empties the list
// (closing and deleting a spill file).
void SetupMaskList();
// Appends a mask (at most 259 characters are kept). Sets has_wildcards when the text
// has '*' or '?'. Spills the list when it does not fit; a spill file that cannot be
// created ends the command through the checked create.
void AddMask(const char* text);
// Restarts the iteration at the first mask.
void RewindMasks();
// 1 with the next mask in mask_list.current_mask; 0 at the end (current_mask emptied).
int NextMask();
// Empties the list; closes and deletes the spill file.
void ClearMasks();
// Moves the list to the spill file (no effect when it is there already). Used when a
// mask does not fit and to free the work area for the large-window decoder.
void SpillMasks();
// 0 while some mask has wildcards. Otherwise counts one more handled member and
// returns 1 once as many members were handled as there are masks.
int AllMasksFound();
// Restarts the count of AllMasksFound (for the next archive of a command).
void ResetMasksFound();
// 1 when the archive member member_name (as stored: '\' separators, no drive) is
// selected by one of the masks and not excluded. Mode 1 (listing): a mask without a
// directory matches in every directory; mode 0 (extraction): a plain mask matches in
// its own directory only, a wildcard mask also in every directory below it. With note
// false the masks that select it are not noted for MaskWasMatched (a look ahead).
int MemberMatches(int mode, const char* member_name, bool note = true);

// Names keep their case, so an archive may hold both "a.txt" and "A.TXT". A mask
// without wildcards that some member of the archive being read carries in exactly its
// spelling selects only the members of that spelling; otherwise it matches without
// regard to case. ResetMemberSpellings forgets the previous archive (false when no mask
// is plain, so that nothing need be noted); NoteMemberSpelling is called for every
// member name of the archive before its members are selected.
bool ResetMemberSpellings();
void NoteMemberSpelling(const char* member_name);
// Whether MemberMatches has selected a member by the mask with the given index since
// the list was set up (every mask that selects a member is noted, not only the first).
bool MaskWasMatched(int index);

// Reads the mask with the given index into out (MASK_RECORD_BYTES); false past the end.
// Does not move the iteration of NextMask. Mask lists are short, so this walks the
// stored masks from the start.
bool MaskAt(int index, char* out);
