// update_list.cpp - the update list file: 93-byte records written once, read in batches
// of eight, and the action of a record rewritten in place.
#include "update/update_list.h"

#include <cstring>

#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "update/temp_files.h"

namespace {
struct UpdateListFile {
  int handle = 0;
  char name[UPDATE_TEMP_NAME_SIZE] = {};
  uint8_t batch[UPDATE_ITEM_SIZE * UPDATE_ITEMS_PER_READ] = {};
  int batch_count = 0;      // records in batch
  int batch_index = 0;      // next record of batch to return
  int64_t batch_pos = 0;    // file position of batch[0]
  int64_t next_read = 0;    // file position of the next batch
};
UpdateListFile list;
}  // namespace

void EncodeUpdateItem(const UpdateItem& item, uint8_t* out) {
  std::memset(out, 0, UPDATE_ITEM_SIZE);
  std::memcpy(out, item.item_name, UPDATE_NAME_SIZE);
  out[UPDATE_NAME_SIZE - 1] = 0;
  out[80] = item.base_len;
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
  DeleteUpdateList();
  list.handle = CreateUpdateTemp(list.name, dir);
  RegisterUpdateTemp(list.name);
  list.batch_count = list.batch_index = 0;
  list.batch_pos = list.next_read = 0;
}

void AppendUpdateItem(const UpdateItem& item) {
  uint8_t record[UPDATE_ITEM_SIZE];
  EncodeUpdateItem(item, record);
  SafeSeek(list.handle, 0, DOS_SEEK_END);
  SafeWrite(list.handle, record, sizeof record);
}

void RewindUpdateList() {
  list.batch_count = list.batch_index = 0;
  list.batch_pos = list.next_read = 0;
}

int NextUpdateItem(UpdateItem* item) {
  if (list.batch_index >= list.batch_count) {
    SafeSeek(list.handle, list.next_read, DOS_SEEK_SET);
    long n = SafeRead(list.handle, list.batch, sizeof list.batch);
    list.batch_pos = list.next_read;
    list.batch_count = static_cast<int>(n / static_cast<long>(UPDATE_ITEM_SIZE));
    list.batch_index = 0;
    list.next_read += static_cast<int64_t>(list.batch_count) * UPDATE_ITEM_SIZE;
    if (list.batch_count == 0) return 0;
  }
  DecodeUpdateItem(list.batch + list.batch_index * UPDATE_ITEM_SIZE, item);
  list.batch_index++;
  return 1;
}

void RewriteItemAction(uint8_t action) {
  if (list.batch_index == 0) return;
  int index = list.batch_index - 1;
  list.batch[index * UPDATE_ITEM_SIZE + 88] = action;
  SafeSeek(list.handle, list.batch_pos + static_cast<int64_t>(index) * UPDATE_ITEM_SIZE + 88, DOS_SEEK_SET);
  SafeWrite(list.handle, &action, 1);
}

void DeleteUpdateList() {
  if (list.handle > 0) {
    DosClose(list.handle);
    list.handle = 0;
  }
  if (list.name[0]) {
    DosDelete(list.name);
    ForgetUpdateTemp(list.name);
    list.name[0] = 0;
  }
}
