// huffman_decode.h - canonical Huffman decoding tables of method 2.0: the length limits,
// first positions and sorted symbols of the format's limit search, plus a direct lookup
// of the first HUFF_LOOKUP_BITS bits that gives the same results faster.
//
// The limit search: b = the next 16 bits AND 0xFFFE; the code length k is the smallest
// k in 1..14 with b < length_limit[k], else 15; the symbol is sorted_symbols[first_pos[k]
// + ((b - length_limit[k-1]) >> (16 - k))], 0 when that position is not below
// symbol_count. Positions past the used symbols hold 0. Every table, even one built from
// corrupt lengths, decodes every 16-bit input to a symbol below symbol_count.
#pragma once

#include <cstdint>

#include "codec/method20_tables.h"

constexpr int HUFF_LOOKUP_BITS = 11;
// A decoded entry: the symbol in the low 12 bits, the code length above them.
constexpr int HUFF_LENGTH_SHIFT = 12;
constexpr uint32_t HUFF_SYMBOL_MASK = 0xFFF;
constexpr int HUFF_MAX_SYMBOLS = MAIN_SYMBOLS;

struct HuffDecodeTable {
  uint32_t length_limit[16];           // [0] = 0; left-justified 16-bit limits, clamped to 0xFFFF
  uint16_t first_pos[16];
  uint16_t symbol_count;
  uint16_t sorted_symbols[HUFF_MAX_SYMBOLS];
  // Direct lookup by the top HUFF_LOOKUP_BITS bits: an entry, or 0 when the code is
  // longer than HUFF_LOOKUP_BITS (then the limit search continues). 16-bit entries keep
  // the tables of one block inside the first-level cache.
  uint16_t lookup[1u << HUFF_LOOKUP_BITS];
};

// Builds a table from `count` code lengths (each taken AND 15; 0 = unused symbol).
// count is at most HUFF_MAX_SYMBOLS. With `wide` (1 << HUFF_LOOKUP_BITS entries, owned
// by the caller) it also fills a 32-bit lookup in step with `lookup`: where lookup[j]
// holds symbol s with code length k, wide[j] = wide_parts[s] + k (wide_parts has
// `count` entries); where lookup[j] is 0, wide[j] is 0 too.
void BuildDecodeTable(HuffDecodeTable& table, const uint8_t* lengths, int count,
                      const uint32_t* wide_parts = nullptr, uint32_t* wide = nullptr);

// The format's limit search for the 16 input bits `bits` (as peeked): returns
// the entry (symbol | code length << HUFF_LENGTH_SHIFT). Used for codes longer than the lookup and by tests.
uint32_t HuffSearch(const HuffDecodeTable& table, uint32_t bits);

// Decodes with the lookup first: returns the entry.
inline uint32_t HuffDecode(const HuffDecodeTable& table, uint32_t bits16) {
  uint32_t entry = table.lookup[bits16 >> (16 - HUFF_LOOKUP_BITS)];
  if (entry != 0) return entry;
  return HuffSearch(table, bits16);
}
