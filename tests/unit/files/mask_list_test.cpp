// mask_list_test.cpp - the mask list: its region per command, and the spill file.
#include "files/mask_list.h"

#include <vector>

#include "files_fixture.h"

namespace {

// Fills the mask list and reads it back, in memory and through its spill file. SetupMaskList
// chooses the region from the command and shell mode, so both are set before it, and AllMasks then
// walks the list from its start.
class MaskListTest : public FilesTest {};

std::vector<std::string> AllMasks() {
  std::vector<std::string> out;
  RewindMasks();
  while (NextMask()) out.push_back(mask_list.current_mask);
  EXPECT_EQ(mask_list.current_mask[0], 0);  // emptied at the end
  return out;
}

TEST_F(MaskListTest, RegionDependsOnTheCommand) {
  struct Case {
    const char* command;
    bool shell;
    uint32_t start;
  };
  const Case cases[] = {
      {"A", false, 0x30000}, {"MF", false, 0x30000}, {"U", true, 0x30000}, {"F", false, 0x30000},
      {"D", false, 0x640A0}, {"X", true, 0x20000},   {"X", false, 0x12020}, {"L", false, 0x12020},
  };
  for (const Case& c : cases) {
    std::snprintf(frame.command, sizeof frame.command, "%s", c.command);
    frame.shell_mode = c.shell;
    SetupMaskList();
    EXPECT_EQ(mask_list.region_start, c.start) << c.command;
    // The region runs to the end of the work area less a reserve of 256 bytes.
    EXPECT_EQ(mask_list.capacity, memory.work_size - c.start - 256) << c.command;
  }
}

TEST_F(MaskListTest, MasksThatDoNotFitMoveToTheSpillFileInOrder) {
  // Room for exactly two 9-byte masks ("MASK0001" and its zero byte) in memory.
  SetWorkArea(0x12020 + 256 + 18 + 20);
  std::snprintf(setup.work_dir, sizeof setup.work_dir, "%s", "spill");
  MakeDir("spill");
  frame.command[0] = 'X';
  SetupMaskList();
  std::vector<std::string> want;
  for (int i = 1; i <= 5; i++) {
    char m[16];
    std::snprintf(m, sizeof m, "MASK%04d", i);
    AddMask(m);
    want.push_back(m);
    // The third mask is the first that does not fit.
    EXPECT_EQ(mask_list.masks_spilled, i > 2) << i;
  }
  AddMask("*.TXT");
  want.push_back("*.TXT");
  EXPECT_TRUE(mask_list.has_wildcards);
  EXPECT_EQ(mask_list.count, 6);
  EXPECT_EQ(AllMasks(), want);
  std::string spill = mask_list.spill_name;
  EXPECT_NE(spill.find("$ZOK$_"), std::string::npos);
  // The last 12 characters are the bare file name: "$ZOK$_" and six more.
  EXPECT_TRUE(Exists("spill/" + spill.substr(spill.size() - 12)));
  // Six records, not four: the two masks held in memory moved to the file as well.
  EXPECT_EQ(std::filesystem::file_size("spill/" + spill.substr(spill.size() - 12)), 6 * MASK_RECORD_BYTES);
  char third[MASK_RECORD_BYTES];
  // Positions count from 0, so 2 is the third mask.
  ASSERT_TRUE(MaskAt(2, third));
  EXPECT_STREQ(third, "MASK0003");
  ClearMasks();
  EXPECT_EQ(cmd_files.mask_spill_handle, 0);
  EXPECT_TRUE(std::filesystem::is_empty("spill"));
  EXPECT_EQ(mask_list.count, 0);
  DefaultWorkArea();
}

TEST_F(MaskListTest, SpillingOnRequestKeepsEveryMask) {
  frame.command[0] = 'E';
  SetupMaskList();
  AddMask("A.TXT");
  AddMask("B\\C.TXT");
  SpillMasks();
  AddMask("D.TXT");
  EXPECT_EQ(AllMasks(), (std::vector<std::string>{"A.TXT", "B\\C.TXT", "D.TXT"}));
  EXPECT_EQ(MemberMatches(0, "B\\C.TXT"), 1);
  // A mask with a directory does not match the bare name.
  EXPECT_EQ(MemberMatches(0, "C.TXT"), 0);
}

TEST_F(MaskListTest, LongMasksAreKeptWhole) {
  std::string long_mask = "some/rather/long/host/path/that/goes/well/beyond/eighty/characters/of/text/" +
                          std::string("notes.markdown");
  SetupMaskList();
  AddMask(long_mask.c_str());
  EXPECT_EQ(AllMasks(), std::vector<std::string>{long_mask});
}

}  // namespace
