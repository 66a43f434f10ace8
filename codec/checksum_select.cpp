// checksum_select.cpp - Checksum: the CRC routine chosen by the settings (kept apart from
// the routines themselves, which the self-extractor module links without the settings).
#include "codec/checksum.h"

#include "frame/state.h"

CrcFunction SelectedCrc32() { return (setup.use_386 && CpuClass() == 3) ? Crc32Wide : Crc32; }

uint32_t Checksum(uint32_t initial, const void* buffer, size_t count, int kind) {
  if (count == 0) return initial;
  if (kind == CHECKSUM_OLD) return OldChecksum(initial, buffer, count);
  return SelectedCrc32()(initial, buffer, count);
}
