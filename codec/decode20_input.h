// decode20_input.h - pieces shared by the two method 2.0 decoders: the input refill,
// the state reset of a non-solid file and the refill thresholds.
#pragma once

#include <cstdint>

#include "codec/decompress20.h"

// Refill thresholds: the main loop refills when in_addr passes MAIN_REFILL_AT, the table
// reader when it passes TABLE_REFILL_AT before a code length, and before a table block
// when it passes TABLE_START_REFILL_AT. With at most 51 bits per main-loop step and 22
// bits per code length, in_addr stays below 8,191.
constexpr uint32_t MAIN_REFILL_AT = 8162;
constexpr uint32_t TABLE_REFILL_AT = 8187;
constexpr uint32_t TABLE_START_REFILL_AT = 8167;

// The 32-bit lookups of the LZ tables (dec.fast_main, dec.fast_dist), built with the
// main and distance tables: each entry carries everything one step needs. Bits 0-4 hold
// the bits the entry consumes at once: the code, plus the extra bits of a length or
// distance symbol (taken from the same bits afterwards).
//   main: FAST_LITERAL with the byte in bits 8-15; FAST_LENGTH with the extra-bit count
//         in bits 8-12 and LengthBase + 3 in bits 16-27; otherwise the code length alone
//         and the symbol in bits 16-27;
//   distance: the extra-bit count in bits 8-12 and (DistBase + 1) AND 0xFFFF in bits
//         16-31 (the 64 KB decoder keeps distances to 16 bits).
// 0 = a code longer than the lookup; FastMainEntry / FastDistEntry turn the limit
// search's result into the same form.
constexpr uint32_t FAST_LITERAL = 1u << 31;
constexpr uint32_t FAST_LENGTH = 1u << 30;
// The entry parts that depend on the symbol alone (code length 0), per symbol.
struct FastSymbolParts {
  uint32_t main[MAIN_SYMBOLS];
  uint32_t dist[DIST_SYMBOLS];
};
extern const FastSymbolParts fast_parts;

inline uint32_t FastMainEntry(uint32_t entry) {
  return fast_parts.main[entry & HUFF_SYMBOL_MASK] + (entry >> HUFF_LENGTH_SHIFT);
}
inline uint32_t FastDistEntry(uint32_t entry) {
  return fast_parts.dist[entry & HUFF_SYMBOL_MASK] + (entry >> HUFF_LENGTH_SHIFT);
}

// Decodes one symbol of `table` at the position of `in` and steps over its code.
inline uint32_t DecodeSymbol(BitInput& in, const HuffDecodeTable& table) {
  uint32_t entry = HuffDecode(table, in.Peek16());
  in.Skip(entry >> HUFF_LENGTH_SHIFT);
  return entry & HUFF_SYMBOL_MASK;
}

// Refills dec.in: the file's first read fills all 8,192 bytes; later ones keep the last
// 32 bytes in front and read up to 8,160 behind them. dec.data_end follows where the
// packed data ends in the buffer. When the position has passed it (only corrupt data
// gets there) the file ends: dec.count becomes -1 and nothing is read.
//
// The decoders also end the file as soon as their position passes dec.data_end between
// refills, so a corrupt stream or a lying size cannot make them decode stale bytes for
// long: at most one step past the data.
void RefillInput();

// Clears the state of a non-solid file: distances, audio state, old_lengths, pointers.
// The window itself is cleared by the caller.
void ResetDecodeState();

// Restarts the bit input for a new file (solid or not) and makes its first read.
void StartDecodeInput();

// Decodes the main or audio symbol that may follow a file's last byte; reads the new
// tables when it is the new-table symbol (so the next solid file starts with them).
void DecodeEndLookAhead();
