// confined_output_test.cpp - which paths extraction confines below the destination, and that
// CreateWithPrompt/CreatePath go through the confinement while it is on.
#include "extract/confined_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "files/safe_io.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("confined", false);
    top = scratch_.path();
    fs::create_directories(top / "outside");
    dest = (top / "dest").string() + "\\";
  }
  void TearDown() override {
    EndConfinedOutput();
    ASSERT_TRUE(scratch_.Remove());
  }
  std::string In(const std::string& rel) const { return dest + rel; }

  zoktest::ScratchDir scratch_;
  fs::path top;
  std::string dest;
};

TEST_F(Confined, DestinationIsMadeOnFirstUseAndSymlinksRefused) {
  BeginConfinedOutput(dest.c_str());
  EXPECT_NE(create_services, nullptr);
  char path[400];
  std::snprintf(path, sizeof path, "%s", In("SUB\\A.TXT").c_str());
  int h = CreateWithPrompt(path, 0, 2);  // makes dest and SUB first
  ASSERT_GT(h, 4);
  DosClose(h);
  EXPECT_TRUE(fs::exists(top / "dest/SUB/A.TXT"));
  fs::create_directory_symlink(top / "outside", top / "dest/LINK");
  std::snprintf(path, sizeof path, "%s", In("LINK\\B.TXT").c_str());
  EXPECT_EQ(CreateWithPrompt(path, 0, 1), -1);
  std::snprintf(path, sizeof path, "%s", In("LINK\\DEEP\\C.TXT").c_str());
  EXPECT_EQ(CreateWithPrompt(path, 0, 1), -1);
  EXPECT_TRUE(fs::is_empty(top / "outside"));
  EXPECT_EQ(ConfinedGetAttr(In("sub\\a.txt").c_str()), ATTR_ARCHIVE);  // case-insensitive
  EXPECT_EQ(ConfinedDelete(In("SUB\\A.TXT").c_str()), 0);
}

TEST_F(Confined, PathsOutsideTheDestinationAreTheUsersOwn) {
  BeginConfinedOutput(dest.c_str());
  // A name typed at the Rename answer: another directory, an absolute path.
  std::string other = (top / "outside" / "RENAMED.TXT").string();
  int h = ConfinedCreateNew(other.c_str(), 0);
  ASSERT_GT(h, 4);
  DosClose(h);
  EXPECT_TRUE(fs::exists(other));
  EndConfinedOutput();
  EXPECT_EQ(create_services, nullptr);
}

// An interrupted E or X: the partial file is removed through the root, so a directory
// replaced by a symlink meanwhile never leads the deletion outside; other commands and a
// path of the user's own keep their files.
TEST_F(Confined, InterruptedExtractionDeletesItsPartialFileBelowTheRootOnly) {
  struct Case {
    const char* command;
    bool swap_for_symlink;
    bool deleted_inside;
  } cases[] = {{"X", false, true}, {"E", false, true}, {"T", false, false}, {"X", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.swap_for_symlink ? " swapped" : ""));
    fs::remove_all(top / "dest");
    fs::remove_all(top / "outside");
    fs::create_directories(top / "outside");
    BeginConfinedOutput(dest.c_str());
    char path[TEMP_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s", In("SUB\\PART.TXT").c_str());
    int h = CreateWithPrompt(path, 0, 1);
    ASSERT_GT(h, 4);
    DosClose(h);
    std::FILE* victim = std::fopen((top / "outside/PART.TXT").c_str(), "w");
    ASSERT_NE(victim, nullptr);
    std::fclose(victim);
    if (c.swap_for_symlink) {
      fs::rename(top / "dest/SUB", top / "dest/OLD");
      fs::create_directory_symlink(top / "outside", top / "dest/SUB");
    }
    std::snprintf(frame.command, sizeof frame.command, "%s", c.command);
    std::snprintf(cmd_files.extracting, sizeof cmd_files.extracting, "%s", path);
    EndConfinedOutput();
    EXPECT_TRUE(fs::exists(top / "outside/PART.TXT"));
    if (!c.swap_for_symlink) {
      EXPECT_EQ(fs::exists(top / "dest/SUB/PART.TXT"), !c.deleted_inside);
    }
    if (c.command[0] != 'T') {
      EXPECT_EQ(cmd_files.extracting[0], 0);
    }
    cmd_files.extracting[0] = 0;
  }
  frame.command[0] = 0;
}

