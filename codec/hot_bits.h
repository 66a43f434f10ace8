// hot_bits.h - the 64-bit bit buffer of the 64 KB decoders' hot loops (method 2.0 and
// method 1.5), written once for both.
//
// The buffer lives in three locals of the loop, which these macros name: in_next (the
// next input byte to load), bitbuf (the next bit at bit 63) and bitsleft (how many of
// its top bits are valid); buf is the loop's input buffer (see codec/bit_reader.h). A
// refill loads 8 bytes at in_next without a branch: bits past the valid count are
// already the stream's next bits, so loading them again changes nothing, and the top
// bits stay valid however many were consumed. After a refill at least 56 bits are valid;
// it moves in_next at most 7 bytes on, and reads 8 bytes there, so the caller keeps
// in_next inside the buffer's data and its DECODE_INPUT_PAD bytes of padding.
//
// Macros rather than inline functions taking the locals by reference: with functions,
// g++ allocates the loops' registers differently (larger frames, other spills), and
// these are the decoders' hottest lines. Include this header only in a decoder's .cpp.
#pragma once

#include <cstdint>
#include <cstring>

// Tops the buffer up to at least 56 valid bits.
#define REFILL_BITS()                                \
  do {                                               \
    uint64_t w_;                                     \
    std::memcpy(&w_, in_next, 8);                    \
    bitbuf |= __builtin_bswap64(w_) >> bitsleft;     \
    in_next += (63 - bitsleft) >> 3;                 \
    bitsleft |= 56;                                  \
  } while (0)

// The stream position of the next bit, in bits from the start of buf (uint32_t).
#define BIT_POS() (static_cast<uint32_t>(in_next - buf) * 8 - bitsleft)

// Starts the buffer at bit in_bit (0..7) of byte in_addr of buf, refilled.
#define START_BITS_AT(in_addr, in_bit) \
  do {                                 \
    in_next = buf + (in_addr);         \
    bitbuf = 0;                        \
    bitsleft = 0;                      \
    REFILL_BITS();                     \
    bitbuf <<= (in_bit);               \
    bitsleft -= (in_bit);              \
  } while (0)

// Drops the next n valid bits.
#define CONSUME(n) (bitbuf <<= (n), bitsleft -= (n))
