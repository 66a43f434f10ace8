// update_list.cpp - the update list file: 93-byte records written once (64 at a time),
// read in batches of eight, and the action of a record rewritten in place.
#include "update/update_list.h"

#include <cstdio>
#include <cstring>

#include "format/blocks.h"

#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "update/temp_files.h"

namespace {
constexpr uint8_t LONG_NAME_MARK = 0x01;

// The last record returned lies at batch_pos + (batch_index - 1) * 93: with batch_pos 744 and
// batch_index 3 that is 930. PeekUpdateItem and RewriteItemAction both rely on this.
struct UpdateListFile {
  int handle = 0;
  char name[UPDATE_TEMP_NAME_SIZE] = {};
  int names_handle = 0;  // long names, created when the first one comes
  char names_name[UPDATE_TEMP_NAME_SIZE] = {};
  char dir[UPDATE_TEMP_NAME_SIZE] = {};
  uint8_t batch[UPDATE_ITEM_SIZE * UPDATE_ITEMS_PER_READ] = {};
  int batch_count = 0;      // records in batch
  int batch_index = 0;      // next record of batch to return
  int64_t batch_pos = 0;    // file position of batch[0]
  int64_t next_read = 0;    // file position of the next batch
  // Records appended but not yet written: the list is written in one go per 64 records
  // (a system call per 93-byte record was a good part of adding thousands of small files).
  uint8_t appended[UPDATE_ITEM_SIZE * 64] = {};
  size_t appended_bytes = 0;
};
UpdateListFile list;

// Writes the records appended so far ("Write error" 5 on failure).
void WriteAppended() {
  if (list.appended_bytes == 0) return;
  size_t bytes = list.appended_bytes;
  list.appended_bytes = 0;
  // Reads and action rewrites move the position of this same handle, so appending must seek to the
  // end first.
  SafeSeek(list.handle, 0, DOS_SEEK_END);
  SafeWrite(list.handle, list.appended, bytes);
}
}  // namespace

void EncodeUpdateItem(const UpdateItem& item, uint8_t* out) {
  std::memset(out, 0, UPDATE_ITEM_SIZE);
  // Copies at most 79 bytes, so byte 79 stays 0 and ends the name.
  std::memcpy(out, item.item_name, UPDATE_NAME_SIZE - 1);
  // A base_len of 300 becomes 255 here; for a long name AppendUpdateItem stores the full value in
  // bytes 7 and 8.
  out[80] = static_cast<uint8_t>(item.base_len < 255 ? item.base_len : 255);  // long names: see below
  out[81] = item.item_attr;
  for (int i = 0; i < 4; i++) out[84 + i] = static_cast<uint8_t>(item.item_time >> (8 * i));
  out[88] = item.item_action;
  for (int i = 0; i < 4; i++) out[89 + i] = static_cast<uint8_t>(item.old_pos >> (8 * i));
}

void DecodeUpdateItem(const uint8_t* in, UpdateItem* item) {
  std::memcpy(item->item_name, in, UPDATE_NAME_SIZE);
  item->item_name[UPDATE_NAME_SIZE - 1] = 0;
  item->base_len = in[80];
  item->item_attr = in[81];
  item->item_time = 0;
  item->old_pos = 0;
  for (int i = 0; i < 4; i++) {
    item->item_time |= static_cast<uint32_t>(in[84 + i]) << (8 * i);
    item->old_pos |= static_cast<uint32_t>(in[89 + i]) << (8 * i);
  }
  item->item_action = in[88];
}

void CreateUpdateList(const char* dir) {
  // Drops a previous list first, as its handles and names would be overwritten below.
  DeleteUpdateList();
  std::snprintf(list.dir, sizeof list.dir, "%s", dir);
  RegisterUpdateHandle(&list.handle);
  RegisterUpdateHandle(&list.names_handle);
  list.handle = CreateUpdateTemp(list.name, dir);
  RegisterUpdateTemp(list.name);
  list.batch_count = list.batch_index = 0;
  list.batch_pos = list.next_read = 0;
  list.appended_bytes = 0;
}

void AppendUpdateItem(const UpdateItem& item) {
  uint8_t record[UPDATE_ITEM_SIZE];
  EncodeUpdateItem(item, record);
  size_t length = std::strlen(item.item_name);
  if (length >= UPDATE_NAME_SIZE) {
    // The second file is created only when a long name comes, so a run with short names has just
    // one temporary file.
    if (list.names_handle <= 0) {
      list.names_handle = CreateUpdateTemp(list.names_name, list.dir);
      RegisterUpdateTemp(list.names_name);
    }
    // The end position before the write is the name's offset. The name is stored without a
    // terminator, so the record must carry its length.
    uint32_t offset = static_cast<uint32_t>(SafeSeek(list.names_handle, 0, DOS_SEEK_END));
    SafeWrite(list.names_handle, item.item_name, length);
    // Clears the cut-off name that EncodeUpdateItem put there; attributes, time, action and
    // old_pos from byte 80 on stay valid.
    std::memset(record, 0, UPDATE_NAME_SIZE);
    record[0] = LONG_NAME_MARK;
    for (int i = 0; i < 4; i++) record[1 + i] = static_cast<uint8_t>(offset >> (8 * i));
    record[5] = static_cast<uint8_t>(length);
    record[6] = static_cast<uint8_t>(length >> 8);
    record[7] = static_cast<uint8_t>(item.base_len);
    record[8] = static_cast<uint8_t>(item.base_len >> 8);
  }
  // The buffer holds 64 records, 5952 bytes, so the 65th append writes the first 64 out.
  if (list.appended_bytes + sizeof record > sizeof list.appended) WriteAppended();
  std::memcpy(list.appended + list.appended_bytes, record, sizeof record);
  list.appended_bytes += sizeof record;
}

