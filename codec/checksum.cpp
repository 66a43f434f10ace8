// checksum.cpp - CRC-32 (reflected, polynomial 0xEDB88320) and the old rotate-and-add sum.
//
// Three ways to the same CRC value:
//  - Crc32Bytewise: the definition, one table step per byte;
//  - Crc32: slicing-by-16, sixteen bytes per step through sixteen derived tables
//    (compile-time constants, so the routine works before InitCrcTable has run), then
//    eight, then single bytes;
//  - Crc32Wide: folding with the carry-less multiply (PCLMULQDQ), 64 bytes per step in
//    four independent lanes, then a fold to 128 bits and a Barrett reduction to 32
//    bits; inputs shorter than 64 bytes and the tail go through Crc32. Processors
//    without the instruction use Crc32 for all of it.
// The folding constants are x^k mod P for the lane distances, bit-reflected and
// shifted as the reflected folding needs them; the unit tests check every length and
// alignment against the definition.
#include "codec/checksum.h"

#include <bit>
#include <cstring>

#include "frame/state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // SSE2 and PCLMULQDQ intrinsics
#define ZOK_CRC_CLMUL 1
#endif

uint32_t crc_table[256];

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320u;

struct SliceTables {
  uint32_t t[16][256];
};

constexpr SliceTables MakeSliceTables() {
  SliceTables s{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i;
    for (int k = 0; k < 8; k++) v = (v & 1) ? (v >> 1) ^ CRC_POLY : v >> 1;
    s.t[0][i] = v;
  }
  for (int k = 1; k < 16; k++)
    for (int i = 0; i < 256; i++) s.t[k][i] = (s.t[k - 1][i] >> 8) ^ s.t[0][s.t[k - 1][i] & 0xFF];
  return s;
}

constexpr SliceTables slice = MakeSliceTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint32_t BytewiseTail(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) crc = slice.t[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef ZOK_CRC_CLMUL
// Folds the 128-bit value x forward over 128 * n bits (constants k for that
// distance) and adds the next 16 bytes.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Requires count >= 64. Processes whole 16-byte blocks and leaves the rest to the
// caller: returns the CRC over the first (count & ~15) bytes.
__attribute__((target("pclmul,sse2"))) uint32_t ClmulBlocks(uint32_t crc, const uint8_t* p, size_t count) {
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);  // 512-bit distance
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);  // 128-bit distance
  const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124LL);              // 64 -> 32 bits
  const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL); // u', P'
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    x0 = Fold(x0, fold4, load(p));
    x1 = Fold(x1, fold4, load(p + 16));
    x2 = Fold(x2, fold4, load(p + 32));
    x3 = Fold(x3, fold4, load(p + 48));
    p += 64;
    count -= 64;
  }
  __m128i x = Fold(x0, fold1, x1);
  x = Fold(x, fold1, x2);
  x = Fold(x, fold1, x3);
  while (count >= 16) {
    x = Fold(x, fold1, load(p));
    p += 16;
    count -= 16;
  }
  // 128 -> 64 bits.
  __m128i t = _mm_clmulepi64_si128(x, fold1, 0x10);
  x = _mm_xor_si128(t, _mm_srli_si128(x, 8));
  // 64 -> 32 bits.
  t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), fold64, 0x00);
  x = _mm_xor_si128(t, _mm_srli_si128(x, 4));
  // Barrett reduction.
  t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10), mask32);
  t = _mm_clmulepi64_si128(t, barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool DetectClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
#else
bool DetectClmul() { return false; }
#endif

}  // namespace

void InitCrcTable() { std::memcpy(crc_table, slice.t[0], sizeof crc_table); }

uint32_t Crc32Bytewise(uint32_t crc, const void* buffer, size_t count) {
  return BytewiseTail(crc, static_cast<const uint8_t*>(buffer), count);
}

uint32_t Crc32(uint32_t crc, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  const auto& t = slice.t;
  while (count >= 16) {
    uint32_t a = Load32(p) ^ crc;
    uint32_t b = Load32(p + 4);
    uint32_t c = Load32(p + 8);
    uint32_t d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    count -= 16;
  }
  if (count >= 8) {
    uint32_t lo = Load32(p) ^ crc;
    uint32_t hi = Load32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  return BytewiseTail(crc, p, count);
}

bool CrcHasClmul() {
  static const bool has = DetectClmul();
  return has;
}

uint32_t Crc32Wide(uint32_t crc, const void* buffer, size_t count) {
#ifdef ZOK_CRC_CLMUL
  if (count >= 64 && CrcHasClmul()) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    size_t blocks = count & ~static_cast<size_t>(15);
    crc = ClmulBlocks(crc, p, blocks);
    return Crc32(crc, p + blocks, count - blocks);
  }
#endif
  return Crc32(crc, buffer, count);
}

uint32_t OldChecksum(uint32_t initial, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint16_t s = static_cast<uint16_t>(initial);
  for (size_t i = 0; i < count; i++) {
    s = static_cast<uint16_t>(s + p[i]);
    s = static_cast<uint16_t>((s << 1) | (s >> 15));
  }
  return s;
}

int CpuClass() {
  // The host's processor always has the 32-bit instruction set; the flags-word probe
  // of the 16-bit machines has no meaning here.
  static const int cpu_class = 3;
  return cpu_class;
}

CrcFunction SelectedCrc32() { return (setup.use_386 && CpuClass() == 3) ? Crc32Wide : Crc32; }

uint32_t Checksum(uint32_t initial, const void* buffer, size_t count, int kind) {
  if (count == 0) return initial;
  if (kind == CHECKSUM_OLD) return OldChecksum(initial, buffer, count);
  return SelectedCrc32()(initial, buffer, count);
}
