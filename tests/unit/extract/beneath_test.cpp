// beneath_test.cpp - creation below a root handle: never through a symlink, never outside.
#include "platform/beneath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs each test twice: with openat2 and with the component-by-component fallback.
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    scratch_.Make("beneath", false);
    top = scratch_.path();
    fs::create_directories(top / "dest");
    fs::create_directories(top / "outside");
    was = BeneathUseOpenat2(GetParam());
    ASSERT_EQ(BeneathOpenRoot((top / "dest").c_str()), 0);
  }
  void TearDown() override {
    BeneathCloseRoot();
    BeneathUseOpenat2(was);
    ASSERT_TRUE(scratch_.Remove());
  }
  static void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool OutsideEmpty() const { return fs::is_empty(top / "outside"); }

  zoktest::ScratchDir scratch_;
  fs::path top;
  bool was = true;
};

TEST_P(Beneath, CreatesFilesAndDirectoriesBelowTheRoot) {
  ASSERT_EQ(BeneathMkdir("SUB"), 0);
  ASSERT_EQ(BeneathMkdir("SUB\\DEEP"), 0);
  int h = BeneathCreateNew("SUB\\DEEP\\A.TXT", 0);
  ASSERT_GT(h, 4);
  ASSERT_EQ(write(h, "data", 4), 4);
  close(h);
  EXPECT_EQ(Slurp(top / "dest/SUB/DEEP/A.TXT"), "data");
  EXPECT_EQ(BeneathGetAttr("SUB"), ATTR_DIRECTORY);
  EXPECT_EQ(BeneathGetAttr("sub\\deep\\a.txt"), ATTR_ARCHIVE);  // found without regard to case
  EXPECT_NE(BeneathPathTime("SUB\\DEEP\\A.TXT"), 0u);
  EXPECT_EQ(BeneathDelete("Sub\\Deep\\A.txt"), 0);
  EXPECT_FALSE(fs::exists(top / "dest/SUB/DEEP/A.TXT"));
}