// Files written ahead of a member's turn: made in the destination once it exists, put in
// the place of the member's staged output (and then in the target's by the commit), or
// deleted - when discarded, and every one still there when confinement ends. One never
// replaces anything but the staged file of our own.
TEST_F(Confined, FilesMadeAheadTakeTheStagedFilesPlaceOrGo) {
  auto ahead_files = [&] {
    int n = 0;
    for (auto& e : fs::directory_iterator(top / "dest"))
      if (e.path().filename().string().rfind("$ZOK$_", 0) == 0) n++;
    return n;
  };
  BeginConfinedOutput(dest.c_str());
  BeginStagedOutput();
  std::string name;
  EXPECT_EQ(CreateAheadFile(0, name), -2);  // no destination yet
  fs::create_directories(top / "dest/SUB");
  int h = CreateAheadFile(0, name);
  ASSERT_GT(h, 4);
  EXPECT_EQ(name.rfind(dest + "$ZOK$_", 0), 0u) << name;
  ASSERT_EQ(DosWrite(h, "ahead", 5), 5);
  DosClose(h);
  EXPECT_EQ(AdoptAheadFile(name), -1);  // no output begun

  char path[400];
  std::snprintf(path, sizeof path, "%s", In("SUB\\A.TXT").c_str());
  int staged = CreateWithPrompt(path, 0, 1);
  ASSERT_GT(staged, 4);
  DosClose(staged);
  EXPECT_EQ(AdoptAheadFile(name), 0);
  EXPECT_EQ(CommitStagedOutput(true), 0);
  EXPECT_EQ(ahead_files(), 0);
  std::FILE* f = std::fopen((top / "dest/SUB/A.TXT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char got[8] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, f), 5u);
  std::fclose(f);
  EXPECT_STREQ(got, "ahead");

  // The staged file swapped for a symlink: refused, the file ahead stays ours to delete.
  h = CreateAheadFile(0, name);
  ASSERT_GT(h, 4);
  DosClose(h);
  std::snprintf(path, sizeof path, "%s", In("SUB\\B.TXT").c_str());
  staged = CreateWithPrompt(path, 0, 1);
  ASSERT_GT(staged, 4);
  DosClose(staged);
  std::string staged_host = HostPath(cmd_files.extracting);
  fs::remove(staged_host);
  fs::create_symlink(top / "outside/VICTIM", staged_host);
  EXPECT_EQ(AdoptAheadFile(name), -1);
  EXPECT_FALSE(fs::exists(top / "outside/VICTIM"));
  fs::remove(staged_host);
  CommitStagedOutput(false);
  DiscardAheadFile(name);
  EXPECT_EQ(ahead_files(), 0);

  int first = CreateAheadFile(0, name);
  ASSERT_GT(first, 4);
  int second = CreateAheadFile(ATTR_READONLY, name);
  ASSERT_GT(second, 4);
  DosClose(first);
  DosClose(second);
  EXPECT_EQ(ahead_files(), 2);
  EndConfinedOutput();
  EXPECT_EQ(ahead_files(), 0);
  EXPECT_TRUE(fs::is_empty(top / "outside"));
}

// A temporary file of ours swapped for a symlink by someone else who may write to the
// destination: neither taking a file made ahead into the staged file's place nor putting
// the staged file over an existing one follows it (the mode of the file replaced would
// otherwise go to whatever the link names).
TEST_F(Confined, OwnTemporariesSwappedForSymlinksAreNotFollowed) {
  fs::path victim = top / "outside/VICTIM";
  fs::create_directories(top / "dest");
  for (const fs::path& p : {victim, top / "dest/OLD.TXT"}) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  auto victim_mode = [&] { return fs::status(victim).permissions(); };
  const fs::perms before = victim_mode();
  fs::permissions(top / "dest/OLD.TXT", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                          fs::perms::group_read);
  int saved_overwrite = options.overwrite;
  options.overwrite = OVERWRITE_ALL;
  BeginConfinedOutput(dest.c_str());
  BeginStagedOutput();
  char path[400];

  // The file made ahead swapped before its member's turn.
  std::string name;
  int h = CreateAheadFile(0, name);
  ASSERT_GT(h, 4);
  DosClose(h);
  std::snprintf(path, sizeof path, "%s", In("OLD.TXT").c_str());
  int staged = CreateWithPrompt(path, 0, 1);
  ASSERT_GT(staged, 4);
  DosClose(staged);
  fs::remove(HostPath(name.c_str()));
  fs::create_symlink(victim, HostPath(name.c_str()));
  EXPECT_EQ(AdoptAheadFile(name), -1);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(HostPath(cmd_files.extracting))));

  // The staged file swapped before it is put over the existing one.
  std::string staged_host = HostPath(cmd_files.extracting);
  fs::remove(staged_host);
  fs::create_symlink(victim, staged_host);
  EXPECT_NE(CommitStagedOutput(true), 0);
  EXPECT_EQ(victim_mode(), before);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(top / "dest/OLD.TXT")));
  options.overwrite = saved_overwrite;
}

}  // namespace
