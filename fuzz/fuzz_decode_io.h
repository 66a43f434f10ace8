// fuzz_decode_io.h - in-memory packed input and a counting output sink for the decoder
// fuzz targets. Every input must come out as a bounded amount of output, with no crash,
// no hang and no read or write outside a buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/checksum.h"
#include "codec/decompress20.h"
#include "codec/stream_driver.h"

struct FuzzIo {
  static inline const uint8_t* data = nullptr;
  static inline size_t size = 0;
  static inline size_t pos = 0;
  static inline uint64_t produced = 0;
  static inline uint32_t crc = 0;
  static inline int writes = 0;
  static inline bool pause = false;

  static int Read(uint8_t* buffer, int count) {
    size_t n = size - pos < static_cast<size_t>(count) ? size - pos : static_cast<size_t>(count);
    if (n > 0) std::memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  static int Write(const uint8_t* buffer, int count) {
    if (count < 0) std::abort();
    produced += static_cast<uint64_t>(count);
    crc = Crc32(crc, buffer, static_cast<size_t>(count));  // touches every byte handed out
    writes++;
    if (pause) stream.pause_after_flush = true;
    return count;
  }
  static void Start(const uint8_t* d, size_t n) {
    data = d;
    size = n;
    pos = 0;
    produced = 0;
    writes = 0;
    decode_io.read_packed = Read;
    decode_io.write_unpacked = Write;
    stream.pause_after_flush = false;
  }
};

// Decodes one file of unp_size bytes through FuzzIo (started by the caller) with decode(),
// a call of Decompress20 or Decompress15; with pause, every flush pauses and decode() is
// called again until the file is done. Aborts when that takes more than max_resumes
// calls: each resume must make progress.
template <class Decode>
inline void DecodeResuming(Decode decode, int32_t unp_size, bool pause, int max_resumes) {
  FuzzIo::pause = pause;
  stream.remaining_size = unp_size;
  decode();
  for (int resumes = 0; pause && stream.remaining_size >= 0; resumes++) {
    if (resumes > max_resumes) std::abort();
    decode();
  }
  stream.pause_after_flush = false;
  FuzzIo::pause = false;
}

// A file's unpacked size from two input bytes, at most max_size.
inline int32_t FuzzSize(const uint8_t* p, int32_t max_size) {
  return static_cast<int32_t>((p[0] | p[1] << 8) * 37) % (max_size + 1);
}
