// window_copy.h - the match copy of the 64 KB decoders: length bytes from distance bytes
// back inside the window, exactly as a forward byte-by-byte copy with wrapping 16-bit
// positions would leave them, done with wide moves where they give the same bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/method20_tables.h"

inline void Copy16(uint8_t* d, const uint8_t* p) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(d, &a, 8);
  std::memcpy(d + 8, &b, 8);
}

inline void Copy8(uint8_t* d, const uint8_t* p) {
  uint64_t a;
  std::memcpy(&a, p, 8);
  std::memcpy(d, &a, 8);
}

// Copies len > N bytes with N-byte moves in order, the last one ending exactly at len.
// The caller makes sure every move reads bytes that are final or not yet overwritten.
template <uint32_t N>
inline void CopyBlocks(uint8_t* d, const uint8_t* p, uint32_t len) {
  static_assert(N == 8 || N == 16);
  auto move = [](uint8_t* to, const uint8_t* from) {
    if constexpr (N == 16) Copy16(to, from); else Copy8(to, from);
  };
  uint32_t i = 0;
  do {
    move(d + i, p + i);
    i += N;
  } while (i + N < len);
  move(d + len - N, p + len - N);
}

// Copies a match inside the 64 KB window as a forward byte copy would; positions wrap
// at 65,536. Nothing is written outside [unp, unp + len) for good: the bytes ahead of
// unp are the oldest history. A source ahead of the destination (a distance that
// wrapped) is read before it is overwritten, which a forward copy does.
inline void CopyMatch(uint8_t* window, uint32_t unp, uint32_t dist, uint32_t len) {
  uint32_t src = (unp - dist) & 0xFFFF;
  uint8_t* d = window + unp;
  const uint8_t* p = window + src;
  // The common short match: one 16-byte move, after which the 16 bytes that follow the
  // match get their old contents back (both loaded before either store). No branches on
  // the length, which do not predict well.
  if (__builtin_expect(len <= 16 && dist >= len && unp + len + 16 <= WINDOW_SIZE && src + 16 <= WINDOW_SIZE, 1)) {
    uint8_t keep[16], bytes[16];
    std::memcpy(keep, d + len, 16);
    std::memcpy(bytes, p, 16);
    std::memcpy(d, bytes, 16);
    std::memcpy(d + len, keep, 16);
    return;
  }
  if (src + len <= WINDOW_SIZE && unp + len <= WINDOW_SIZE) {
    // How far the source runs ahead of or behind the destination.
    uint32_t gap = src < unp ? unp - src : src - unp;
    if (gap >= 16 || (src < unp && dist >= len)) {
      if (len <= 16) {
        // Apart: two overlapping moves cover the match exactly, each loaded first.
        if (len >= 8) {
          uint64_t a, b;
          std::memcpy(&a, p, 8);
          std::memcpy(&b, p + len - 8, 8);
          std::memcpy(d, &a, 8);
          std::memcpy(d + len - 8, &b, 8);
        } else if (len >= 4) {
          uint32_t a, b;
          std::memcpy(&a, p, 4);
          std::memcpy(&b, p + len - 4, 4);
          std::memcpy(d, &a, 4);
          std::memcpy(d + len - 4, &b, 4);
        } else {
          uint8_t a = p[0], b = p[1], c = p[len - 1];
          d[0] = a;
          d[1] = b;
          d[len - 1] = c;
        }
        return;
      }
      // gap >= 16 here (len > 16 and dist >= len, or a wrapped source far enough
      // ahead): every 16-byte block reads bytes already final, and the last block,
      // ending exactly at len, reads bytes no earlier block changed.
      CopyBlocks<16>(d, p, len);
      return;
    }
    if (src < unp) {  // overlapping: the copy repeats the last dist bytes
      if (dist == 1) {
        std::memset(d, *p, len);
        return;
      }
      if (dist >= 8) {
        CopyBlocks<8>(d, p, len);
        return;
      }
      for (uint32_t i = 0; i < len; i++) d[i] = p[i];
      return;
    }
    std::memmove(d, p, len);  // wrapped source less than 16 bytes ahead
    return;
  }
  for (uint32_t i = 0; i < len; i++) window[(unp + i) & 0xFFFF] = window[(src + i) & 0xFFFF];
}
