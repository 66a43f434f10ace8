// bit_writer.h - the compressor's bit output: PutBits appends bits most significant first
// into encoder.out, which goes to packed_output.write_packed whenever it holds
// PACKED_OUTPUT_BYTES.
#pragma once

#include <cstdint>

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
