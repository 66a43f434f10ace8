// work_area_link.h - how the file services reach the program's work area (memory/).
#pragma once

#include <cstdint>

// Start of the work area; allocates it on first use when start-up has not (tests).
uint8_t* FilesWorkArea();
// Bytes obtained for the work area.
uint32_t FilesWorkAllocSize();
// Bytes usable below the lists kept at its top end (exclusions, archive names).
uint32_t FilesWorkSize();
