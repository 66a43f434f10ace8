// add_delete_test.cpp - adding to, replacing in and deleting from archives in-process,
// with the resulting archives walked block by block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/checksum.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/add_to_archive.h"
#include "files/mask_list.h"
#include "update/delete_from_archive.h"
#include "platform/platform.h"
#include "update/finish_archive.h"
#include "update/scan_old_archive.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

// Stand-ins while the frame's break check and error log are not linked in; the frame's
// own definitions replace them.
__attribute__((weak)) void CheckUserBreak() {}
__attribute__((weak)) void LogError(int, const char*) {}

namespace {

struct Entry {
  std::string name;
  uint16_t flags;
  uint8_t method;
  uint32_t attr;
  uint32_t crc;
  std::string data;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Walks an archive of stored entries; other blocks are listed with their type as name.
std::vector<Entry> Walk(const std::string& bytes) {
  std::vector<Entry> out;
  EXPECT_GE(bytes.size(), 20u);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t pos = 7 + GetLe16(b + 12);
  while (pos + 7 <= bytes.size()) {
    uint16_t flags = GetLe16(b + pos + 3), size = GetLe16(b + pos + 5);
    uint32_t add = (flags & 0x8000) ? GetLe32(b + pos + 7) : 0;
    if (b[pos + 2] == 0x74) {
      FileHeader h;
      ParseFileHeader(b + pos, &h);
      std::string name(bytes.data() + pos + 32, h.name_size);
      EXPECT_EQ(h.head_crc, FileHeaderCrc(h, name.c_str())) << name;
      out.push_back({name, h.head_flags, h.method, h.file_attr, h.file_crc, bytes.substr(pos + size, add)});
    } else {
      out.push_back({std::string("block ") + std::to_string(b[pos + 2]), flags, 0, 0, 0, ""});
    }
    pos += size + add;
  }
  EXPECT_EQ(pos, bytes.size());
  return out;
}

uint32_t CrcOf(const std::string& s) { return ~Crc32(0xFFFFFFFFu, s.data(), s.size()); }

class UpdateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("zok-update");
    dir_ = scratch_.path();
    InitCrcTable();
    frame = FrameState{};
    frame.stdout_mode = true;
    frame.stdout_redirected = true;  // nobody reads the closing warnings: no waits after them
    options = Options{};
    setup = SetupRecord{};
    setup.level = 0;
  }
  void TearDown() override { ASSERT_TRUE(scratch_.Remove()); }
  void Write(const std::string& name, const std::string& data) {
    fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << data;
  }
  // Runs a command over the named files (collected in this order).
  void Run(const char* command, const std::vector<std::string>& files, uint32_t time = 0x21000000) {
    std::snprintf(frame.command, sizeof frame.command, "%s", command);
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "T.ZOK");
    (void)time;
    SetupMaskList();
    for (const auto& f : files) AddMask(f.c_str());
    arc = ArchiveState{};
    if (command[0] == 'D') DeleteFromArchive();
    else AddToArchive();
  }
  std::string Archive() { return ReadFile(dir_ / "T.ZOK"); }
  zoktest::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(UpdateCommand, AddReplaceKeepsPlaceAppendsNew) {
  Write("A.TXT", "first");
  Write("B.TXT", "second");
  Run("A", {"A.TXT", "B.TXT"});
  auto entries = Walk(Archive());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "A.TXT");
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[0].crc, CrcOf("first"));
  EXPECT_EQ(entries[0].method, '0');
  Write("A.TXT", "changed A");
  Write("C.TXT", "third");
  Run("A", {"C.TXT", "A.TXT"});
  entries = Walk(Archive());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A.TXT");
  EXPECT_EQ(entries[0].data, "changed A");
  EXPECT_EQ(entries[1].name, "B.TXT");
  EXPECT_EQ(entries[1].data, "second");
  EXPECT_EQ(entries[2].name, "C.TXT");
  EXPECT_EQ(frame.exit_code, 0);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("$ZOK$_", 0), std::string::npos) << e.path();
}

