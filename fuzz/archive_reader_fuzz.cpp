// archive_reader_fuzz.cpp - fuzz target: recognising, walking and listing any file.
//
// Each input is written to a scratch file that the reader opens as the archive; then
// IsArchive, a walk over every block with ReadHeader (any type and FileHeaders), and the
// listing run on it (v when bit 1 of the length is set, else l); the comment, AV and
// recovery headers are looked up and checked, and an authenticity block is deciphered,
// decoded and verified by the listing. Listings go to /dev/null.
// Inputs of odd length list with -v, so that the next-volume path (a missing volume) runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "codec/checksum.h"
#include "extract/list_archives.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "update/authenticity.h"

namespace {

std::string scratch_name;

void Init() {
  InitCrcTable();
  std::freopen("/dev/null", "w", stdout);
  const char* dir = std::getenv("TMPDIR");
  scratch_name = std::string(dir && *dir ? dir : "/tmp") + "/zok_fuzz_" + std::to_string(std::random_device{}()) + ".ZOK";
  frame.stdout_mode = true;
  ConnectAuthenticityCheck();  // the listing verifies and describes authenticity blocks
}

bool WriteScratch(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(scratch_name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void Walk() {
  arc.archive_handle = DosOpen(scratch_name.c_str(), DOS_READ);
  if (arc.archive_handle < 0) return;
  if (IsArchive() != ARCFORM_NONE) {
    SkipMainComment();
    // Every block found ends beyond its start, so the walk ends; the bound is a backstop.
    for (int blocks = 0; blocks < 100000 && ReadHeader(0) > 0; blocks++)
      SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    SkipMainComment();
    for (int files = 0; files < 100000 && ReadHeader(BLOCK_FILE) > 0; files++)
      SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    // The blocks found by type, with their header checks.
    for (int type : {BLOCK_COMMENT, BLOCK_AV, BLOCK_PROTECT}) {
      SkipMainComment();
      if (ReadHeader(type) > 0) CheckHeaderCrc(type);
    }
  }
  DosClose(arc.archive_handle);
  arc.archive_handle = 0;
}

void List(bool verbose, bool volumes) {
  std::snprintf(frame.command, sizeof frame.command, "%s", verbose ? "V" : "L");
  options.volumes = volumes;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", scratch_name.c_str());
  ClearArchiveNames();
  AddArchiveName(frame.archive_name);
  SetupMaskList();
  AddMask("*.*");
  ListArchives();
  ClearMasks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (!WriteScratch(data, size)) return 0;
  Walk();
  List((size & 2) != 0, (size & 1) != 0);
  return 0;
}
