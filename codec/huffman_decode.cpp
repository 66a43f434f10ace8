// huffman_decode.cpp - builds method 2.0 decoding tables and runs the limit search.
#include "codec/huffman_decode.h"

#include <cstring>

static inline uint32_t PositionSymbol(const HuffDecodeTable& t, int k, uint32_t b) {
  uint32_t pos = t.first_pos[k] + ((b - t.length_limit[k - 1]) >> (16 - k));
  return pos < t.symbol_count ? t.sorted_symbols[pos] : 0;
}

uint32_t HuffSearch(const HuffDecodeTable& t, uint32_t bits) {
  uint32_t b = bits & 0xFFFE;
  // The limits grow with k, so the first k that holds b is the binary search's answer.
  int lo = 1, hi = 15;  // answer in [lo, hi]; 15 when no k in 1..14 holds b
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (b < t.length_limit[mid]) hi = mid; else lo = mid + 1;
  }
  return PositionSymbol(t, lo, b) | static_cast<uint32_t>(lo) << 16;
}

void BuildDecodeTable(HuffDecodeTable& t, const uint8_t* lengths, int count) {
  uint32_t length_count[16] = {};
  for (int i = 0; i < count; i++) length_count[lengths[i] & 15]++;
  length_count[0] = 0;

  t.symbol_count = static_cast<uint16_t>(count);
  t.length_limit[0] = 0;
  t.first_pos[0] = 0;
  uint32_t n = 0;
  for (int k = 1; k <= 15; k++) {
    n = 2 * (n + length_count[k]);
    uint32_t limit = n << (15 - k);
    t.length_limit[k] = limit > 0xFFFF ? 0xFFFF : limit;
    t.first_pos[k] = static_cast<uint16_t>(t.first_pos[k - 1] + length_count[k - 1]);
  }
  std::memset(t.sorted_symbols, 0, sizeof(t.sorted_symbols));
  uint16_t next[16];
  std::memcpy(next, t.first_pos, sizeof(next));
  for (int i = 0; i < count; i++) {
    int len = lengths[i] & 15;
    if (len != 0) t.sorted_symbols[next[len]++] = static_cast<uint16_t>(i);
  }

  // Direct lookup: a prefix whose whole 16-bit range has a code length within the lookup
  // has one symbol (limits of lengths up to HUFF_LOOKUP_BITS are multiples of the
  // range's width, and an unclamped limit below the code length is a multiple of
  // 2^(17-k)), so the limit search at the range's top gives it.
  constexpr int shift = 16 - HUFF_LOOKUP_BITS;
  int k = 1;
  for (uint32_t p = 0; p < (1u << HUFF_LOOKUP_BITS); p++) {
    uint32_t b_top = ((p << shift) | ((1u << shift) - 1)) & 0xFFFE;
    while (k < 15 && b_top >= t.length_limit[k]) k++;
    if (k <= HUFF_LOOKUP_BITS)
      t.lookup[p] = PositionSymbol(t, k, p << shift) | static_cast<uint32_t>(k) << 16;
    else
      t.lookup[p] = 0;
  }
}
