// solid_order.cpp - SolidOrderCompare and the chunked sort of the collected files.
#include "update/solid_order.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

static const char* ExtensionOf(const char* name) { return std::strrchr(name, '.'); }

// Byte order after folding a-z to A-Z: names found on disk keep their case here, and
// ".txt" and ".TXT" are one extension, as they were on DOS, where every name was upper case.
static int CompareFolded(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int SolidOrderCompare(const SolidSortKey& a, const SolidSortKey& b) {
  bool dir_a = (a.attr & 0x10) != 0, dir_b = (b.attr & 0x10) != 0;
  if (dir_a != dir_b) return dir_a ? -1 : 1;
  if (a.group != b.group) return a.group < b.group ? -1 : 1;
  const char* ext_a = ExtensionOf(a.name);
  const char* ext_b = ExtensionOf(b.name);
  if ((ext_a == nullptr) != (ext_b == nullptr)) return ext_a == nullptr ? -1 : 1;
  if (ext_a != nullptr) {
    // Extensions are compared whole from the dot: names here are not cut to 8.3, so
    // ".HTM" and ".HTML" are two extensions.
    int c = CompareFolded(ext_a, ext_b);
    if (c != 0) return c;
  }
  int c = CompareFolded(a.name, b.name);
  if (c != 0) return c;
  c = std::strcmp(a.name, b.name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {
struct ChunkItem {
  uint32_t index;
  std::string name;
  int attr;
  int16_t group;
};
}  // namespace

void SortSolidChunks(uint32_t* order, size_t count, const SolidSortSource& source) {
  std::vector<ChunkItem> chunk;
  chunk.reserve(std::min(count, SOLID_SORT_CHUNK));
  char name[260];
  for (size_t start = 0; start < count; start += SOLID_SORT_CHUNK) {
    size_t end = std::min(count, start + SOLID_SORT_CHUNK);
    chunk.clear();
    for (size_t i = start; i < end; i++) {
      source.name_of(order[i], name, sizeof name);
      chunk.push_back({order[i], name, source.attr_of(order[i]), source.group_of(order[i])});
    }
    std::stable_sort(chunk.begin(), chunk.end(), [](const ChunkItem& x, const ChunkItem& y) {
      return SolidOrderCompare({x.name.c_str(), x.attr, x.group}, {y.name.c_str(), y.attr, y.group}) < 0;
    });
    for (size_t i = start; i < end; i++) order[i] = chunk[i - start].index;
  }
}
