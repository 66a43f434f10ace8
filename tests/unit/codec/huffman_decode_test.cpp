// huffman_decode_test.cpp - the decoding tables: the direct lookup must give exactly the
// format's limit search for every 16-bit input, whatever the code lengths (complete,
// incomplete, over-subscribed or corrupt).
#include "codec/huffman_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The limit search as the format defines it, with a linear scan.
uint32_t ReferenceDecode(const HuffDecodeTable& t, uint32_t bits) {
  uint32_t b = bits & 0xFFFE;
  int k = 1;
  while (k < 15 && b >= t.length_limit[k]) k++;
  uint32_t pos = t.first_pos[k] + ((b - t.length_limit[k - 1]) >> (16 - k));
  uint32_t symbol = pos < t.symbol_count ? t.sorted_symbols[pos] : 0;
  return symbol | static_cast<uint32_t>(k) << HUFF_LENGTH_SHIFT;
}

TEST(HuffmanDecode, LookupEqualsTheLimitSearchForEveryInput) {
  std::mt19937 rng(5);
  struct Shape { const char* name; int count; int max_len; int zero_percent; };
  const Shape shapes[] = {
      {"main-like lengths up to 15", MAIN_SYMBOLS, 15, 20},
      {"short codes only", 28, 6, 0},
      {"long codes only", 48, 15, 0},
      {"sparse", 257, 15, 90},
      {"all zero", 19, 0, 100},
  };
  static HuffDecodeTable t;
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 20; round++) {
      std::vector<uint8_t> lengths(static_cast<size_t>(shape.count));
      for (uint8_t& l : lengths)
        l = static_cast<int>(rng() % 100) < shape.zero_percent ? 0 : static_cast<uint8_t>(1 + rng() % std::max(shape.max_len, 1));
      if (round == 0 && shape.max_len > 0) {  // a complete canonical code: lengths 1, 2, ..., n, n
        std::fill(lengths.begin(), lengths.end(), 0);
        for (int i = 0; i < 14 && i < shape.count; i++) lengths[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
        if (shape.count > 14) lengths[14] = 14;
      }
      // The 32-bit lookup built alongside: the caller's per-symbol part plus the length,
      // exactly where the 16-bit lookup has an entry.
      std::vector<uint32_t> parts(static_cast<size_t>(shape.count));
      for (uint32_t& p : parts) p = static_cast<uint32_t>(rng()) & ~0xFFu;
      static uint32_t wide[1u << HUFF_LOOKUP_BITS];
      BuildDecodeTable(t, lengths.data(), shape.count, parts.data(), wide);
      for (uint32_t j = 0; j < (1u << HUFF_LOOKUP_BITS); j++) {
        uint32_t e = t.lookup[j];
        ASSERT_EQ(wide[j], e == 0 ? 0 : parts[e & HUFF_SYMBOL_MASK] + (e >> HUFF_LENGTH_SHIFT))
            << shape.name << " round " << round << " prefix " << j;
      }
      for (uint32_t bits = 0; bits < 65536; bits++) {
        uint32_t want = ReferenceDecode(t, bits);
        ASSERT_EQ(HuffDecode(t, bits), want) << shape.name << " round " << round << " bits " << bits;
        ASSERT_EQ(HuffSearch(t, bits), want) << shape.name << " round " << round << " bits " << bits;
        ASSERT_LT(want & HUFF_SYMBOL_MASK, static_cast<uint32_t>(shape.count > 0 ? shape.count : 1));
      }
    }
  }
}

}  // namespace