TEST_F(UpdateCommand, OldEntriesFoundThroughAnIndexNotByComparingEveryFile) {
  // Each old entry is looked up among the collected files: the work grows with old
  // entries plus files, not with their product (n * n / 2 comparisons before).
  const int n = 1000;
  std::vector<std::string> files;
  for (int i = 0; i < n; i++) files.push_back("D/file" + std::to_string(i) + ".txt");
  for (const auto& f : files) Write(f, "v1");
  Run("A", {"D"});
  ASSERT_EQ(Walk(Archive()).size(), static_cast<size_t>(n));
  for (const auto& f : files) Write(f, "v2");
  uint64_t before = replace_name_comparisons;
  Run("A", {"D"});
  EXPECT_LE(replace_name_comparisons - before, static_cast<uint64_t>(n));
  auto entries = Walk(Archive());
  ASSERT_EQ(entries.size(), static_cast<size_t>(n));
  EXPECT_EQ(entries[0].name, "D\\file0.txt");
  for (const auto& e : entries) EXPECT_EQ(e.data, "v2") << e.name;
}

TEST_F(UpdateCommand, NamesDifferingOnlyInCaseKeepTheirOwnEntries) {
  Write("README", "upper");
  Write("readme", "lower");
  Run("A", {"readme", "README"});
  auto entries = Walk(Archive());
  ASSERT_EQ(entries.size(), 2u);
  Write("README", "upper 2");
  Write("readme", "lower 2");
  Run("A", {"README", "readme"});  // collected in the other order than stored
  auto updated = Walk(Archive());
  ASSERT_EQ(updated.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(updated[i].name, entries[i].name) << "each file replaces the entry of its own spelling";
    EXPECT_EQ(updated[i].data, updated[i].name == "README" ? "upper 2" : "lower 2") << updated[i].name;
  }
  // Without an entry of its own spelling a file still replaces the entry equal without
  // regard to case (a DOS-made MAKEFILE by Makefile), in its place and under its spelling.
  fs::rename("readme", "ReadMe");
  Write("ReadMe", "lower 3");
  Run("A", {"ReadMe"});
  size_t place = entries[0].name == "readme" ? 0 : 1;
  updated = Walk(Archive());
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_EQ(updated[place].name, "ReadMe");
  EXPECT_EQ(updated[place].data, "lower 3");
  EXPECT_EQ(updated[1 - place].name, "README");
}

TEST_F(UpdateCommand, NothingToAddLeavesArchiveUntouched) {
  Write("A.TXT", "first");
  Run("A", {"A.TXT"});
  std::string before = Archive();
  Run("U", {"A.TXT"});  // the archived copy is as new as the file
  EXPECT_EQ(Archive(), before);
  EXPECT_EQ(frame.exit_code, 1);
  Run("F", {"NEW.TXT"});  // f never adds
  EXPECT_EQ(Archive(), before);
}

TEST_F(UpdateCommand, VanishedFileKeepsOldEntry) {
  Write("A.TXT", "first");
  Write("B.TXT", "second");
  Run("A", {"A.TXT", "B.TXT"});
  Write("A.TXT", "newer A");
  Write("B.TXT", "newer B");
  after_collection_hook = [] { fs::remove("A.TXT"); };
  Run("M", {"A.TXT", "B.TXT"});
  after_collection_hook = nullptr;
  auto entries = Walk(Archive());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "first");  // kept, the disk file was gone
  EXPECT_EQ(entries[1].data, "newer B");
  EXPECT_EQ(frame.exit_code, 1);
  EXPECT_FALSE(fs::exists("B.TXT"));   // moved
}

// A file replaced between collection and packing: only a regular file at the name is
// read, and the entry's size and data are those of the file opened then.
int replacement = 0;
void ReplaceB() {
  fs::remove("B.TXT");
  switch (replacement) {
    case 0: fs::create_directory("B.TXT"); break;
    case 1: fs::create_symlink("SECRET.TXT", "B.TXT"); break;
    case 2: ASSERT_EQ(mkfifo("B.TXT", 0644), 0); break;
    case 3: std::ofstream("B.TXT", std::ios::binary) << "shorter"; break;
  }
}

