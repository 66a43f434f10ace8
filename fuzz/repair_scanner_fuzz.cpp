// repair_scanner_fuzz.cpp - fuzz target: command r's readers over any file.
//
// Each input is written to a scratch file and repaired as command r would: RecoverSectors
// looks for the recovery record (walk, then the 4,096-byte window search), rebuilds
// sectors into a second scratch file and walks its headers; then the reconstruction scan
// runs over the input and, when sectors were rebuilt, over the rebuilt file. Every
// question is answered Yes (-y), so suspicious entries are taken and their data copied.
// Output goes to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "codec/checksum.h"
#include "files/safe_io.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "update/repair.h"

namespace {

std::string scratch_name, rebuilt_name, rebuilt_archive;

void Init() {
  InitCrcTable();
  std::freopen("/dev/null", "w", stdout);
  const char* dir = std::getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/zok_repair_fuzz_" + std::to_string(std::random_device{}());
  scratch_name = base + ".ZOK";
  rebuilt_name = base + "_RECOVER.ZOK";
  rebuilt_archive = base + "_RECONST.ZOK";
  frame.stdout_mode = true;
  frame.stdout_redirected = true;  // timed boxes do not wait
  options.assume_yes = true;
}

bool WriteScratch(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(scratch_name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (!WriteScratch(data, size)) return 0;
  repair = RepairState{};
  arc = ArchiveState{};
  int source = DosOpen(scratch_name.c_str(), DOS_READ);
  int rebuilt = DosCreate(rebuilt_name.c_str(), 0);
  if (source < 0 || rebuilt < 0) return 0;
  arc.archive_handle = source;
  int result = RecoverSectors(rebuilt);
  int output = DosCreate(rebuilt_archive.c_str(), 0);
  if (output >= 0) {
    ReconstructArchive(source, output);
    if (result != 0) {
      SafeSeek(output, 0, DOS_SEEK_SET);
      ReconstructArchive(rebuilt, output);
    }
    DosClose(output);
  }
  DosClose(rebuilt);
  DosClose(source);
  arc.archive_handle = 0;
  return 0;
}
