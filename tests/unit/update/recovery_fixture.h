// recovery_fixture.h - shared pieces of the recovery record tests: a scratch directory
// as the current directory, in-process archive commands over corpus files, and an
// independent check of a recovery record against the bytes it covers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>
#include <utime.h>

#include "codec/checksum.h"
#include "files/mask_list.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "frame/state.h"
#include "update/add_to_archive.h"
#include "update/delete_from_archive.h"
#include "update/recovery_record.h"
#include "tests/support/scratch_dir.h"

namespace recovery_test {

namespace fs = std::filesystem;

// The shared corpus: $ZOK_CORPUS, else beside the source tree.
inline std::string CorpusDir() {
  if (const char* env = std::getenv("ZOK_CORPUS")) return env;
  std::string here = __FILE__;  // .../tests/unit/update/recovery_fixture.h
  for (int i = 0; i < 5; i++) here = here.substr(0, here.rfind('/'));
  return here + "/shared/corpus";
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}
// A fixed modification time (2020-01-02), so archives made from the file are the same
// bytes in every run.
inline void FixTime(const std::string& name) {
  struct utimbuf times = {1577923200, 1577923200};
  utime(name.c_str(), &times);
}

// What a recovery record says and whether it matches the bytes in front of it.
struct RecordCheck {
  bool present = false;        // a ProtectHeader was reached by walking the blocks
  bool flag = false;           // ARC_RECOVERY in the MainHeader
  uint32_t position = 0;       // of the ProtectHeader
  uint32_t sectors = 0;        // rec_sectors
  uint32_t total_blocks = 0;
  uint32_t add_size = 0;
  bool header_ok = false;      // check value, version, flags, mark
  bool ends_file = false;      // header + add_size reach exactly the end of the file
  bool words_ok = false;       // every check word matches its sector
  bool parity_ok = false;      // every parity sector is the XOR of its slot
};

// Walks the archive (no module in front) to its ProtectHeader and recomputes the record.
inline RecordCheck CheckRecord(const std::string& bytes) {
  RecordCheck r;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < 20) return r;
  r.flag = (GetLe16(b + 10) & ARC_RECOVERY) != 0;
  size_t pos = 7 + GetLe16(b + 12);
  while (pos + 11 <= bytes.size()) {
    uint16_t flags = GetLe16(b + pos + 3), size = GetLe16(b + pos + 5);
    uint32_t add = (flags & 0x8000) ? GetLe32(b + pos + 7) : 0;
    if (b[pos + 2] == BLOCK_PROTECT) break;
    if (size < 7) return r;
    pos += size + add;
  }
  if (pos + 26 > bytes.size() || b[pos + 2] != BLOCK_PROTECT) return r;
  r.present = true;
  ProtectHeader h;
  ParseProtectHeader(b + pos, &h);
  r.position = static_cast<uint32_t>(pos);
  r.sectors = h.rec_sectors;
  r.total_blocks = h.total_blocks;
  r.add_size = h.add_size;
  r.header_ok = h.head_crc == ProtectHeaderCrc(h) && h.rec_version == 20 && h.head_flags == 0xC000 &&
                h.head_size == 26 && std::string(reinterpret_cast<const char*>(h.mark), 8) == "Protect!";
  r.ends_file = pos + 26 + static_cast<uint64_t>(h.add_size) == bytes.size();
  if (!r.ends_file || h.rec_sectors == 0 || 26 + 2ull * h.total_blocks + 512ull * h.rec_sectors > bytes.size() - pos)
    return r;
  std::vector<uint8_t> parity(512 * h.rec_sectors, 0);
  r.words_ok = true;
  for (uint32_t k = 0; k < h.total_blocks; k++) {
    uint8_t sector[512] = {};
    size_t from = 512ull * k;
    size_t count = from < pos ? std::min<size_t>(512, pos - from) : 0;
    std::copy(b + from, b + from + count, sector);
    uint16_t word = static_cast<uint16_t>(Crc32(0xFFFFFFFFu, sector, 512));
    if (word != GetLe16(b + pos + 26 + 2 * k)) r.words_ok = false;
    for (int i = 0; i < 512; i++) parity[512 * (k % h.rec_sectors) + i] ^= sector[i];
  }
  r.parity_ok = std::equal(parity.begin(), parity.end(), b + pos + 26 + 2 * h.total_blocks);
  return r;
}

// A scratch directory as the current directory, the run state reset, and in-process
// commands on T.ZOK (or another name).
class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("zok-recovery");
    dir_ = scratch_.path();
    InitCrcTable();
    ResetState();
  }
  void TearDown() override { ASSERT_TRUE(scratch_.Remove()); }
  static void ResetState() {
    frame = FrameState{};
    frame.stdout_mode = true;
    frame.stdout_redirected = true;  // timed boxes do not wait
    options = Options{};
    setup = SetupRecord{};
    setup.level = 0;
    arc = ArchiveState{};
  }
  // Copies corpus files (paths below the corpus) into the scratch directory under their
  // file names and returns those names.
  std::vector<std::string> Corpus(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& p : paths) {
      fs::path from = fs::path(CorpusDir()) / p;
      if (!fs::exists(from)) return {};
      std::string name = from.filename().string();
      WriteFile(name, ReadFile(from));
      FixTime(name);
      names.push_back(name);
    }
    return names;
  }
  // Runs a, d or another adding command over the given masks.
  void Run(const char* command, const std::vector<std::string>& masks, const char* archive = "T.ZOK") {
    std::snprintf(frame.command, sizeof frame.command, "%s", command);
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive);
    SetupMaskList();
    for (const auto& m : masks) AddMask(m.c_str());
    arc = ArchiveState{};
    if (command[0] == 'D') DeleteFromArchive();
    else AddToArchive();
    ClearMasks();
  }
  // Command rr with the given digit (0 to 9, or -1 for none) on archive.
  void Protect(int digit, const char* archive = "T.ZOK") {
    std::snprintf(frame.command, sizeof frame.command, digit < 0 ? "RR" : "RR%d", digit);
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive);
    arc = ArchiveState{};
    StartRecoveryRun(digit < 0 ? RECOVERY_AUTOMATIC : static_cast<uint8_t>(digit));
    ProtectArchive();
  }
  zoktest::ScratchDir scratch_;
  fs::path dir_;
};

}  // namespace recovery_test
