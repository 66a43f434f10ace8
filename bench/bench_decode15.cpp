// bench_decode15.cpp - decoding speed of the method 1.5 decoder against the method 2.0
// decoder on the same corpus files and output sizes, in the same run.
//
// Each file is packed once by the test-side 1.5 encoder (greedy parse) and once by our
// compressor at level 3; both decoders then decode from memory into a preallocated
// buffer, so the figures are the decoders' own. ZOK_BENCH_ONLY=<text> takes only the
// files whose name contains the text. Counters: ratio (packed / original) and the
// decoding rate in bytes per second; compare the m15 and m20 lines of one file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/decode_harness.h"
#include "codec/decompress15.h"
#include "tests/support/encode15.h"

namespace fs = std::filesystem;

namespace {

using decode_bench::Bytes;

// The method 1.5 decoder on one whole file, as DecodeBenchmark's call.
void Decode15(uint8_t* window, uint8_t* input) {
  Decompress15(window, input, decode_bench::MemoryStream::Read, decode_bench::MemoryStream::Write, false);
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
  for (const char* pick : picks) {
    fs::path p = corpus / pick;
    if (!fs::is_regular_file(p) || !decode_bench::Wanted(pick)) continue;
    Prepared f;
    f.name = pick;
    f.original = decode_bench::ReadFile(p);
    f.m15 = zoktest::Encode15(f.original);
    f.m20 = decode_bench::PackLevel3(f.original);
    if (f.m20.empty()) continue;
    Files().push_back(std::move(f));
  }
  for (const Prepared& f : Files()) {
    benchmark::RegisterBenchmark(("decode/m15/" + f.name).c_str(), [&f](benchmark::State& s) {
      decode_bench::DecodeBenchmark(s, f.original, f.m15, Decode15);
    });
    benchmark::RegisterBenchmark(("decode/m20/" + f.name).c_str(), [&f](benchmark::State& s) {
      decode_bench::DecodeBenchmark(s, f.original, f.m20, decode_bench::Decode20);
    });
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
