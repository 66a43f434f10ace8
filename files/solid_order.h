// solid_order.h - the solid order patterns of ZOKFILES.LST and the group of a name.
//
// ZOKFILES.LST (in the program's directory) lists name patterns, one word each, in the
// order in which a solid archive should hold the files; ";" starts a comment word.
// A file's group is the index of the first pattern it matches, "$default" standing for
// the files that match none.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SOLID_PATTERN_BYTES = 1840;
constexpr int SOLID_GROUP_NONE = 32767;

struct SolidOrder {
  char patterns[SOLID_PATTERN_BYTES + 80] = {};  // zero-terminated patterns, in file order
  size_t bytes = 0;                             // bytes used
  int count = 0;                                // patterns stored
  int default_index = SOLID_GROUP_NONE;         // index of "$default" (stored empty)
};
extern SolidOrder solid_order;

// Reads the patterns from ZOKFILES.LST in the program's directory; a file that cannot
// be opened leaves the list empty. A read error ends the command ("Read error", 2).
void LoadSolidOrder();
// Reads the patterns from the given file (the same rules); false when it cannot be opened.
bool LoadSolidOrderFrom(const char* path);
// The index of the first pattern that matches name (WildMatch mode 0); otherwise the
// index of "$default", or SOLID_GROUP_NONE without it.
int SolidGroup(const char* name);
