// checksum.h - CRC-32 and the old 16-bit checksum, with a running value between calls.
//
// CRC-32 values start at 0xFFFFFFFF and are complemented by the caller at the end;
// header checks keep the low 16 bits. Every routine here is a pure function of its
// arguments (the running value, the bytes): the buffers are only read, any length and
// any alignment is accepted, and the result never depends on which routine ran.
#pragma once

#include <cstddef>
#include <cstdint>

enum ChecksumKind : int { CHECKSUM_OLD = 1, CHECKSUM_CRC32 = 2 };

// The standard reflected CRC-32 table (polynomial 0xEDB88320), filled by InitCrcTable.
// The cipher key set-up reads it too.
extern uint32_t crc_table[256];

// Fills crc_table. Idempotent; the CRC routines themselves do not depend on it.
void InitCrcTable();

// Continues `initial` over count bytes of buffer with the given algorithm.
// A count of 0 returns initial unchanged, whatever the kind. CHECKSUM_OLD gives
// OldChecksum; otherwise Crc32Wide when setup.use_386 is on and CpuClass() is 3,
// else Crc32.
uint32_t Checksum(uint32_t initial, const void* buffer, size_t count, int kind);

// The portable CRC-32 update: crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8) for each
// byte in order, computed sixteen bytes per step. No inversion inside.
uint32_t Crc32(uint32_t initial, const void* buffer, size_t count);

// The wide CRC-32 update: the same function as Crc32, using the processor's
// carry-less multiply (PCLMULQDQ) when it has one, else as Crc32.
uint32_t Crc32Wide(uint32_t initial, const void* buffer, size_t count);

// The byte-at-a-time definition itself; the reference the fast routines must equal.
uint32_t Crc32Bytewise(uint32_t initial, const void* buffer, size_t count);

// 16-bit rotate-and-add sum of the old archive layout: s = low 16 bits of initial;
// per byte s = rotl16(s + b, 1). High 16 bits of the result are 0.
uint32_t OldChecksum(uint32_t initial, const void* buffer, size_t count);

// The CRC routine Checksum uses for CHECKSUM_CRC32 under the current settings:
// Crc32Wide when setup.use_386 is on and CpuClass() is 3, else Crc32.
using CrcFunction = uint32_t (*)(uint32_t initial, const void* buffer, size_t count);
CrcFunction SelectedCrc32();

// Processor class: 1 (8086), 2 (80286), 3 (80386 or later). Always 3 on this host;
// computed once and cached.
int CpuClass();

// Whether Crc32Wide uses the carry-less multiply on this processor (for benchmarks
// and tests; decided once at first use).
bool CrcHasClmul();
