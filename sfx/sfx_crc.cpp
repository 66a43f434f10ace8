// sfx_crc.cpp - the CRC-32 of the self-extractor module: the same function as the
// archiver's (reflected, polynomial 0xEDB88320, no inversion inside), in its smallest
// form: one table made at start and one table step per byte.
#include "codec/checksum.h"

uint32_t crc_table[256];

void InitCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[i] = c;
  }
}

uint32_t Crc32(uint32_t crc, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < count; i++) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
