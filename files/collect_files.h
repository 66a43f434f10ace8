// collect_files.h - the collection of the files to add: entries and their directory table.
//
// CollectFiles scans the directories the masks name (recursing with -r, -r0), applies
// the attribute filters (-e<letters>, -ao), -ed, the exclusions and the rule that a path
// an earlier mask covered is not collected twice, and records one 23-byte entry per file
// or directory in the work area:
//
//   offset 0  12 bytes  entry_name   the name; zero-terminated when shorter than 12
//   offset 12  4 bytes  entry_dir    work-area offset of the entry's directory record
//   offset 16  1 byte   entry_attr   DOS attributes
//   offset 17  4 bytes  entry_time   DOS date and time
//   offset 21  2 bytes  entry_group  solid group (SolidGroup)
//
// The entries grow upward from offset 32,768; the directory table grows downward from
// min(work size, 192,512). In a work area larger than 640 KB (more than DOS could give)
// the entries begin above the mask list and the table grows down from the end of the
// work area, so the limit grows with the memory: each file takes 23 bytes, plus 4 + its
// length for a name longer than 12 characters; each directory 2 + its path (4 + from
// 255 characters on). The default memory holds well over 100,000 files and directories. A directory record is a length byte, the length of the mask's
// own directory prefix (for -ep1) and the path bytes, which end with '\' unless empty;
// a path of 255 bytes or more has 255 as its length byte followed by a 16-bit length.
// A name longer than 12 bytes (the host allows them) is kept in the directory table too:
// its entry_name holds 0x01 and the record's 32-bit offset. Use the accessors below.
//
// "Too many files and directories" (exit code 8) ends the command when the entries
// would come within 200 bytes of the directory table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ENTRY_ARRAY_START = 32768;
constexpr uint32_t COLLECT_AREA_TOP = 192512;
constexpr uint32_t ENTRY_BYTES = 23;
constexpr uint32_t COLLECT_MARGIN = 200;
constexpr uint32_t DOS_MEMORY_BYTES = 655360;  // beyond this the collection area grows

struct CollectState {
  uint32_t entry_count = 0;
  uint32_t entry_start = ENTRY_ARRAY_START;  // work-area offset of the first entry
  uint32_t dir_top = 0;         // work-area offset the directory table grows down from
  uint32_t dir_bottom = 0;      // lowest offset it uses
  uint64_t total_size = 0;      // bytes of the files collected
  // The archive renamed aside while collecting, and the exact host name it goes back to.
  // INTERIM until frame/state.h has cmd_files.moved_archive.
  char moved_archive[300] = {};
  char moved_from[4096] = {};
};
extern CollectState collect;

// Builds the entries for the add command from the mask list (which it clears at the
// end). The archive frame.archive_name is renamed aside meanwhile and given back its
// name afterwards, also when the command ends early (Shutdown calls RestoreMovedArchive).
void CollectFiles();
// Gives the archive renamed aside its name back; nothing when none is aside.
void RestoreMovedArchive();

// The entry with the given index (0 .. entry_count-1): ENTRY_BYTES in the work area.
uint8_t* CollectedEntry(uint32_t index);
// Its fields. EntryName writes the name (zero-terminated, cut to out_size - 1).
void EntryName(const uint8_t* entry, char* out, size_t out_size);
uint32_t EntryDir(const uint8_t* entry);
uint8_t EntryAttr(const uint8_t* entry);
uint32_t EntryTime(const uint8_t* entry);
uint16_t EntryGroup(const uint8_t* entry);
// The directory record's path (ending with '\' unless empty) into out; returns its
// full length (the copy is cut to out_size - 1). And the mask prefix length.
size_t DirRecordPath(uint32_t dir, char* out, size_t out_size);
int DirRecordPrefix(uint32_t dir);
// Directory path + name of an entry into out; returns the full length.
size_t EntryPath(const uint8_t* entry, char* out, size_t out_size);
