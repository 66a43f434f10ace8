// shown_name_test.cpp - names as messages show them: as spelled, control characters as '_'.
#include <gtest/gtest.h>

#include <cstring>

#include "format/printable_name.h"
#include "frame/state.h"

namespace {

TEST(ShownNameTest, KeepsTheSpellingAndCleansControls) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"/home/user/Backup.ZOK", "/home/user/Backup.ZOK"},
      {"d:\\arc\\x-1_[a],b+c.zok", "d:\\arc\\x-1_[a],b+c.zok"},
      {"caf\xc3\xa9.zok", "caf\xc3\xa9.zok"},  // the bytes of a UTF-8 letter are kept
      {"a\x1b[2Jb\r.zok", "a_[2Jb_.zok"},
  };
  char out[64];
  for (const Case& c : cases) EXPECT_STREQ(c.shown, ShownName(c.name, out, sizeof out)) << c.name;
  EXPECT_STREQ("abc", ShownName("abcdef", out, 4)) << "cut to the buffer";
}

TEST(ShownNameTest, ArchiveNameIsShownWithoutChangingIt) {
  std::strcpy(frame.archive_name, "dir/arch.ZOK");
  EXPECT_STREQ("dir/arch.ZOK", ShownArchiveName());
  EXPECT_STREQ("dir/arch.ZOK", frame.archive_name);
  frame.archive_name[0] = 0;
}

}  // namespace
