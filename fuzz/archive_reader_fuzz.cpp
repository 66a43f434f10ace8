// archive_reader_fuzz.cpp - fuzz target: recognising, walking and listing any file.
//
// Each input is written to a scratch file that the reader opens as the archive; then
// IsArchive, a walk over every block with ReadHeader (any type and FileHeaders), and the
// listing run on it (v when bit 1 of the length is set, else l); the comment, AV and
// recovery headers are looked up and checked, and an authenticity block is deciphered,
// decoded and verified by the listing. Listings go to /dev/null.
// The shell's archive panel reads it too: the root, then every folder it shows (from the
// header cache, and once more from the file).
// Inputs of odd length list with -v, so that the next-volume path (a missing volume) runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "extract/list_archives.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/shell_state.h"
#include "update/authenticity.h"

namespace {

std::string scratch_name;

void Init() {
  InitCrcTable();
  std::freopen("/dev/null", "w", stdout);
  const char* dir = std::getenv("TMPDIR");
  scratch_name = std::string(dir && *dir ? dir : "/tmp") + "/zok_fuzz_" + std::to_string(std::random_device{}()) + ".ZOK";
  frame.stdout_mode = true;
  frame.stdout_redirected = true;  // output goes nowhere: timed boxes need not wait
  ConnectAuthenticityCheck();  // the listing verifies and describes authenticity blocks
  continue_after_broken_header = [] { return true; };
  memory.work_alloc_size = memory.work_size = 1u << 20;  // room for the panel and its cache
}

void ReadPanels() {
  archive_panel.archive_path.clear();
  ReadArchivePanel(true);
  std::vector<std::string> dirs;
  for (int32_t i = 1; i < panel.panel_count && dirs.size() < 8; i++)
    if (panel.entries[i].attr & ATTR_DIRECTORY) dirs.push_back(panel.entries[i].host_name);
  for (const std::string& dir : dirs) {
    archive_panel.archive_path = dir;
    ReadArchivePanel(false);
    archive_panel.cache_holds_archive = false;
    ReadArchivePanel(false);
  }
  archive_panel.archive_path.clear();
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
    ReadPanels();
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
