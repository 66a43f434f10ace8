// info_panes.h - the information panes beside the panels and the grouped numbers.
#pragma once

#include <cstdint>

// Prints value with thousands separators in the %#h pair at the cursor ("1,234,567").
void PrintGrouped(uint64_t value);
// The directory panel's right half (columns 42..79): the program, memory and settings.
// Ends with the full screen selected.
void DrawDirectoryInfo();