TEST_P(Beneath, ExistingNamesAndMissingParents) {
  Touch(top / "dest/readme.txt", "old");
  EXPECT_EQ(BeneathCreateNew("README.TXT", 0), -1);  // another case counts as existing
  EXPECT_EQ(dos_error, DOSERR_FILE_EXISTS);
  EXPECT_EQ(BeneathMkdir("README.TXT"), -1);
  EXPECT_EQ(dos_error, DOSERR_FILE_EXISTS);
  int h = BeneathCreate("README.TXT", 0);  // truncates the existing spelling
  ASSERT_GT(h, 4);
  close(h);
  EXPECT_EQ(Slurp(top / "dest/readme.txt"), "");
  EXPECT_FALSE(fs::exists(top / "dest/README.TXT"));
  EXPECT_EQ(BeneathCreateNew("NODIR\\X", 0), -1);
  EXPECT_EQ(dos_error, DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(BeneathGetAttr("NOPE"), -1);
  EXPECT_EQ(BeneathPathTime("NOPE"), 0u);
}

TEST_P(Beneath, RefusesNamesThatCouldLeave) {
  for (const char* rel : {"", "..\\X", "A\\..\\..\\X", "\\X", "/X", ".\\X", "A\\\\B", "A\\"}) {
    EXPECT_EQ(BeneathCreateNew(rel, 0), -1) << rel;
    EXPECT_EQ(BeneathMkdir(rel), -1) << rel;
  }
  EXPECT_TRUE(OutsideEmpty());
}

TEST_P(Beneath, SymlinkedDirectoryIsNeverEntered) {
  fs::create_directory_symlink(top / "outside", top / "dest/LINK");
  fs::create_directory_symlink(top / "nowhere", top / "dest/DANGLING");
  for (const char* rel : {"LINK\\X.TXT", "link\\X.TXT", "DANGLING\\X.TXT"}) {
    EXPECT_EQ(BeneathCreateNew(rel, 0), -1) << rel;
    EXPECT_EQ(BeneathCreate(rel, 0), -1) << rel;
    EXPECT_EQ(BeneathMkdir((std::string(rel) + "\\D").c_str()), -1) << rel;
  }
  EXPECT_EQ(BeneathMkdir("LINK"), -1);  // the link occupies the name; it is not replaced
  EXPECT_TRUE(OutsideEmpty());
  EXPECT_FALSE(fs::exists(top / "nowhere"));
}

TEST_P(Beneath, SymlinkedLeafIsReplacedNotFollowed) {
  Touch(top / "outside/victim", "precious");
  fs::create_symlink(top / "outside/victim", top / "dest/F.TXT");
  fs::create_symlink(top / "outside/new", top / "dest/DANGLE.TXT");
  EXPECT_EQ(BeneathCreateNew("F.TXT", 0), -1);  // exists (as a link)
  for (const char* rel : {"F.TXT", "DANGLE.TXT"}) {
    int h = BeneathCreate(rel, 0);
    ASSERT_GT(h, 4) << rel;
    ASSERT_EQ(write(h, "new", 3), 3);
    close(h);
    EXPECT_FALSE(fs::is_symlink(top / "dest" / rel));
    EXPECT_EQ(Slurp(top / "dest" / rel), "new");
  }
  EXPECT_EQ(Slurp(top / "outside/victim"), "precious");
  EXPECT_FALSE(fs::exists(top / "outside/new"));
  EXPECT_EQ(BeneathSetAttr("F.TXT", ATTR_READONLY), 0);
  EXPECT_EQ(BeneathGetAttr("F.TXT"), ATTR_ARCHIVE | ATTR_READONLY);
}

TEST_P(Beneath, HardLinkToAFileElsewhereIsNotWrittenThrough) {
  Touch(top / "outside/victim", "precious");
  fs::create_hard_link(top / "outside/victim", top / "dest/H.TXT");
  int h = BeneathCreate("H.TXT", 0);
  ASSERT_GT(h, 4);
  ASSERT_EQ(write(h, "new", 3), 3);
  close(h);
  EXPECT_EQ(Slurp(top / "outside/victim"), "precious");
  EXPECT_EQ(Slurp(top / "dest/H.TXT"), "new");
}

TEST_P(Beneath, SpecialFilesAreRefused) {
  ASSERT_EQ(mkfifo((top / "dest/FIFO").c_str(), 0666), 0);
  EXPECT_EQ(BeneathCreate("FIFO", 0), -1);  // and does not hang
  EXPECT_EQ(dos_error, DOSERR_ACCESS_DENIED);
  ASSERT_EQ(BeneathMkdir("DIR"), 0);
  EXPECT_EQ(BeneathCreate("DIR", 0), -1);
  EXPECT_EQ(BeneathDelete("DIR"), -1);
}

TEST_P(Beneath, TheFileBeingReadIsKeptIntact) {
  Touch(top / "dest/ARCH.ZOK", "archive");
  int reading = open((top / "dest/ARCH.ZOK").c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);
  BeneathKeepIntact(reading);
  EXPECT_EQ(BeneathCreate("arch.zok", 0), -1);
  EXPECT_EQ(dos_error, DOSERR_ACCESS_DENIED);
  BeneathKeepIntact(0);
  int h = BeneathCreate("ARCH.ZOK", 0);
  EXPECT_GT(h, 4);
  close(h);
  close(reading);
  EXPECT_EQ(Slurp(top / "dest/ARCH.ZOK"), "");
}

TEST_P(Beneath, ReadOnlyAttributeOnFilesOnly) {
  int h = BeneathCreateNew("RO.TXT", ATTR_READONLY);
  ASSERT_GT(h, 4);
  close(h);
  EXPECT_EQ(BeneathGetAttr("RO.TXT") & ATTR_READONLY, ATTR_READONLY);
  ASSERT_EQ(BeneathMkdir("D"), 0);
  EXPECT_EQ(BeneathSetAttr("D", ATTR_READONLY), 0);
  EXPECT_EQ(BeneathGetAttr("D"), ATTR_DIRECTORY);  // still writable: files may follow
  EXPECT_EQ(BeneathSetAttr("RO.TXT", 0), 0);
  EXPECT_EQ(BeneathGetAttr("RO.TXT"), ATTR_ARCHIVE);
}

// A finished file written under a temporary name takes the place of what may be replaced.
TEST_P(Beneath, PutInPlaceReplacesOnlyWhatMayBeReplaced) {
  auto temp = [](const char* rel, const char* text) {
    int h = BeneathCreateExclusive(rel, 0);
    EXPECT_GT(h, 4) << rel;
    EXPECT_EQ(write(h, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(h);
  };
  Touch(top / "dest/Old.Txt", "old");
  fs::permissions(top / "dest/Old.Txt", fs::perms(0755));
  temp("$ZOK$_A", "new");
  EXPECT_EQ(BeneathCreateExclusive("$ZOK$_A", 0), -1);  // drawn again by the caller
  EXPECT_EQ(dos_error, DOSERR_FILE_EXISTS);
  EXPECT_EQ(BeneathReplaceable("OLD.TXT"), 0);
  ASSERT_EQ(BeneathPutInPlace("$ZOK$_A", "OLD.TXT", true), 0);
  EXPECT_EQ(Slurp(top / "dest/Old.Txt"), "new");  // the spelling on disk, and its permissions
  EXPECT_EQ(fs::status(top / "dest/Old.Txt").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(top / "dest/$ZOK$_A"));

  // Read-only holds for every user, root included; so does the file being read.
  Touch(top / "dest/RO.TXT", "keep");
  fs::permissions(top / "dest/RO.TXT", fs::perms(0444));
  Touch(top / "dest/ARCH.ZOK", "archive");
  int reading = open((top / "dest/ARCH.ZOK").c_str(), O_RDONLY);
  BeneathKeepIntact(reading);
  temp("$ZOK$_B", "new");
  for (const char* rel : {"RO.TXT", "ARCH.ZOK"}) {
    EXPECT_EQ(BeneathReplaceable(rel), -1) << rel;
    EXPECT_EQ(BeneathPutInPlace("$ZOK$_B", rel, true), -1) << rel;
    EXPECT_EQ(dos_error, DOSERR_ACCESS_DENIED) << rel;
    EXPECT_EQ(BeneathCreate(rel, 0), -1) << rel;
  }
  BeneathKeepIntact(0);
  close(reading);
  EXPECT_EQ(Slurp(top / "dest/RO.TXT"), "keep");
  EXPECT_EQ(Slurp(top / "dest/ARCH.ZOK"), "archive");

  // A symlink is replaced itself; a new name is taken only while it is free.
  Touch(top / "outside/victim", "precious");
  fs::create_symlink(top / "outside/victim", top / "dest/L.TXT");
  EXPECT_EQ(BeneathPutInPlace("$ZOK$_B", "L.TXT", true), 0);
  EXPECT_FALSE(fs::is_symlink(top / "dest/L.TXT"));
  EXPECT_EQ(Slurp(top / "outside/victim"), "precious");
  temp("$ZOK$_C", "one");
  temp("$ZOK$_D", "two");
  EXPECT_EQ(BeneathPutInPlace("$ZOK$_C", "NEW.TXT", false), 0);
  EXPECT_EQ(BeneathPutInPlace("$ZOK$_D", "NEW.TXT", false), -1);
  EXPECT_EQ(dos_error, DOSERR_FILE_EXISTS);
  EXPECT_EQ(Slurp(top / "dest/NEW.TXT"), "one");
}

TEST_P(Beneath, ClosedRootRefusesEverything) {
  BeneathCloseRoot();
  EXPECT_FALSE(BeneathRootOpen());
  EXPECT_EQ(BeneathCreateNew("X", 0), -1);
  EXPECT_EQ(dos_error, DOSERR_INVALID_HANDLE);
  EXPECT_EQ(BeneathOpenRoot((top / "missing").c_str()), -1);
}

TEST_P(Beneath, NamesDifferingInCaseStayApartWithinARun) {
  Touch(top / "dest/Readme", "user's");
  // Three members README, readme, ReadMe: the first takes the place of the user's file
  // (found without regard to case, as on DOS), the others become files of their own.
  for (const char* name : {"README", "readme", "ReadMe"}) {
    int h = BeneathCreate(name, 0);
    ASSERT_GT(h, 4) << name;
    ASSERT_EQ(write(h, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
    close(h);
  }
  EXPECT_EQ(Slurp(top / "dest/Readme"), "README");
  EXPECT_EQ(Slurp(top / "dest/readme"), "readme");
  EXPECT_EQ(Slurp(top / "dest/ReadMe"), "ReadMe");
  EXPECT_EQ(BeneathCreateNew("readme", 0), -1) << "an exact name exists";
  // The user has only "notes"; NOTES of the archive is written into it (found without
  // regard to case), then the member "notes" comes: NOTES first takes its own name.
  Touch(top / "dest/notes", "user's");
  for (const char* name : {"NOTES", "notes"}) {
    int h = BeneathCreate(name, 0);
    ASSERT_GT(h, 4) << name;
    ASSERT_EQ(write(h, name, 5), 5);
    close(h);
  }
  EXPECT_EQ(Slurp(top / "dest/NOTES"), "NOTES");
  EXPECT_EQ(Slurp(top / "dest/notes"), "notes");
  // A new run finds the user's files without regard to case again.
  ASSERT_EQ(BeneathOpenRoot((top / "dest").c_str()), 0);
  EXPECT_EQ(BeneathCreateNew("rEADME", 0), -1);
}

TEST_P(Beneath, OneDirectoryListingForManyNames) {
  // Creating n new names in one directory looks each up without regard to case; the
  // directory is listed once, not once per name (which was n * n / 2 entries read).
  const int n = 3000;
  ASSERT_EQ(BeneathMkdir("MANY"), 0);
  uint64_t before = BeneathEntriesRead();
  char name[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(name, sizeof name, "many\\F%05d.TXT", i);  // another case than MANY
    int h = BeneathCreateNew(name, 0);
    ASSERT_GT(h, 4) << name;
    close(h);
    std::snprintf(name, sizeof name, "MANY\\f%05d.txt", i);
    ASSERT_EQ(BeneathGetAttr(name), ATTR_ARCHIVE) << name;
  }
  EXPECT_LT(BeneathEntriesRead() - before, 10u * n);
  // A change made by someone else is seen: the directory is listed again.
  Touch(top / "dest/MANY/Other.txt");
  struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
  utimensat(AT_FDCWD, (top / "dest/MANY").c_str(), later, 0);
  EXPECT_EQ(BeneathGetAttr("MANY\\OTHER.TXT"), ATTR_ARCHIVE);
}

TEST_P(Beneath, ManyDirectoriesVisitedInTurnAreListedOnceEach) {
  // Names spread over 100 directories in turn (a solid archive's order): every directory
  // keeps its index, so the entries read stay in proportion to the names created.
  const int dirs = 100, n = 4000;
  char name[32];
  for (int d = 0; d < dirs; d++) {
    std::snprintf(name, sizeof name, "D%03d", d);
    ASSERT_EQ(BeneathMkdir(name), 0);
  }
  uint64_t before = BeneathEntriesRead();
  for (int i = 0; i < n; i++) {
    std::snprintf(name, sizeof name, "D%03d\\F%05d.TXT", i % dirs, i);
    int h = BeneathCreateNew(name, 0);
    ASSERT_GT(h, 4) << name;
    close(h);
  }
  EXPECT_LT(BeneathEntriesRead() - before, 10u * n);  // listing at every switch: n * n / 200
}

INSTANTIATE_TEST_SUITE_P(Resolution, Beneath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "fallback"; });

}  // namespace
