// solid_order.cpp - ZOKFILES.LST: reading the solid order patterns, and SolidGroup.
#include "files/solid_order.h"

#include <cstring>
#include <string>

#include "files/safe_io.h"
#include "files/wildcards.h"
#include "frame/command_line.h"

// Loading packs the words of the list end to end in one buffer, and SolidGroup walks that buffer
// from its start, so a pattern's group is its place in the list; before a load every name gets
// SOLID_GROUP_NONE.
SolidOrder solid_order;

namespace {

constexpr size_t WORD_MAX_CHARS = 79;

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

}  // namespace

bool LoadSolidOrderFrom(const char* path) {
  solid_order = SolidOrder{};
  int h = DosOpen(path, DOS_READ | DOS_DENY_WRITE);
  if (h < 0) return false;
  char word[WORD_MAX_CHARS + 1];
  while (ReadListWord(h, word)) {
    if (word[0] == ';') continue;
    // Tested before storing: a 79-character word starting at byte 1839 takes 80 bytes with its
    // zero, which the 80 spare bytes of patterns absorb.
    if (solid_order.bytes >= SOLID_PATTERN_BYTES) continue;
    if (EqualsIgnoringCase(word, "$default")) {
      solid_order.default_index = solid_order.count;
      // The empty string still takes an index, so later patterns keep their numbers and SolidGroup
      // can step over it.
      word[0] = 0;
    }
    size_t len = std::strlen(word);
    std::memcpy(solid_order.patterns + solid_order.bytes, word, len + 1);
    solid_order.bytes += len + 1;
    solid_order.count++;
  }
  DosClose(h);
  return true;
}

void LoadSolidOrder() {
  // The user's own list, else one shipped with the program.
  std::string path = DosConfigDir() + "ZOKFILES.LST";
  if (!LoadSolidOrderFrom(path.c_str())) LoadSolidOrderFrom(DosShippedFile("ZOKFILES.LST").c_str());
}

int SolidGroup(const char* name) {
  const char* p = solid_order.patterns;
  for (int i = 0; i < solid_order.count; i++) {
    if (*p && WildMatch(p, name, WILD_IGNORE_DIR)) return i;
    p += std::strlen(p) + 1;
  }
  return solid_order.default_index;
}
