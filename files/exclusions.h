// exclusions.h - the exclusion list (-x): names that no command processes.
//
// The masks are stored zero-terminated from the top end of the work area downward.
// Each exclusion also costs 80 bytes of the memory the codecs may use (the work area
// is divided again after the list changed).
#pragma once

#include <cstdint>

struct ExclusionList {
  int count = 0;       // number of exclusion masks
  uint32_t bytes = 0;  // bytes they take at the top of the work area
};
extern ExclusionList exclusion_list;

// Empties the list.
void ClearExclusions();
// Adds one exclusion mask (at most 259 characters are kept). When the list would come
// within 64 KB of the start of the work area: ErrExit "Not enough memory", exit code 8.
// The caller divides the work area again afterwards.
void AddExclusion(const char* text);
// Lowest work-area offset the list uses (the work area's size while it is empty); the
// archive-name list grows downward from here.
uint32_t ExclusionsBottom();
// 1 when one exclusion mask matches path with WildMatch mode 2, else 0.
int IsExcluded(const char* path);
