// bench_decode15.cpp - decoding speed of the method 1.5 decoder against the method 2.0
// decoder on the same corpus files and output sizes, in the same run.
//
// Each file is packed once by the test-side 1.5 encoder (greedy parse) and once by our
// compressor at level 3; both decoders then decode from memory into a preallocated
// buffer, so the figures are the decoders' own. ZOK_BENCH_ONLY=<text> takes only the
// files whose name contains the text. Counters: ratio (packed / original) and the
// decoding rate in bytes per second; compare the m15 and m20 lines of one file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/decompress15.h"
#include "tests/support/encode15.h"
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
  static void Start(uint8_t* o, const Bytes& packed) {
    out = o;
    pos = 0;
    in = packed.data();
    in_size = packed.size();
    in_pos = 0;
  }
};

void Decode(benchmark::State& state, const Bytes& original, const Bytes& packed, bool method15) {
  Bytes window(65536), input(DECODE_INPUT_BYTES), out(original.size() + 1024);
  for (auto _ : state) {
    Sink::Start(out.data(), packed);
    stream.pause_after_flush = false;
    stream.remaining_size = static_cast<int32_t>(original.size());
    if (method15) {
      Decompress15(window.data(), input.data(), Sink::Read, Sink::Write, false);
    } else {
      decode_io.read_packed = Sink::Read;
      decode_io.write_unpacked = Sink::Write;
      Decompress20(window.data(), input.data(), false);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (Sink::pos != original.size() || std::memcmp(out.data(), original.data(), original.size()) != 0)
    state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(original.size());
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Prepared {
  std::string name;
  Bytes original, m15, m20;
};

std::vector<Prepared>& Files() {
  static std::vector<Prepared> files;
  return files;
}

void RegisterCorpus() {
  fs::path corpus = ZOK_CORPUS_DIR;
  // A text, a book, object code, a picture and a spreadsheet.
  const char* picks[] = {"calgary/paper1", "calgary/book1", "calgary/obj2", "calgary/pic", "canterbury/kennedy.xls"};
  const char* only = std::getenv("ZOK_BENCH_ONLY");
  for (const char* pick : picks) {
    fs::path p = corpus / pick;
    if (!fs::is_regular_file(p) || (only != nullptr && std::string(pick).find(only) == std::string::npos)) continue;
    Prepared f;
    f.name = pick;
    f.original = ReadFile(p);
    f.m15 = zoktest::Encode15(f.original);
    roundtrip::PackOptions opt;
    opt.level = 3;
    std::vector<Bytes> packed = roundtrip::Pack({f.original}, opt);
    if (packed.empty()) continue;
    f.m20 = packed[0];
    Files().push_back(std::move(f));
  }
  for (const Prepared& f : Files()) {
    benchmark::RegisterBenchmark(("decode/m15/" + f.name).c_str(),
                                 [&f](benchmark::State& s) { Decode(s, f.original, f.m15, true); });
    benchmark::RegisterBenchmark(("decode/m20/" + f.name).c_str(),
                                 [&f](benchmark::State& s) { Decode(s, f.original, f.m20, false); });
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
