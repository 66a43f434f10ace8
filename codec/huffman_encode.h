// huffman_encode.h - code lengths (limited to 15 bits) and canonical codes from symbol
// frequencies, built so that equal frequencies always give the same table.
#pragma once

#include <cstdint>

constexpr int HUFF_ENCODE_MAX_SYMBOLS = 298;

// Builds lengths[0..n) (0 for unused symbols, else 1..15) and canonical codes[0..n) for
// n <= HUFF_ENCODE_MAX_SYMBOLS symbols with the given frequencies. With fewer than two used
// symbols every length is 0. Buffers are the caller's.
void BuildHuffmanCode(int n, const uint32_t* freq, uint8_t* lengths, uint16_t* codes);

// The canonical codes of lengths[0..n) (lengths taken AND 15), as the decoders build them.
void CanonicalCodes(int n, const uint8_t* lengths, uint16_t* codes);
