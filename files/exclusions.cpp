// exclusions.cpp - the exclusion list at the top end of the work area.
#include "files/exclusions.h"

#include <cstring>

#include "files/wildcards.h"
#include "files/work_area_link.h"
#include "frame/err_exit.h"
#include "memory/work_area.h"

// Packs the exclusion masks against the top of the work area and tests paths against them.
// AddExclusion puts each mask directly below the previous one, and IsExcluded walks upward from
// ExclusionsBottom, so the newest mask is tried first.
ExclusionList exclusion_list;

namespace {
constexpr uint32_t EXCLUSION_FLOOR = 65536;  // the list keeps clear of the first 64 KB
constexpr size_t EXCLUSION_MAX_CHARS = 259;
}  // namespace

void ClearExclusions() {
  exclusion_list = ExclusionList{};
  memory.exclusion_count = 0;
}

uint32_t ExclusionsBottom() { return FilesWorkAllocSize() - exclusion_list.bytes; }

void AddExclusion(const char* text) {
  size_t len = std::strlen(text);
  if (len > EXCLUSION_MAX_CHARS) len = EXCLUSION_MAX_CHARS;
  uint32_t need = static_cast<uint32_t>(len + 1);
  uint32_t bottom = ExclusionsBottom();
  // Adding need to the floor, instead of subtracting it from bottom, keeps the unsigned arithmetic
  // from wrapping below zero.
  if (bottom < EXCLUSION_FLOOR + need) ErrExit(ERR_MEMORY, EXIT_MEMORY);
  // With a work area of 200,000 bytes, "*.bak" needs 6 and starts at 199,994; a following "a.txt"
  // starts at 199,988.
  uint8_t* dest = FilesWorkArea() + bottom - need;
  std::memcpy(dest, text, len);
  dest[len] = 0;
  exclusion_list.bytes += need;
  exclusion_list.count++;
  memory.exclusion_count = static_cast<uint32_t>(exclusion_list.count);
}

int IsExcluded(const char* path) {
  const uint8_t* area = FilesWorkArea();
  uint32_t top = FilesWorkAllocSize();
  for (uint32_t pos = ExclusionsBottom(); pos < top;) {
    const char* mask = reinterpret_cast<const char*>(area + pos);
    if (WildMatch(mask, path, WILD_DIR_PREFIX)) return 1;
    pos += static_cast<uint32_t>(std::strlen(mask) + 1);
  }
  return 0;
}
