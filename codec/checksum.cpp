// checksum.cpp - CRC-32 (reflected, polynomial 0xEDB88320) and the old rotate-and-add sum.
//
// Interim form: byte-wise table CRC. The fast paths come with the checksum work.
#include "codec/checksum.h"

#include "frame/state.h"

uint32_t crc_table[256];

void InitCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i;
    for (int k = 0; k < 8; k++) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    crc_table[i] = v;
  }
}

uint32_t Crc32(uint32_t crc, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < count; i++) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Wide(uint32_t crc, const void* buffer, size_t count) { return Crc32(crc, buffer, count); }

uint32_t OldChecksum(uint32_t initial, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint16_t s = static_cast<uint16_t>(initial);
  for (size_t i = 0; i < count; i++) {
    s = static_cast<uint16_t>(s + p[i]);
    s = static_cast<uint16_t>((s << 1) | (s >> 15));
  }
  return s;
}

int CpuClass() { return 3; }

uint32_t Checksum(uint32_t initial, const void* buffer, size_t count, int kind) {
  if (count == 0) return initial;
  if (kind == CHECKSUM_OLD) return OldChecksum(initial, buffer, count);
  if (setup.use_386 && CpuClass() == 3) return Crc32Wide(initial, buffer, count);
  return Crc32(initial, buffer, count);
}
