// bench_codec.cpp - the method 2.0 coder against zlib (gzip's deflate) and zstd on every
// corpus file in one run: compressed size and MB/s for levels 1, 3 and 5, -mmf on the
// audio samples, and decoding. scripts/bench_codec.py runs it and summarises the figures.
//
// zstd is loaded at run time (libzstd.so.1) so the build needs no zstd headers; without
// it the zstd rows are left out. Set ZOK_CORPUS to use another corpus directory.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/codec/roundtrip_harness.h"

using roundtrip::Bytes;

namespace {

// One corpus file, held whole in memory so that disk reads stay out of the timings. The folder
// part of name also decides which files get the -mmf rows.
struct CorpusFile {
  std::string name;  // folder/file
  Bytes data;
};

// The benchmarks keep pointers to elements of this vector, so it must not grow or be reordered
// once RegisterAll has run.
std::vector<CorpusFile>& Corpus() {
  static std::vector<CorpusFile> files;
  return files;
}

// Fills Corpus() folder by folder. A missing directory or folder is passed over without an error,
// and with no files at all nothing gets registered.
void LoadCorpus() {
  std::string dir = ZOK_CORPUS_DIR;
  if (const char* env = std::getenv("ZOK_CORPUS")) dir = env;
  namespace fs = std::filesystem;
  if (!fs::is_directory(dir)) return;
  std::vector<std::string> names;
  for (const char* folder : {"canterbury", "calgary", "silesia", "audio"}) {
    fs::path p = fs::path(dir) / folder;
    if (!fs::is_directory(p)) continue;
    std::vector<std::string> here;
    for (const auto& e : fs::directory_iterator(p))
      if (e.is_regular_file()) here.push_back(std::string(folder) + "/" + e.path().filename().string());
    // directory_iterator gives no defined order; sorting within each folder keeps the rows in the
    // same order from run to run.
    std::sort(here.begin(), here.end());
    names.insert(names.end(), here.begin(), here.end());
  }
  for (const auto& n : names) {
    std::ifstream f(fs::path(dir) / n, std::ios::binary);
    Corpus().push_back({n, Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())});
  }
}

// The rate counts original bytes for packing and decoding alike, so MB/s compares across engines:
// 10 iterations over a 1,000,000-byte file count as 10,000,000 bytes, whatever the packed size.
void Report(benchmark::State& state, const Bytes& in, size_t packed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.counters["orig"] = static_cast<double>(in.size());
  state.counters["packed"] = static_cast<double>(packed);
}

// ---- ours ----
size_t PackedSize(const std::vector<Bytes>& p) { return p.empty() ? 0 : p[0].size(); }

void BM_Zok(benchmark::State& state, const CorpusFile* f, int level, int multimedia) {
  roundtrip::PackOptions o;
  o.level = level;
  o.multimedia = multimedia;
  std::vector<Bytes> packed;
  for (auto _ : state) {
    packed = roundtrip::Pack({f->data}, o);
    benchmark::DoNotOptimize(packed.data());
  }
  Report(state, f->data, PackedSize(packed));
}

