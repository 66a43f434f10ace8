// shown_name_test.cpp - names as messages show them: upper case, control characters as '_'.
#include <gtest/gtest.h>

#include <cstring>

#include "format/printable_name.h"
#include "frame/state.h"

namespace {

TEST(ShownNameTest, UpperCasesLettersOnlyAndCleansControls) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"/home/user/Backup.ZOK", "/HOME/USER/BACKUP.ZOK"},
      {"d:\\arc\\x-1_[a],b+c.zok", "D:\\ARC\\X-1_[A],B+C.ZOK"},
      {"caf\xc3\xa9.zok", "CAF\xc3\xa9.ZOK"},  // the bytes of a UTF-8 letter are kept
      {"a\x1b[2Jb\r.zok", "A_[2JB_.ZOK"},
  };
  char out[64];
  for (const Case& c : cases) EXPECT_STREQ(c.shown, ShownName(c.name, out, sizeof out)) << c.name;
  EXPECT_STREQ("ABC", ShownName("abcdef", out, 4)) << "cut to the buffer";
}

TEST(ShownNameTest, ArchiveNameIsShownWithoutChangingIt) {
  std::strcpy(frame.archive_name, "dir/arch.ZOK");
  EXPECT_STREQ("DIR/ARCH.ZOK", ShownArchiveName());
  EXPECT_STREQ("dir/arch.ZOK", frame.archive_name);
  frame.archive_name[0] = 0;
}

}  // namespace
