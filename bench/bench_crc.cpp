// bench_crc.cpp - CRC-32 throughput on 64 MiB: our routines against zlib's crc32, same run.
//
// Each engine continues one running value over the whole buffer in 64 KiB calls, the
// piece size the archiver feeds. Bytes processed per second are reported per engine;
// compare BM_Crc32Wide (what Checksum uses by default) with BM_ZlibCrc32.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/checksum.h"

namespace {

constexpr size_t BUFFER_BYTES = 64u << 20;
constexpr size_t PIECE_BYTES = 65536;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(BUFFER_BYTES);
    std::mt19937_64 gen(42);
    for (size_t i = 0; i < v.size(); i += 8) {
      uint64_t r = gen();
      for (int k = 0; k < 8; k++) v[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return v;
  }();
  return data;
}

template <uint32_t (*Routine)(uint32_t, const void*, size_t)>
void BM_Ours(benchmark::State& state) {
  const auto& data = Buffer();
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = 0xFFFFFFFFu;
    for (size_t off = 0; off < data.size(); off += PIECE_BYTES) crc = Routine(crc, data.data() + off, PIECE_BYTES);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  state.counters["clmul"] = CrcHasClmul() ? 1 : 0;
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Buffer();
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(0L, Z_NULL, 0);
    for (size_t off = 0; off < data.size(); off += PIECE_BYTES)
      crc = crc32(crc, data.data() + off, static_cast<uInt>(PIECE_BYTES));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Both engines must agree before their speeds mean anything.
void BM_CheckAgreement(benchmark::State& state) {
  const auto& data = Buffer();
  uint32_t ours = ~Crc32Wide(0xFFFFFFFFu, data.data(), data.size());
  uLong theirs = crc32(0L, data.data(), static_cast<uInt>(data.size()));
  for (auto _ : state) benchmark::DoNotOptimize(ours);
  if (ours != theirs) state.SkipWithError("CRC values differ from zlib");
}

BENCHMARK(BM_CheckAgreement)->Iterations(1);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Ours<Crc32Wide>)->Name("BM_Crc32Wide")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Ours<Crc32>)->Name("BM_Crc32")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Ours<Crc32Bytewise>)->Name("BM_Crc32Bytewise")->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
