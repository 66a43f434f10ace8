// huffman_decode.cpp - builds method 2.0 decoding tables and runs the limit search.
#include "codec/huffman_decode.h"

#include <cstring>
#include <type_traits>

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

// Stores n copies of v at p, 32 bytes at a time where the run allows.
template <typename T>
static inline void FillRun(T* p, uint32_t n, T v) {
  constexpr uint32_t per_block = 32 / sizeof(T);
  uint32_t i = 0;
  if (n >= per_block) {
    T block[per_block];
    for (uint32_t j = 0; j < per_block; j++) block[j] = v;
    for (; i + per_block <= n; i += per_block) std::memcpy(p + i, block, 32);
  }
  for (; i < n; i++) p[i] = v;
}

void BuildDecodeTable(HuffDecodeTable& t, const uint8_t* lengths, int count, const uint32_t* wide_parts,
                      uint32_t* wide) {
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
  // Positions from the used symbols on hold 0 (a position there decodes as symbol 0).
  uint32_t used = t.first_pos[15] + length_count[15];
  std::memset(t.sorted_symbols + used, 0, sizeof(t.sorted_symbols) - used * sizeof(t.sorted_symbols[0]));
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
  // lengths are cut where the clamped limit stops the search from reaching them. A
  // code's first prefix is a multiple of its run, so runs never cross the table end.
  constexpr uint32_t size = 1u << HUFF_LOOKUP_BITS;
  uint32_t filled = 0;
  for (int k = 1; k <= HUFF_LOOKUP_BITS && filled < size; k++) {
    if (t.length_limit[k - 1] >= 0xFFFF) break;
    uint32_t shift = static_cast<uint32_t>(HUFF_LOOKUP_BITS - k);
    uint32_t start = (t.length_limit[k - 1] >> (16 - k)) << shift;
    if (start >= size) break;
    uint32_t fit = (size - start) >> shift;
    uint32_t n = length_count[k] < fit ? length_count[k] : fit;
    if (n == 0) continue;
    const uint16_t* symbols = t.sorted_symbols + t.first_pos[k];
    // The run length is fixed for each k: the short runs get one loop each with the
    // length as a constant, without a loop inside that depends on the data.
    auto runs = [&](auto run) {
      for (uint32_t i = 0; i < n; i++) {
        uint32_t symbol = symbols[i];
        FillRun(t.lookup + start + i * run, run, static_cast<uint16_t>(symbol | static_cast<uint32_t>(k) << HUFF_LENGTH_SHIFT));
        if (wide != nullptr) FillRun(wide + start + i * run, run, wide_parts[symbol] + static_cast<uint32_t>(k));
      }
    };
    switch (shift) {
      case 0: runs(std::integral_constant<uint32_t, 1>{}); break;
      case 1: runs(std::integral_constant<uint32_t, 2>{}); break;
      case 2: runs(std::integral_constant<uint32_t, 4>{}); break;
      case 3: runs(std::integral_constant<uint32_t, 8>{}); break;
      default: runs(1u << shift); break;
    }
    filled = start + (n << shift);
  }
  FillRun(t.lookup + filled, size - filled, uint16_t{0});
  if (wide != nullptr) FillRun(wide + filled, size - filled, 0u);
}
