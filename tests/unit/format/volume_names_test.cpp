// volume_names_test.cpp - the names that follow one another in a volume set, and the
// order in which a wildcard archive name's archives are processed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/archive_names.h"
#include "format/volumes.h"
#include "format_test_util.h"
#include "frame/state.h"

namespace zoktest {
namespace {

std::string After(const char* name) {
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", name);
  NextVolumeName();
  return frame.archive_name;
}

TEST(VolumeNames, FollowTheCountingRules) {
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"ARCH.ZOK", "ARCH.Z00"},  {"ARCH.Z00", "ARCH.Z01"},   {"ARCH.Z09", "ARCH.Z10"},
      {"ARCH.Z99", "ARCH.[00"},  {"ARCH.EXE", "ARCH.Z00"},   {"arch.exe", "arch.Z00"},
      {"ARCH.A99", "ARCH.B00"},  {"ARCH.999", "ARCH.A00"},   {"ARCH", "ARCH.z00"},
      {"ARCH.", "ARCH.Z00"},     {"ARCH.TXT", "ARCH.T00"},   {"ARCH.Z", "ARCH.Z00"},
      {"DIR.X\\ARCH", "DIR.X\\ARCH.z00"}, {"C:\\A\\SET.Z41", "C:\\A\\SET.Z42"},
  };
  for (const auto& c : cases) EXPECT_EQ(After(c.name), c.next) << c.name;
}

TEST(VolumeNames, StopBeforeANameWouldHoldASeparatorOrUnprintableCharacter) {
  const struct {
    const char* name;
    bool follows;
    const char* next;  // the name afterwards: unchanged when none follows
  } cases[] = {
      {"ARCH.[98", true, "ARCH.[99"}, {"ARCH.[99", false, "ARCH.[99"},  // '\\' would follow '['
      {"ARCH.}99", true, "ARCH.~00"}, {"ARCH.~99", false, "ARCH.~99"},  // then DEL, and bytes above
      {"ARCH.-99", false, "ARCH.-99"}, {"ARCH.,99", true, "ARCH.-00"},  // a dot would follow
      {"ARCH.)99", false, "ARCH.)99"}, {"ARCH.>99", false, "ARCH.>99"},  // wildcards '*' and '?'
      {"ARCH.999", true, "ARCH.A00"},
  };
  for (const auto& c : cases) {
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", c.name);
    EXPECT_EQ(NextVolumeName(), c.follows) << c.name;
    EXPECT_STREQ(frame.archive_name, c.next) << c.name;
  }
}

class ArchiveNamesTest : public ScratchTest {};

std::vector<std::string> TakeAll() {
  std::vector<std::string> got;
  while (NextArchiveName()) got.push_back(frame.archive_name);
  return got;
}

TEST_F(ArchiveNamesTest, ProcessedInReverseOrderOfDiscovery) {
  for (const char* n : {"A1.ZOK", "A2.ZOK", "A3.ZOK", "B1.ZOK", ".A4.ZOK"}) WriteFileBytes(n, Bytes{1});
  std::filesystem::create_directories("SUB");
  std::filesystem::create_directories("A5.ZOK");  // a directory is never taken
  WriteFileBytes("SUB/A6.ZOK", Bytes{1});
  std::snprintf(frame.command, sizeof frame.command, "L");
  options.recurse = 0;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "A*.ZOK");
  ExpandArchiveNames();
  EXPECT_EQ(ArchiveNameCount(), 3);
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"A3.ZOK", "A2.ZOK", "A1.ZOK"}));

  // With -r the subdirectories are searched too (outside the shell).
  options.recurse = 1;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "A*.ZOK");
  ExpandArchiveNames();
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"SUB\\A6.ZOK", "A3.ZOK", "A2.ZOK", "A1.ZOK"}));
  frame.shell_mode = true;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "A*.ZOK");
  ExpandArchiveNames();
  EXPECT_EQ(ArchiveNameCount(), 3);
  frame.shell_mode = false;
  options.recurse = 0;

  // The changing commands keep the name as given, wildcards and all; their first
  // letter decides, as it selects the handler.
  for (const char* command : {"A", "MF", "U", "DEL"}) {
    SCOPED_TRACE(command);
    std::snprintf(frame.command, sizeof frame.command, "%s", command);
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "A*.ZOK");
    ExpandArchiveNames();
    EXPECT_EQ(TakeAll(), (std::vector<std::string>{"A*.ZOK"}));
  }
  ClearArchiveNames();
}

}  // namespace
}  // namespace zoktest
