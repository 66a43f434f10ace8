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
//    without the instruction use Crc32 for all of it. Where the processor has the
//    512-bit form (VPCLMULQDQ with AVX-512), long inputs fold 256 bytes per step in
//    sixteen lanes first and join the 128-bit path for the rest.
// The folding constants are x^k mod P for the lane distances, bit-reflected and
// shifted as the reflected folding needs them; the unit tests check every length and
// alignment against the definition.
#include "codec/checksum.h"

#include <bit>
#include <cstring>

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
// Folding constants for each lane distance: the high and low 64-bit halves of a 128-bit
// constant.
struct FoldPair {
  long long hi, lo;
};
constexpr FoldPair K128 = {0x0ccaa009eLL, 0x1751997d0LL};
constexpr FoldPair K256 = {0x15a546366LL, 0x0f1da05aaLL};
constexpr FoldPair K384 = {0x174359406LL, 0x03db1ecdcLL};
constexpr FoldPair K512 = {0x1c6e41596LL, 0x154442bd4LL};
constexpr FoldPair K2048 = {0x1322d1430LL, 0x11542778aLL};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold128Constant(FoldPair k) {
  return _mm_set_epi64x(k.hi, k.lo);
}

// Folds the 128-bit value x forward over 128 * n bits (constants k for that
// distance) and adds the next 16 bytes.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds the remaining whole 16-byte blocks into x (which stands for everything before p)
// and reduces the result to the 32-bit CRC.
__attribute__((target("pclmul,sse2"))) inline uint32_t FinishBlocks(__m128i x, const uint8_t* p, size_t count) {
  const __m128i fold1 = Fold128Constant(K128);
  const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124LL);              // 64 -> 32 bits
  const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL); // u', P'
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  while (count >= 16) {
    x = Fold(x, fold1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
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

// Requires count >= 64. Processes whole 16-byte blocks and leaves the rest to the
// caller: returns the CRC over the first (count & ~15) bytes.
__attribute__((target("pclmul,sse2"))) uint32_t ClmulBlocks(uint32_t crc, const uint8_t* p, size_t count) {
  const __m128i fold4 = Fold128Constant(K512);
  const __m128i fold1 = Fold128Constant(K128);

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
  return FinishBlocks(x, p, count);
}

#define ZOK_WIDE_TARGET "avx512f,avx512vl,vpclmulqdq,pclmul,sse2"

// The 512-bit form of Fold: each of the four 128-bit lanes of x moves forward by the
// distance of k (the same pair of constants in every lane) and takes the next 64 bytes.
// (Always inlined into its one caller, so the wide-register return never crosses a call.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target(ZOK_WIDE_TARGET), always_inline)) inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// The constant k in each of the four 128-bit lanes.
__attribute__((target(ZOK_WIDE_TARGET), always_inline)) inline __m512i InEveryLane(FoldPair k) {
  return _mm512_set_epi64(k.hi, k.lo, k.hi, k.lo, k.hi, k.lo, k.hi, k.lo);
}
#pragma GCC diagnostic pop

// Requires count >= 256. Like ClmulBlocks, 256 bytes per step in four 512-bit registers
// (sixteen lanes of 128 bits) while at least 256 bytes remain.
__attribute__((target(ZOK_WIDE_TARGET))) uint32_t Clmul512Blocks(uint32_t crc, const uint8_t* p, size_t count) {
  const __m512i fold2048 = InEveryLane(K2048);
  const __m512i fold512 = InEveryLane(K512);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
  __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  count -= 256;
  while (count >= 256) {
    x0 = Fold512(x0, fold2048, _mm512_loadu_si512(p));
    x1 = Fold512(x1, fold2048, _mm512_loadu_si512(p + 64));
    x2 = Fold512(x2, fold2048, _mm512_loadu_si512(p + 128));
    x3 = Fold512(x3, fold2048, _mm512_loadu_si512(p + 192));
    p += 256;
    count -= 256;
  }
  __m512i x = Fold512(x0, fold512, x1);
  x = Fold512(x, fold512, x2);
  x = Fold512(x, fold512, x3);
  // The four lanes are 16 bytes apart: move the first three forward onto the last.
  const __m128i fold384 = Fold128Constant(K384);
  const __m128i fold256 = Fold128Constant(K256);
  const __m128i fold128 = Fold128Constant(K128);
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, x);
  auto lane = [&lanes](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
  __m128i r = Fold(lane(0), fold384, lane(3));
  r = Fold(lane(1), fold256, r);
  r = Fold(lane(2), fold128, r);
  return FinishBlocks(r, p, count);
}

bool DetectClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

bool DetectClmul512() {
  __builtin_cpu_init();
  return DetectClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}

// Long inputs only: below this the wide registers' start-up costs more than they save.
constexpr size_t WIDE_MIN_BYTES = 1024;
#else
bool DetectClmul() { return false; }
bool DetectClmul512() { return false; }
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
    static const bool wide = DetectClmul512();
    crc = (wide && blocks >= WIDE_MIN_BYTES) ? Clmul512Blocks(crc, p, blocks) : ClmulBlocks(crc, p, blocks);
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
