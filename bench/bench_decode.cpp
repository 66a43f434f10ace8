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

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/decode_harness.h"

namespace fs = std::filesystem;

namespace {

using decode_bench::Bytes;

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
      if (!decode_bench::Wanted(f.name)) continue;
      f.original = decode_bench::ReadFile(p);
      if (f.original.size() < 4096) continue;
      f.zok = decode_bench::PackLevel3(f.original, std::string(set) == "audio" ? 1 : 0);
      if (f.zok.empty()) continue;
      uLongf bound = compressBound(f.original.size());
      f.zlib.resize(bound);
      compress2(f.zlib.data(), &bound, f.original.data(), f.original.size(), 6);
      f.zlib.resize(bound);
      Files().push_back(std::move(f));
    }
  }
  for (const Prepared& f : Files()) {
    benchmark::RegisterBenchmark(("decode/zok-m3/" + f.name).c_str(), [&f](benchmark::State& s) {
      decode_bench::DecodeBenchmark(s, f.original, f.zok, decode_bench::Decode20);
    });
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
