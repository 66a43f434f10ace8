// wildcards_test.cpp - WildMatch, member selection by the mask list, exclusions.
#include "files/wildcards.h"

#include "files_fixture.h"

namespace {

struct WildCase {
  const char* mask;
  const char* name;
  int mode;
  int recurse;  // options.recurse
  int want;
};

const WildCase wild_cases[] = {
    // "*" selects names without an extension only; "*.*" selects everything.
    {"*", "README", 0, 0, 1},
    {"*", "README.TXT", 0, 0, 0},
    {"*.*", "README", 0, 0, 1},
    {"*.*", "README.TXT", 0, 0, 1},
    {"R?ADME", "README", 0, 0, 1},
    {"R*.", "REA.DME", 0, 0, 0},       // an empty mask extension
    {"R*.", "README", 0, 0, 1},
    {"README?", "README", 0, 0, 1},     // '?' also matches the end of the name
    {"READM?", "README.TXT", 0, 0, 0},
    {"?EADM", "README", 0, 0, 0},       // the mask ends without '*': the name must end too
    // Characters after '*' are ignored: A*B.TXT selects what A*.TXT selects.
    {"A*B.TXT", "AXXXC.TXT", 0, 0, 1},
    {"A*B.TXT", "B.TXT", 0, 0, 0},
    {"*.T*", "X.TEXT", 0, 0, 1},
    {"*.T?T", "X.TXT", 0, 0, 1},
    {"*.T?T", "X.TEXT", 0, 0, 0},
    // Without regard to case; long names compared whole, split at the last dot.
    {"readme.txt", "ReadMe.TXT", 0, 0, 1},
    {"*.markdown", "x.marble", 0, 0, 0},
    {"*.markdown", "notes.markdown", 0, 0, 1},
    {"*.gz", "archive.tar.gz", 0, 0, 1},
    {"*.tar", "archive.tar.gz", 0, 0, 0},
    {"verylongname*", "verylongnamesplit.c", 0, 0, 0},  // "*" alone: no extension
    {"verylongname*.*", "verylongnamesplit.c", 0, 0, 1},
    {"verylongnameX.c", "verylongnameY.c", 0, 0, 0},  // no 8.3 cut
    {"*", ".profile", 0, 0, 1},                        // a leading dot starts the name
    // The program's temporary files never match.
    {"*.*", "$ZOK$_AB12CD", 0, 0, 0},
    {"*", "$zok$_ab12cd", 0, 0, 0},
    {"$ZOK$_AB12CD", "$ZOK$_AB12CD", 0, 0, 0},
    {"*.*", "SUB\\$ZOK$_AB12CD", 2, 1, 0},
    // Mode 0 ignores directories.
    {"*.TXT", "SUB\\A.TXT", 0, 0, 1},
    // Mode 1: the directories must be equal.
    {"SUB\\*.TXT", "SUB\\A.TXT", 1, 0, 1},
    {"sub/*.txt", "SUB\\A.TXT", 1, 0, 1},
    {"SUB\\*.TXT", "SUB\\DEEP\\A.TXT", 1, 0, 0},
    {"*.TXT", "SUB\\A.TXT", 1, 0, 0},
    {"C:SUB\\A.TXT", "SUB\\A.TXT", 1, 0, 1},   // the drive is not part of the directory
    // Mode 2: a wildcard mask (or recursion) matches in the directories below its own.
    {"SUB\\*.TXT", "SUB\\DEEP\\A.TXT", 2, 0, 1},
    {"*.BAK", "X\\Y\\Z.BAK", 2, 0, 1},
    {"SUB\\A.TXT", "SUB\\DEEP\\A.TXT", 2, 0, 0},
    {"SUB\\A.TXT", "SUB\\DEEP\\A.TXT", 2, 1, 1},
    {"SUB\\A.TXT", "OTHER\\A.TXT", 2, 1, 0},
};

TEST(WildMatch, Table) {
  for (const WildCase& c : wild_cases) {
    options.recurse = c.recurse;
    frame.shell_mode = false;
    EXPECT_EQ(WildMatch(c.mask, c.name, c.mode), c.want)
        << "mask " << c.mask << " name " << c.name << " mode " << c.mode << " recurse " << c.recurse;
  }
  options.recurse = 0;
}

TEST(WildMatch, RecursionWidensModeTwoOnlyOutsideTheShell) {
  options.recurse = 1;
  frame.shell_mode = true;
  EXPECT_EQ(WildMatch("SUB\\A.TXT", "SUB\\DEEP\\A.TXT", 2), 0);
  frame.shell_mode = false;
  EXPECT_EQ(WildMatch("SUB\\A.TXT", "SUB\\DEEP\\A.TXT", 2), 1);
  options.recurse = 0;
}

class MaskSelection : public FilesTest {};

TEST_F(MaskSelection, MemberMatchesByModeAndExclusions) {
  struct Case {
    const char* member;
    int mode;
    int want;
  };
  frame.command[0] = 'X';
  SetupMaskList();
  AddMask("A.TXT");         // plain: root only when extracting, anywhere when listing
  AddMask("DOCS\\*.DOC");   // wildcard: its directory and below
  AddMask("SRC\\MAIN.C");   // plain with a directory: that directory only
  AddExclusion("*.BAK");
  AddExclusion("DOCS\\OLD.DOC");
  const Case cases[] = {
      {"A.TXT", 0, 1},
      {"SUB\\A.TXT", 0, 0},
      {"SUB\\A.TXT", 1, 1},
      {"DOCS\\X.DOC", 0, 1},
      {"DOCS\\DEEP\\X.DOC", 0, 1},
      {"X.DOC", 0, 0},
      {"X.DOC", 1, 0},
      {"SRC\\MAIN.C", 0, 1},
      {"SRC\\MAIN.C", 1, 1},
      {"SRC\\SUB\\MAIN.C", 1, 0},
      {"DOCS\\OLD.DOC", 0, 0},  // excluded
      {"A.BAK", 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MemberMatches(c.mode, c.member), c.want) << c.member << " mode " << c.mode;
}

TEST_F(MaskSelection, AllMasksFoundCountsPlainMasksOnly) {
  frame.command[0] = 'E';
  SetupMaskList();
  AddMask("A.TXT");
  AddMask("B.TXT");
  EXPECT_EQ(AllMasksFound(), 0);
  EXPECT_EQ(AllMasksFound(), 1);  // the second member handled: stop reading the archive
  SetupMaskList();
  AddMask("A.TXT");
  AddMask("*.TXT");
  for (int i = 0; i < 5; i++) EXPECT_EQ(AllMasksFound(), 0);
}

TEST_F(MaskSelection, ExclusionsKeepClearOfTheFirst64K) {
  SetWorkArea(65536 + 200);
  AddExclusion("0123456789");  // 11 bytes: fits above 64 KB
  EXPECT_EQ(exclusion_list.count, 1);
  EXPECT_EQ(memory.exclusion_count, 1u);
  EXPECT_EQ(IsExcluded("0123456789"), 1);
  EXPECT_EQ(IsExcluded("SUB\\0123456789"), 0);  // a plain mask, no recursion: its own directory
  EXPECT_EXIT(
      {
        dup2(2, 1);
        for (int i = 0; i < 100; i++) AddExclusion("0123456789012345678");
      },
      ::testing::ExitedWithCode(8), "Not enough memory");
  ClearExclusions();
  DefaultWorkArea();
}

}  // namespace