void BM_ZokDecode(benchmark::State& state, const CorpusFile* f, int level, int multimedia) {
  roundtrip::PackOptions o;
  o.level = level;
  o.multimedia = multimedia;
  // Packed once, ahead of the loop, so only decoding is timed.
  std::vector<Bytes> packed = roundtrip::Pack({f->data}, o);
  Bytes out;
  for (auto _ : state) {
    out = roundtrip::UnpackOne(packed[0], f->data.size(), false, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop, outside the timing; this checks the output of the last iteration.
  if (out != f->data) state.SkipWithError("decoded data differs");
  Report(state, f->data, packed[0].size());
}

// ---- zlib ----
Bytes Deflate(const Bytes& in, int level) {
  // n goes in as the buffer's capacity and comes back as the packed length. compressBound gives
  // the worst case, so incompressible input fits too.
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress2(out.data(), &n, in.data(), in.size(), level);
  out.resize(n);
  return out;
}

void BM_Zlib(benchmark::State& state, const CorpusFile* f, int level) {
  Bytes out;
  for (auto _ : state) {
    out = Deflate(f->data, level);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, f->data, out.size());
}

void BM_ZlibDecode(benchmark::State& state, const CorpusFile* f, int level) {
  Bytes packed = Deflate(f->data, level);
  // The extra byte keeps the buffer from being empty when the file is.
  Bytes out(f->data.size() + 1);
  for (auto _ : state) {
    // uncompress overwrites n with the decoded length, so the capacity has to be set again before
    // each call.
    uLongf n = out.size();
    uncompress(out.data(), &n, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, f->data, packed.size());
}

// ---- zstd (loaded at run time) ----
struct Zstd {
  size_t (*bound)(size_t) = nullptr;
  size_t (*compress)(void*, size_t, const void*, size_t, int) = nullptr;
  size_t (*decompress)(void*, size_t, const void*, size_t) = nullptr;
  // True only when the library and all three functions are found. The handle stays open because
  // the pointers lead into the loaded library; ZstdPack and BM_ZstdDecode need a successful Load
  // first.
  bool Load() {
    void* h = dlopen("libzstd.so.1", RTLD_NOW);
    if (!h) return false;
    bound = reinterpret_cast<decltype(bound)>(dlsym(h, "ZSTD_compressBound"));
    compress = reinterpret_cast<decltype(compress)>(dlsym(h, "ZSTD_compress"));
    decompress = reinterpret_cast<decltype(decompress)>(dlsym(h, "ZSTD_decompress"));
    return bound && compress && decompress;
  }
} zstd;

Bytes ZstdPack(const Bytes& in, int level) {
  Bytes out(zstd.bound(in.size()));
  // The call finishes before resize trims the buffer to the size it returned.
  out.resize(zstd.compress(out.data(), out.size(), in.data(), in.size(), level));
  return out;
}

void BM_Zstd(benchmark::State& state, const CorpusFile* f, int level) {
  Bytes out;
  for (auto _ : state) {
    out = ZstdPack(f->data, level);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, f->data, out.size());
}

void BM_ZstdDecode(benchmark::State& state, const CorpusFile* f, int level) {
  Bytes packed = ZstdPack(f->data, level);
  Bytes out(f->data.size() + 1);
  for (auto _ : state) {
    // The capacity is passed by value here, so unlike zlib's n it needs no reset.
    zstd.decompress(out.data(), out.size(), packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, f->data, packed.size());
}

// Names: engine/setting/folder/file, e.g. zok/L3/calgary/book1, gzip/-6/..., zstd/-3/...
void RegisterAll() {
  bool have_zstd = zstd.Load();
  for (const auto& f : Corpus()) {
    const CorpusFile* p = &f;
    // RegisterBenchmark stores copies of p and args for the later run; the lambda's own references
    // are used only during this loop pass.
    auto reg = [&](const std::string& name, auto fn, auto... args) {
      benchmark::RegisterBenchmark((name + "/" + f.name).c_str(), fn, p, args...)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3)
          ->UseRealTime();
    };
    for (int level : {1, 3, 5}) reg("zok/L" + std::to_string(level), BM_Zok, level, 0);
    reg("zok/decode", BM_ZokDecode, 5, 0);
    // rfind from position 0 can match only at the start, making this a prefix test.
    if (f.name.rfind("audio/", 0) == 0) {
      // With multimedia 2, ClassifyAudioChunk reports audio whatever the score.
      for (int level : {1, 3, 5}) reg("zok/L" + std::to_string(level) + "-mmf", BM_Zok, level, 2);
      reg("zok/decode-mmf", BM_ZokDecode, 5, 2);
    }
    for (int level : {1, 6, 9}) reg("gzip/-" + std::to_string(level), BM_Zlib, level);
    // Decode rows use one level per engine (zok 5, gzip 9, zstd 3), and their packed counter
    // belongs to that level.
    reg("gzip/decode", BM_ZlibDecode, 9);
    if (have_zstd) {
      for (int level : {1, 3, 9}) reg("zstd/-" + std::to_string(level), BM_Zstd, level);
      reg("zstd/decode", BM_ZstdDecode, 3);
    }
  }
}

}  // namespace

// Loading comes first because registration walks the corpus, and both precede the run. Initialize
// takes out the flags it knows; anything left over ends the program with 1 before a benchmark
// starts.
int main(int argc, char** argv) {
  LoadCorpus();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
