// bench_extract.cpp - extraction and testing speed of the zok program against gzip -d on the same data.
//
// The set-up builds about 100 MB of corpus files in a scratch directory (copies of the
// corpus, repeated), packs them with `zok a` and concatenates them into one file packed
// with `gzip -6`. Each benchmark then runs a whole program on that data, so the figures
// include process start, file creation and writing: `zok x` (extract every file),
// `zok t` (decode and check, nothing written) and `gzip -dc` (decompress to a file).
// Compare the medians: x should be at least as fast as gzip -d, t faster than x.
// ZOK_BIN names the program (default: zok beside the bench directory); ZOK_BENCH_TMP the
// scratch directory (default: the system's temporary directory).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t TARGET_BYTES = 100u << 20;

struct BenchData {
  bool ready = false;
  std::string skip_reason;
  fs::path dir, zok;
  uintmax_t bytes = 0;
};

int Run(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

BenchData Prepare() {
  BenchData d;
  fs::path corpus = ZOK_CORPUS_DIR;
  if (!fs::is_directory(corpus)) {
    d.skip_reason = "corpus not found";
    return d;
  }
  const char* bin = std::getenv("ZOK_BIN");
  std::error_code ec;
  d.zok = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "zok";
  if (!fs::exists(d.zok)) {
    d.skip_reason = "zok program not found (set ZOK_BIN)";
    return d;
  }
  const char* tmp = std::getenv("ZOK_BENCH_TMP");
  d.dir = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / "zok-bench-extract";
  fs::remove_all(d.dir, ec);
  fs::create_directories(d.dir / "src");
  for (int round = 0; d.bytes < TARGET_BYTES; round++) {
    uintmax_t before = d.bytes;
    for (const char* sub : {"silesia", "calgary", "canterbury"}) {
      if (!fs::is_directory(corpus / sub)) continue;
      for (const auto& e : fs::directory_iterator(corpus / sub)) {
        if (!e.is_regular_file() || d.bytes >= TARGET_BYTES) continue;
        fs::copy_file(e.path(), d.dir / "src" / (e.path().filename().string() + "." + std::to_string(round)));
        d.bytes += e.file_size();
      }
    }
    if (d.bytes == before) {
      d.skip_reason = "corpus is empty";
      return d;
    }
  }
  if (Run("cd " + Quote(d.dir / "src") + " && " + Quote(d.zok) + " a ../B.ZOK '*.*' > /dev/null") != 0 ||
      Run("cd " + Quote(d.dir / "src") + " && cat * > ../all.dat && gzip -6 -c ../all.dat > ../all.gz") != 0) {
    d.skip_reason = "packing the data failed";
    return d;
  }
  d.ready = true;
  return d;
}

const BenchData& Data() {
  static BenchData data = Prepare();
  return data;
}

void RunProgram(benchmark::State& state, const std::string& command) {
  const BenchData& d = Data();
  if (!d.ready) {
    state.SkipWithError(d.skip_reason.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(d.dir / "out", ec);
    fs::remove(d.dir / "all.out", ec);
    state.ResumeTiming();
    if (Run("cd " + Quote(d.dir) + " && " + command) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}

void BM_ZokExtract(benchmark::State& state) {
  RunProgram(state, Quote(Data().zok) + " x -y B.ZOK out/ > /dev/null");
}
void BM_ZokTest(benchmark::State& state) { RunProgram(state, Quote(Data().zok) + " t B.ZOK > /dev/null"); }
void BM_GzipDecompress(benchmark::State& state) { RunProgram(state, "gzip -dc all.gz > all.out"); }

BENCHMARK(BM_ZokExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZokTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
