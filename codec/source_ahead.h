// source_ahead.h - how a source file is read for packing: ahead in pieces of
// SOURCE_AHEAD_BYTES from its start, and requests of that size or more straight into the
// caller's buffer. The packer on one thread and the pack workers read through this one
// loop, so that they make the very same reads (a failing read then asks its question at
// the same place and Ignore gives the same data).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The compressor asks for a few KB at a time; a system call per request costs more than
// the copy out of the read-ahead.
constexpr size_t SOURCE_AHEAD_BYTES = 64 * 1024;

struct SourceAheadCursor {
  size_t pos = 0;   // next byte of the read-ahead to serve
  size_t fill = 0;  // bytes in it
};

// Reads count bytes (fewer only at the end of the file) through the read-ahead `ahead`
// (SOURCE_AHEAD_BYTES). read(into, n) reads n bytes at the file's next position: the
// count, or -1 on failure, which ends this call with -1.
template <class Read>
long ReadThroughAhead(SourceAheadCursor& c, uint8_t* ahead, uint8_t* buffer, size_t count, Read&& read) {
  size_t total = 0;
  while (total < count) {
    if (c.pos < c.fill) {
      size_t n = std::min(count - total, c.fill - c.pos);
      std::memcpy(buffer + total, ahead + c.pos, n);
      c.pos += n;
      total += n;
      continue;
    }
    size_t want = count - total;
    if (want >= SOURCE_AHEAD_BYTES) {
      long n = read(buffer + total, want);
      if (n < 0) return -1;
      total += static_cast<size_t>(n);
      break;  // a short read means the end of the file
    }
    long n = read(ahead, SOURCE_AHEAD_BYTES);
    if (n < 0) return -1;
    c.pos = 0;
    c.fill = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return static_cast<long>(total);
}
