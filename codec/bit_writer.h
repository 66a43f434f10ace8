// bit_writer.h - the compressor's bit output: PutBits appends bits most significant first
// into encoder.out, which goes to packed_output.write_packed whenever it holds
// PACKED_OUTPUT_BYTES.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/encode_tokens.h"

// Writes the first PACKED_OUTPUT_BYTES of encoder.out, or all out_count bytes when fewer
// (zero padding up to the next multiple of 16 already in place), and keeps the rest;
// records a failed write in encoder.failed.
void WritePackedBuffer();

// Whole 32-bit groups go to the buffer as soon as they are complete; the bytes are the
// same as with a 16-bit accumulator, and a full buffer still goes out at exactly
// PACKED_OUTPUT_BYTES.
inline void PutBitsInline(int n, uint32_t value) {
  EncoderState& e = encoder;
  e.bit_buffer = (e.bit_buffer << n) | (value & ((1u << n) - 1));
  e.bit_count += n;
  if (e.bit_count < 32) return;
  e.bit_count -= 32;
  uint32_t word = static_cast<uint32_t>(e.bit_buffer >> e.bit_count);
  uint8_t* out = e.out + e.out_count;
  out[0] = static_cast<uint8_t>(word >> 24);
  out[1] = static_cast<uint8_t>(word >> 16);
  out[2] = static_cast<uint8_t>(word >> 8);
  out[3] = static_cast<uint8_t>(word);
  e.out_count += 4;
  if (e.out_count >= PACKED_OUTPUT_BYTES) WritePackedBuffer();
}

// Appends n <= 32 bits of value (already cut to n bits) to the accumulator buf holding
// count bits; once 32 are held they are stored at out + out_count, most significant byte
// first. True when a word was stored (the caller's buffer may be full then).
template <class Count>
[[gnu::always_inline]] inline bool AppendBits(uint64_t& buf, int& count, uint8_t* out, Count& out_count, int n,
                                              uint32_t value) {
  buf = (buf << n) | value;
  count += n;
  if (count < 32) return false;
  count -= 32;
  uint32_t word = __builtin_bswap32(static_cast<uint32_t>(buf >> count));
  std::memcpy(out + out_count, &word, 4);
  out_count += 4;
  return true;
}

// The bit output of a loop, held in locals: the same bits and bytes as PutBitsInline, with
// encoder's fields loaded once and stored back before anything else touches them. Up to
// 32 bits go in at once, so a code and its extra bits are one call.
struct LocalBits {
  uint64_t buf;
  int count;
  int out_count;
  uint8_t* out;

  explicit LocalBits(EncoderState& e) : buf(e.bit_buffer), count(e.bit_count), out_count(e.out_count), out(e.out) {}
  void Store(EncoderState& e) const {
    e.bit_buffer = buf;
    e.bit_count = count;
    e.out_count = out_count;
  }
  void Load(const EncoderState& e) {
    buf = e.bit_buffer;
    count = e.bit_count;
    out_count = e.out_count;
  }
  // n <= 32 bits of value (already cut to n bits).
  [[gnu::always_inline]] void Put(int n, uint32_t value) {
    if (AppendBits(buf, count, out, out_count, n, value) && out_count >= PACKED_OUTPUT_BYTES) {
      Store(encoder);
      WritePackedBuffer();
      Load(encoder);
    }
  }
};

// Appends the bits [from, to) of the bit string bits (most significant bit of bits[0]
// first) to the output. bits must be readable for 8 bytes past the byte that holds bit
// to - 1 (the string's owner pads it).
void PutBitString(const uint8_t* bits, uint64_t from, uint64_t to);