TEST_F(UpdateCommand, FileReplacedAfterCollection) {
  const char* kinds[] = {"directory", "symlink", "fifo", "shorter file"};
  for (replacement = 0; replacement < 4; replacement++) {
    SCOPED_TRACE(kinds[replacement]);
    fs::remove_all("B.TXT");
    fs::remove("T.ZOK");
    Write("A.TXT", "first");
    Write("B.TXT", "second, a longer text");
    Write("SECRET.TXT", "never archived");
    after_collection_hook = ReplaceB;
    frame.exit_code = 0;
    Run("A", {"A.TXT", "B.TXT"});
    after_collection_hook = nullptr;
    auto entries = Walk(Archive());
    ASSERT_EQ(entries.size(), replacement == 3 ? 2u : 1u);
    EXPECT_EQ(entries[0].data, "first");
    if (replacement == 3) {
      EXPECT_EQ(entries[1].data, "shorter");
      EXPECT_EQ(entries[1].crc, CrcOf("shorter"));
      EXPECT_EQ(frame.exit_code, 0);
    } else {
      EXPECT_EQ(frame.exit_code, 1);  // "Cannot open B.TXT"
    }
  }
}

TEST_F(UpdateCommand, DeleteCopiesKeptEntriesExactlyAndErasesEmptyArchive) {
  Write("A.TXT", "first");
  Write("B.TXT", "second");
  Write("C.TXT", "third");
  Run("A", {"A.TXT", "B.TXT", "C.TXT"});
  std::vector<Entry> kept = Walk(Archive());
  ASSERT_EQ(kept.size(), 3u);
  kept.erase(kept.begin() + 1);
  Run("D", {"B.TXT"});
  ASSERT_TRUE(fs::exists(dir_ / "T.ZOK"));
  std::vector<Entry> after = Walk(Archive());
  ASSERT_EQ(after.size(), kept.size());
  for (size_t i = 0; i < kept.size(); i++) {
    EXPECT_EQ(after[i].name, kept[i].name);
    EXPECT_EQ(after[i].flags, kept[i].flags);
    EXPECT_EQ(after[i].method, kept[i].method);
    EXPECT_EQ(after[i].attr, kept[i].attr);
    EXPECT_EQ(after[i].crc, kept[i].crc);
    EXPECT_EQ(after[i].data, kept[i].data);
  }
  Run("D", {"A.TXT", "C.TXT"});
  EXPECT_FALSE(fs::exists(dir_ / "T.ZOK"));
}

// Old entries are copied in large pieces: a copy longer than one piece stops exactly at
// its count, and data that must all be there but ends early is a read error.
TEST_F(UpdateCommand, CopiesStopAtTheirCountAndAShortSourceIsAReadError) {
  std::string data(2 * 1024 * 1024 + 777, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + (i >> 11));
  Write("SRC.BIN", data);
  int source = DosOpen("SRC.BIN", DOS_READ);
  int target = DosCreate("DST.BIN", 0);
  ASSERT_GT(source, 0);
  ASSERT_GT(target, 0);
  const uint32_t first = 1024 * 1024 + 33;
  EXPECT_EQ(CopyBytes(source, target, first), first);
  EXPECT_EQ(DosSeek(source, 0, DOS_SEEK_CUR), static_cast<int64_t>(first));
  EXPECT_EQ(CopyBytes(source, target, COPY_TO_END), data.size() - first);
  DosClose(target);
  EXPECT_EQ(ReadFile("DST.BIN"), data);
  DosSeek(source, -10, DOS_SEEK_END);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        int out = DosCreate("SHORT.BIN", 0);
        CopyExactly(source, out, 11);
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "Read error");
  DosClose(source);
}

}  // namespace
