// solid_order.h - the order in which files enter a solid stream: directories first, then
// by solid group, by extension and by name; sorted in chunks of 2826 entries.
#pragma once

#include <cstddef>
#include <cstdint>

struct SolidSortKey {
  const char* name;  // the entry's file name (no directory), zero-terminated
  int attr;          // DOS attributes
  int16_t group;     // solid group index
};

// Negative when a comes first, positive when b does, 0 when equal.
int SolidOrderCompare(const SolidSortKey& a, const SolidSortKey& b);

constexpr size_t SOLID_SORT_CHUNK = 2826;

// What the sort needs of one entry; name_of writes the entry's file name into name.
struct SolidSortSource {
  void (*name_of)(uint32_t index, char* name, size_t name_size);
  int (*attr_of)(uint32_t index);
  int16_t (*group_of)(uint32_t index);
};

// Sorts order[0..count) (indices of entries) chunk by chunk: each run of SOLID_SORT_CHUNK
// positions is sorted among itself; entries never move between chunks. Only one chunk's
// names are held in memory at a time.
void SortSolidChunks(uint32_t* order, size_t count, const SolidSortSource& source);
