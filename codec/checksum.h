// checksum.h - CRC-32 and the old 16-bit checksum, with a running value between calls.
//
// CRC-32 values start at 0xFFFFFFFF and are complemented by the caller at the end;
// header checks keep the low 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

enum ChecksumKind : int { CHECKSUM_OLD = 1, CHECKSUM_CRC32 = 2 };

extern uint32_t crc_table[256];

void InitCrcTable();
// Continues `initial` over count bytes of buffer with the given algorithm.
// A count of 0 returns initial unchanged.
uint32_t Checksum(uint32_t initial, const void* buffer, size_t count, int kind);
uint32_t Crc32(uint32_t initial, const void* buffer, size_t count);
uint32_t Crc32Wide(uint32_t initial, const void* buffer, size_t count);
uint32_t OldChecksum(uint32_t initial, const void* buffer, size_t count);
int CpuClass();
