// update_list.h - the update list: one 93-byte UpdateItem record per old block to keep or
// copy and per disk file to add or replace, in a temporary file, driving the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t UPDATE_ITEM_SIZE = 93;
constexpr size_t UPDATE_NAME_SIZE = 80;      // name bytes inside a record
constexpr size_t UPDATE_LONG_NAME_SIZE = 1024;  // longest disk name a record can stand for
constexpr int UPDATE_ITEMS_PER_READ = 8;  // the list is read 744 bytes at a time

enum UpdateAction : uint8_t {
  ACT_SKIP = 0,           // nothing (a file that could not be opened)
  ACT_ADD = 1,            // pack a disk file that is not yet in the archive
  ACT_REPLACE = 2,        // pack a disk file in place of the old entry at old_pos
  ACT_KEEP = 3,           // take over the old file entry at old_pos
  ACT_COPY_BLOCK = 0x32,  // copy the old non-file block at old_pos byte for byte
};

// A disk name of UPDATE_NAME_SIZE characters or more (the host allows long paths) is kept
// in a second temporary file; its record holds 0x01, the name's 32-bit offset there, its
// 16-bit length and the 16-bit base_len (a base directory may be longer than 255
// characters here) instead of the name.
struct UpdateItem {
  char item_name[UPDATE_LONG_NAME_SIZE] = {};  // disk name as collected, zero-terminated
  uint16_t base_len = 0;    // leading characters of item_name that -ep1 removes
  uint8_t item_attr = 0;    // DOS attributes
  uint32_t item_time = 0;   // DOS date-time
  uint8_t item_action = ACT_SKIP;
  uint32_t old_pos = 0;     // old-archive position of the block; 0 for a new file
};

// The record's byte layout: name 0..79, base_len 80, attr 81, unused 82..83, time 84..87,
// action 88, old_pos 89..92 (little-endian). Names that do not fit go through the list's
// long-name file (AppendUpdateItem, NextUpdateItem); these two handle short names only.
void EncodeUpdateItem(const UpdateItem& item, uint8_t* out);
void DecodeUpdateItem(const uint8_t* in, UpdateItem* item);

// Creates the list file "$ZOK$_XXXXXX" in dir (a DOS path ending in '\' or ':', or "" for
// the current directory); the name is registered for clean-up. Fatal on failure.
void CreateUpdateList(const char* dir);
// Appends one record ("Write error" 5 on failure).
void AppendUpdateItem(const UpdateItem& item);
// Restarts reading at the first record.
void RewindUpdateList();
// Reads the next record: 1 when one was read, 0 at the end.
int NextUpdateItem(UpdateItem* item);
// Reads the record `ahead` places after the one last returned by NextUpdateItem (0: that
// one again) without moving the list's cursor: 1 when there is one, 0 past the end.
int PeekUpdateItem(int ahead, UpdateItem* item);
// Rewrites the action of the record last returned by NextUpdateItem.
void RewriteItemAction(uint8_t action);
// Closes and deletes the list file (nothing when none is open).
void DeleteUpdateList();
