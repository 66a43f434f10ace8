// bit_reader.h - the method 2.0 bit input: most significant bit first from a byte buffer
// that the decoder refills in 8 KB steps.
//
// peek 16 returns the 16 bits starting at bit in_bit of byte in_addr (bytes in_addr ..
// in_addr+2 taken as one big-endian 24-bit value). Peek16 loads one 32-bit word and the
// 64 KB decoder's hot loop 64-bit words, so the buffer must have DECODE_INPUT_PAD
// readable bytes behind its 8,192 data bytes; the decoders never let in_addr pass 8,191,
// and the padding bytes only fill bits that are never used.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t DECODE_INPUT_SIZE = 8192;
constexpr uint32_t DECODE_INPUT_PAD = 16;
// Bytes an input buffer handed to a decoder must have.
constexpr uint32_t DECODE_INPUT_BYTES = DECODE_INPUT_SIZE + DECODE_INPUT_PAD;

struct BitInput {
  uint8_t* buffer = nullptr;  // DECODE_INPUT_BYTES bytes
  uint32_t in_addr = 0;       // byte position
  uint32_t in_bit = 0;        // 0..7
  uint32_t read_top = 0;      // valid bytes in the buffer

  uint32_t Peek16() const {
    uint32_t w;
    std::memcpy(&w, buffer + in_addr, 4);
    w = __builtin_bswap32(w);
    return (w << in_bit) >> 16;
  }
  void Skip(uint32_t n) {
    in_bit += n;
    in_addr += in_bit >> 3;
    in_bit &= 7;
  }
  uint32_t Get(uint32_t n) {  // n <= 16; n = 0 gives 0
    uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return n == 0 ? 0 : v;
  }
};
