// decode_harness.h - what the decoder benchmarks share: corpus files read and packed at
// level 3, an in-memory packed source and unpacked sink, and one timed decoding loop that
// checks the bytes and reports the rate and the ratio.
//
// A benchmark hands DecodeBenchmark a call that decodes one file from MemoryStream's
// input into its output (the decoder's own entry point with MemoryStream::Read and
// Write); the loop around it sets the stream up, so the time measured is the decoder's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/stream_driver.h"
#include "tests/unit/codec/roundtrip_harness.h"

namespace decode_bench {

using Bytes = std::vector<uint8_t>;

// The packed bytes a decoder reads and the buffer it writes into, both in memory. The
// output buffer must hold what the file decodes to (DecodeBenchmark gives 1 KB more).
struct MemoryStream {
  static inline uint8_t* out = nullptr;
  static inline size_t pos = 0;
  static inline const uint8_t* in = nullptr;
  static inline size_t in_size = 0, in_pos = 0;
  static int Read(uint8_t* buffer, int count) {
    size_t n = std::min(static_cast<size_t>(count), in_size - in_pos);
    std::memcpy(buffer, in + in_pos, n);
    in_pos += n;
    return static_cast<int>(n);
  }
  static int Write(const uint8_t* buffer, int count) {
    std::memcpy(out + pos, buffer, static_cast<size_t>(count));
    pos += static_cast<size_t>(count);
    return count;
  }
  static void Start(uint8_t* o, const Bytes& packed) {
    out = o;
    pos = 0;
    in = packed.data();
    in_size = packed.size();
    in_pos = 0;
  }
};

// Times decode(window, input) on packed, which must give original back: a 64 KB window
// and a decoder input buffer are allocated once, the stream is set up for a whole
// non-solid file before every call. Reports bytes per second of output and the counter
// "ratio" (packed / original); a wrong result is reported as the benchmark's error.
template <class Decode>
void DecodeBenchmark(benchmark::State& state, const Bytes& original, const Bytes& packed, Decode decode) {
  Bytes window(65536), input(DECODE_INPUT_BYTES), out(original.size() + 1024);
  for (auto _ : state) {
    MemoryStream::Start(out.data(), packed);
    stream.pause_after_flush = false;
    stream.remaining_size = static_cast<int32_t>(original.size());
    decode(window.data(), input.data());
    benchmark::DoNotOptimize(out.data());
  }
  if (MemoryStream::pos != original.size() || std::memcmp(out.data(), original.data(), original.size()) != 0)
    state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(original.size());
}

// The method 2.0 decoder on one whole file, as DecodeBenchmark's call.
inline void Decode20(uint8_t* window, uint8_t* input) {
  decode_io.read_packed = MemoryStream::Read;
  decode_io.write_unpacked = MemoryStream::Write;
  Decompress20(window, input, false);
}

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// False when ZOK_BENCH_ONLY is set and name does not contain it (packing every file of
// the corpus takes a while).
inline bool Wanted(const std::string& name) {
  const char* only = std::getenv("ZOK_BENCH_ONLY");
  return only == nullptr || name.find(only) != std::string::npos;
}

// original packed by our compressor at level 3 (multimedia: 0 off, 1 -mm); empty when
// packing failed.
inline Bytes PackLevel3(const Bytes& original, int multimedia = 0) {
  roundtrip::PackOptions opt;
  opt.level = 3;
  opt.multimedia = multimedia;
  std::vector<Bytes> packed = roundtrip::Pack({original}, opt);
  return packed.empty() ? Bytes() : packed[0];
}

}  // namespace decode_bench
