// collection_link.h - the collected files as the adding command sees them: count, disk
// name, base length for -ep1, attributes, time, solid group and the consumed mark.
#pragma once

#include <cstddef>
#include <cstdint>

// Collects the files of the command's masks (CollectFiles).
void CollectForUpdate();
uint32_t CollectedCount();
// Bytes of the collected files (for the progress display), saturated to 31 bits.
int64_t CollectedTotalSize();
// The disk name (directory path + file name) into out; false when it does not fit.
bool CollectedDiskName(uint32_t index, char* out, size_t out_size);
// The name without directory into out (cut to out_size - 1).
void CollectedFileName(uint32_t index, char* out, size_t out_size);
int CollectedBaseLen(uint32_t index);
int CollectedAttr(uint32_t index);
uint32_t CollectedTime(uint32_t index);
int16_t CollectedGroup(uint32_t index);
bool CollectedConsumed(uint32_t index);
void ConsumeCollected(uint32_t index);
