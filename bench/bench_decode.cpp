// bench_decode.cpp - decoding speed of the method 2.0 decoder against zlib's inflate (the
// engine of gzip -d) on the same corpus files, in the same run.
//
// Each corpus file is packed once at level 3 by our compressor and once by zlib at level
// 6 (gzip's default); the benchmarks then decode from memory into a preallocated buffer,
// so the figures are the decoders' own. ZOK_BENCH_ONLY=<text> packs only the files whose
// name contains the text (packing the whole corpus takes a while). Counters: ratio (packed / original) and the
// decoding rate in bytes per second. The target is at least twice zlib's rate per file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/codec/roundtrip_harness.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Sink {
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
};

void DecodeZok(benchmark::State& state, const Bytes& original, const Bytes& packed) {
  Bytes window(65536), input(DECODE_INPUT_BYTES), out(original.size() + 1024);
  for (auto _ : state) {
    Sink::out = out.data();
    Sink::pos = 0;
    Sink::in = packed.data();
    Sink::in_size = packed.size();
    Sink::in_pos = 0;
    decode_io.read_packed = Sink::Read;
    decode_io.write_unpacked = Sink::Write;
    stream.pause_after_flush = false;
    stream.remaining_size = static_cast<int32_t>(original.size());
    Decompress20(window.data(), input.data(), false);
    benchmark::DoNotOptimize(out.data());
  }
  if (Sink::pos != original.size() || std::memcmp(out.data(), original.data(), original.size()) != 0)
    state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(original.size());
}

void DecodeZlib(benchmark::State& state, const Bytes& original, const Bytes& packed) {
  Bytes out(original.size() + 1024);
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(out.data(), &n, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(original.size());
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Prepared {
  std::string name;
  Bytes original, zok, zlib;
};

std::vector<Prepared>& Files() {
  static std::vector<Prepared> files;
  return files;
}

void RegisterCorpus() {
  fs::path corpus = ZOK_CORPUS_DIR;
  if (!fs::is_directory(corpus)) return;
  for (const char* set : {"calgary", "canterbury", "silesia", "audio"}) {
    if (!fs::is_directory(corpus / set)) continue;
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(corpus / set))
      if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      Prepared f;
      f.name = std::string(set) + "/" + p.filename().string();
      const char* only = std::getenv("ZOK_BENCH_ONLY");  // packs only files whose name contains it
      if (only != nullptr && f.name.find(only) == std::string::npos) continue;
      f.original = ReadFile(p);
      if (f.original.size() < 4096) continue;
      roundtrip::PackOptions opt;
      opt.level = 3;
      opt.multimedia = std::string(set) == "audio" ? 1 : 0;
      std::vector<Bytes> packed = roundtrip::Pack({f.original}, opt);
      if (packed.empty()) continue;
      f.zok = packed[0];
      uLongf bound = compressBound(f.original.size());
      f.zlib.resize(bound);
      compress2(f.zlib.data(), &bound, f.original.data(), f.original.size(), 6);
      f.zlib.resize(bound);
      Files().push_back(std::move(f));
    }
  }
  for (const Prepared& f : Files()) {
    benchmark::RegisterBenchmark(("decode/zok-m3/" + f.name).c_str(),
                                 [&f](benchmark::State& s) { DecodeZok(s, f.original, f.zok); });
    benchmark::RegisterBenchmark(("decode/zlib-6/" + f.name).c_str(),
                                 [&f](benchmark::State& s) { DecodeZlib(s, f.original, f.zlib); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCorpus();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
