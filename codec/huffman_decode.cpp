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
  return PositionSymbol(t, lo, b) | static_cast<uint32_t>(lo) << HUFF_LENGTH_SHIFT;
}

uint32_t decode_tables_built = 0;

void BuildDecodeTable(HuffDecodeTable& t, const uint8_t* lengths, int count) {
  decode_tables_built++;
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

  // Direct lookup. The codes of length k cover the left-justified range
  // [length_limit[k-1], length_limit[k]) in symbol order, so for k up to
  // HUFF_LOOKUP_BITS each symbol fills the 2^(HUFF_LOOKUP_BITS-k) prefixes of its code;
  // those prefixes decode to it under the limit search for every 16-bit continuation.
  // The prefixes above the last short code need the search (entry 0). Over-subscribed
  // lengths are cut where the clamped limit stops the search from reaching them.
  constexpr uint32_t size = 1u << HUFF_LOOKUP_BITS;
  uint32_t filled = 0;
  for (int k = 1; k <= HUFF_LOOKUP_BITS && filled < size; k++) {
    if (t.length_limit[k - 1] >= 0xFFFF) break;
    uint32_t code = t.length_limit[k - 1] >> (16 - k);
    uint32_t span = 1u << (HUFF_LOOKUP_BITS - k);
    uint32_t entry_length = static_cast<uint32_t>(k) << HUFF_LENGTH_SHIFT;
    for (uint32_t i = 0; i < length_count[k] && filled < size; i++, code++) {
      uint32_t start = code << (HUFF_LOOKUP_BITS - k);
      uint32_t end = start + span < size ? start + span : size;
      uint32_t pos = t.first_pos[k] + i;
      uint32_t entry = (pos < t.symbol_count ? t.sorted_symbols[pos] : 0) | entry_length;
      for (uint32_t j = start; j < end; j++) t.lookup[j] = static_cast<uint16_t>(entry);
      filled = end;
    }
  }
  for (uint32_t j = filled; j < size; j++) t.lookup[j] = 0;
}
