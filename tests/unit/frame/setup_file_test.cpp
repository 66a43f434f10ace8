// setup_file_test.cpp - the 361-byte ZOK.CFG record, byte for byte, and LoadSetup's checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/screen_state.h"
#include "frame/command_line.h"
#include "frame/state.h"

namespace {

// Pins the byte layout of the setup record and the way loading and saving treat it. The first two
// tests convert records in memory and compare bytes by offset. The LoadSetupTest fixture points
// frame.config_path at a scratch file, which the tests fill through Write or let SaveSetup
// produce. A load passes values on to the globals setup, options, frame and screen, so these are
// reset where a later check depends on them.
TEST(SetupRecord, BytesAtTheirOffsets) {
  SetupRecord r;
  std::memcpy(r.signature, "ZOK CONFIG", 10);
  r.color = 0;
  r.level = 5;
  std::strcpy(r.work_dir, "C:\\TMP");
  r.mouse = 0;
  r.include_attr = 0x21;
  r.no_empty_dirs = 1;
  r.sort_order = 3;
  r.backup = 1;
  r.std_mode = 1;
  r.sound = 1;
  r.log_errors = 1;
  r.always_solid = 0;
  r.use_ems = 0;
  r.use_386 = 0;
  r.recovery_size = 255;
  r.multimedia = 2;
  std::strcpy(r.comment_file, "NOTE.TXT");
  std::strcpy(r.viewer, "LIST.COM");
  r.put_av = 1;
  uint8_t b[SETUP_RECORD_SIZE];
  SetupRecordToBytes(r, b);
  EXPECT_EQ(0, std::memcmp(b, "ZOK CONFIG", 10));
  const std::pair<int, int> bytes[] = {{10, 0}, {11, 5}, {77, 0}, {78, 0}, {79, 0x21}, {80, 1}, {81, 3},
                                       {82, 1}, {83, 0}, {84, 1},  {85, 1}, {86, 1},    {87, 0}, {88, 0},
                                       {89, 0}, {90, 255}, {91, 2}, {260, 1}};
  for (auto [offset, value] : bytes) EXPECT_EQ(value, b[offset]) << "offset " << offset;
  EXPECT_STREQ("C:\\TMP", reinterpret_cast<const char*>(b + 12));
  EXPECT_STREQ("NOTE.TXT", reinterpret_cast<const char*>(b + 100));
  EXPECT_STREQ("LIST.COM", reinterpret_cast<const char*>(b + 180));
  // The gap between the last number field and the comment file name at 100 must be written as
  // zeros, as must the 100 bytes from 261 to 360.
  for (int i = 92; i < 100; i++) EXPECT_EQ(0, b[i]);
  for (size_t i = 261; i < SETUP_RECORD_SIZE; i++) EXPECT_EQ(0, b[i]);

  SetupRecord back;
  SetupRecordFromBytes(b, &back);
  uint8_t again[SETUP_RECORD_SIZE];
  SetupRecordToBytes(back, again);
  // Comparing the bytes of a second conversion shows that reading loses no stored field, without
  // depending on padding inside the struct.
  EXPECT_EQ(0, std::memcmp(b, again, SETUP_RECORD_SIZE));
}

TEST(SetupRecord, DefaultsAreTheBuiltInValues) {
  uint8_t b[SETUP_RECORD_SIZE];
  SetupRecordToBytes(SetupRecord(), b);
  EXPECT_EQ(1, b[10]);
  EXPECT_EQ(3, b[11]);
  EXPECT_EQ(1, b[77]);
  EXPECT_EQ(0x27, b[79]);
  EXPECT_EQ(1, b[81]);
  EXPECT_EQ(1, b[87]);
  EXPECT_EQ(1, b[88]);
  EXPECT_EQ(1, b[89]);
}

class LoadSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("ZOK_TEST_TMP");
    path_ = std::string(base ? base : "/tmp") + "/setup-test-" + std::to_string(getpid()) + ".cfg";
    std::snprintf(frame.config_path, sizeof frame.config_path, "%s", path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // Replaces the scratch file with the first n bytes of data, creating its directory if needed. It
  // returns void because ASSERT_NE leaves the function with a plain return.
  void Write(const uint8_t* data, size_t n) {
    std::string dir = path_.substr(0, path_.rfind('/'));
    std::system(("mkdir -p '" + dir + "'").c_str());
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
  std::string path_;
};

TEST_F(LoadSetupTest, AcceptsFrom260BytesAndClearsBackup) {
  SetupRecord r;
  std::memcpy(r.signature, "ZOK CONFIG", 10);
  r.level = 1;
  r.backup = 1;
  r.std_mode = 1;
  r.color = 0;
  r.always_solid = 1;
  r.put_av = 1;
  uint8_t b[SETUP_RECORD_SIZE];
  SetupRecordToBytes(r, b);

  // Offsets 0 to 259 are kept, the shortest length that LoadSetup accepts.
  Write(b, 260);  // put_av at offset 260 is cut off
  setup = SetupRecord();
  options = Options();
  frame.stdout_mode = false;
  EXPECT_EQ(1, LoadSetup(false));
  EXPECT_EQ(1, setup.level);
  // The file holds 1 here, yet a load never switches backup on.
  EXPECT_EQ(0, setup.backup);
  EXPECT_EQ(0, setup.put_av);
  EXPECT_TRUE(frame.stdout_mode);
  EXPECT_FALSE(screen.color_on);
  EXPECT_EQ(1, options.solid_mode);
  // screen is shared with other tests, so the colour is put back.
  screen.color_on = true;

  setup = SetupRecord();
  EXPECT_EQ(1, LoadSetup(true)) << "skip: found but not applied";
  // Still the built-in 3, not the file's 1.
  EXPECT_EQ(3, setup.level);

  // One byte below the minimum.
  Write(b, 259);
  EXPECT_EQ(0, LoadSetup(false)) << "short file";
  b[0] = 'X';
  // Written at full length, so that only the signature can be the reason for refusal.
  Write(b, SETUP_RECORD_SIZE);
  EXPECT_EQ(0, LoadSetup(false)) << "wrong signature";
  // Neither refused file changed the settings.
  EXPECT_EQ(3, setup.level);
  std::remove(path_.c_str());
  EXPECT_EQ(0, LoadSetup(false)) << "missing file";
}

TEST_F(LoadSetupTest, SaveSetupWritesTheCurrentColourAndSignature) {
  setup = SetupRecord();
  setup.level = 2;
  // setup.color still has its default of 1, so a 0 at offset 10 can only come from the screen
  // state.
  screen.color_on = false;
  SaveSetup(false);
  screen.color_on = true;
  FILE* f = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  // Larger than the 361-byte record, so that an overlong file would show in n.
  uint8_t b[400];
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  EXPECT_EQ(SETUP_RECORD_SIZE, n);
  EXPECT_EQ(0, std::memcmp(b, "ZOK CONFIG", 10));
  EXPECT_EQ(0, b[10]);
  EXPECT_EQ(2, b[11]);
}

}  // namespace
