// collection_link.cpp - the adding command's view of the collected entries of the file
// collection. A consumed entry (matched against an old entry) has its first byte set to 0.
#include "update/collection_link.h"

#include "files/collect_files.h"

void CollectForUpdate() { CollectFiles(); }
uint32_t CollectedCount() { return collect.entry_count; }
int64_t CollectedTotalSize() { return static_cast<int64_t>(collect.total_size); }

bool CollectedDiskName(uint32_t index, char* out, size_t out_size) {
  return EntryPath(CollectedEntry(index), out, out_size) < out_size;
}
void CollectedFileName(uint32_t index, char* out, size_t out_size) { EntryName(CollectedEntry(index), out, out_size); }
int CollectedBaseLen(uint32_t index) { return DirRecordPrefix(EntryDir(CollectedEntry(index))); }
int CollectedAttr(uint32_t index) { return EntryAttr(CollectedEntry(index)); }
uint32_t CollectedTime(uint32_t index) { return EntryTime(CollectedEntry(index)); }
int16_t CollectedGroup(uint32_t index) { return static_cast<int16_t>(EntryGroup(CollectedEntry(index))); }
bool CollectedConsumed(uint32_t index) { return CollectedEntry(index)[0] == 0; }
void ConsumeCollected(uint32_t index) { CollectedEntry(index)[0] = 0; }