void RewindUpdateList() {
  WriteAppended();
  list.batch_count = list.batch_index = 0;
  list.batch_pos = list.next_read = 0;
}

// Decodes a record, with its name from the long-name file when it is kept there.
static void DecodeListRecord(const uint8_t* record, UpdateItem* item) {
  // Decodes the fixed fields first; for a marked record the name and base_len are then replaced by
  // the real ones.
  DecodeUpdateItem(record, item);
  if (record[0] == LONG_NAME_MARK && list.names_handle > 0) {
    uint32_t offset = GetLe32(record + 1);
    size_t length = GetLe16(record + 5);
    // Leaves room for the terminator: at most 1023 characters are read.
    if (length >= sizeof item->item_name) length = sizeof item->item_name - 1;
    SafeSeek(list.names_handle, offset, DOS_SEEK_SET);
    if (SafeRead(list.names_handle, item->item_name, length) != static_cast<long>(length)) ErrExit(ERR_READ, EXIT_FATAL);
    item->item_name[length] = 0;
    item->base_len = GetLe16(record + 7);
  }
}

int NextUpdateItem(UpdateItem* item) {
  // Buffered records must be in the file before it is read. The cursor is kept in batch_pos and
  // next_read, not in the handle, so this write does not disturb it.
  WriteAppended();
  if (list.batch_index >= list.batch_count) {
    SafeSeek(list.handle, list.next_read, DOS_SEEK_SET);
    long n = SafeRead(list.handle, list.batch, sizeof list.batch);
    list.batch_pos = list.next_read;
    // Only whole records count. A list of 20 records is read as 8, 8 and 4, and the next read
    // gives 0, the end.
    list.batch_count = static_cast<int>(n / static_cast<long>(UPDATE_ITEM_SIZE));
    list.batch_index = 0;
    list.next_read += static_cast<int64_t>(list.batch_count) * UPDATE_ITEM_SIZE;
    if (list.batch_count == 0) return 0;
  }
  DecodeListRecord(list.batch + list.batch_index * UPDATE_ITEM_SIZE, item);
  list.batch_index++;
  return 1;
}

int PeekUpdateItem(int ahead, UpdateItem* item) {
  WriteAppended();
  // Reads from the file instead of the batch, so the look-ahead may cross a batch boundary. With
  // batch_pos 744, batch_index 3 and ahead 2 the position is 744 + 4 * 93 = 1116. Before the first
  // NextUpdateItem, ahead 0 gives -93 and so no record, while ahead 1 gives the first.
  int64_t pos = list.batch_pos + static_cast<int64_t>(list.batch_index - 1 + ahead) * UPDATE_ITEM_SIZE;
  if (pos < 0) return 0;
  uint8_t record[UPDATE_ITEM_SIZE];
  SafeSeek(list.handle, pos, DOS_SEEK_SET);
  if (SafeRead(list.handle, record, sizeof record) != static_cast<long>(sizeof record)) return 0;
  DecodeListRecord(record, item);
  return 1;
}

void RewriteItemAction(uint8_t action) {
  WriteAppended();
  // Index 0 means that no record of this batch was returned: nothing has been read yet, or the end
  // was reached.
  if (list.batch_index == 0) return;
  int index = list.batch_index - 1;
  // Changes the copy in memory as well as the file, so the two agree. Only the action byte is
  // written: for batch_pos 744 and index 2 it lies at 744 + 186 + 88 = 1018.
  list.batch[index * UPDATE_ITEM_SIZE + 88] = action;
  SafeSeek(list.handle, list.batch_pos + static_cast<int64_t>(index) * UPDATE_ITEM_SIZE + 88, DOS_SEEK_SET);
  SafeWrite(list.handle, &action, 1);
}

// Closes before deleting, then takes the name out of the clean-up registry so its slot is free for
// the next list. The cleared handle and name make a repeated call do nothing.
static void DeleteListFile(int* handle, char* name) {
  if (*handle > 0) DosClose(*handle);
  *handle = 0;
  if (name[0]) {
    DosDelete(name);
    ForgetUpdateTemp(name);
    name[0] = 0;
  }
}

void DeleteUpdateList() {
  // Records not yet written are dropped, as their file is about to go and they must not reach the
  // next list.
  list.appended_bytes = 0;
  DeleteListFile(&list.handle, list.name);
  DeleteListFile(&list.names_handle, list.names_name);
}
