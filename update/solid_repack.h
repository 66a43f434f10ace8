// solid_repack.h - keeping a solid stream consistent when a solid archive changes:
// analysis (decoding old entries without writing them) and repacking (decoding a kept
// entry and packing it again into the new stream).
#pragma once

#include <cstdint>

// Decodes the file entries from the old archive's position up to the first block that
// starts at or after stop_pos; form 2 while repacking, 3 before appending. Leaves the old
// archive at that block and returns its position.
uint32_t AnalyzeSolid(uint32_t stop_pos, int form);
// Repacks the file entry at the old archive's position into the new archive.
void RepackFile();
// Refuses an entry that cannot be repacked (ends the run); returns when it can.
void CheckRepackable(const char* name);
// Reports a CRC mismatch of a decoded entry and ends the run with exit code 3.
[[noreturn]] void ReportCrcFailed(const char* name);
