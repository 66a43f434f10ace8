// old_streams15_test.cpp - the old layout's packed archive comment and the key settings
// (ZOK.KEY) that give the old comment cipher and version-0 authenticity blocks their
// fixed values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/old_streams15.h"
#include "frame/key_settings.h"
#include "tests/support/archive_writer.h"
#include "tests/support/encode15.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KeySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zoktest::MakeScratchDir("keys");
    const char* old = std::getenv("ZOK_PROGRAM_DIR");
    saved_ = old ? old : "";
    had_ = old != nullptr;
    setenv("ZOK_PROGRAM_DIR", (dir_ + "/").c_str(), 1);
    ReloadKeySettings();
  }
  void TearDown() override {
    if (had_) setenv("ZOK_PROGRAM_DIR", saved_.c_str(), 1);
    else unsetenv("ZOK_PROGRAM_DIR");
    ReloadKeySettings();
    std::filesystem::remove_all(dir_);
  }
  void WriteKeys(const std::string& text) {
    std::ofstream(dir_ + "/ZOK.KEY") << text;
    ReloadKeySettings();
  }
  std::string dir_, saved_;
  bool had_ = false;
};

TEST_F(KeySettingsTest, DefaultsUnlessTheFileGivesExactlyTheValues) {
  const struct {
    const char* file;
    uint8_t sum, xor_, rot;
    uint16_t k0, k3;
  } cases[] = {
      {nullptr, 0x5A, 0x4F, 0x4B, 0x7A4B, 0x58E1},
      {"# keys\nOld_Comment_Sums = 1, 2, 3\nav15_keys=0x10 0x20 0x30 0xFFFF\n", 1, 2, 3, 0x10, 0xFFFF},
      {"old_comment_sums = 1, 2\n", 0x5A, 0x4F, 0x4B, 0x7A4B, 0x58E1},           // too few
      {"old_comment_sums = 1, 2, 300\n", 0x5A, 0x4F, 0x4B, 0x7A4B, 0x58E1},      // not a byte
      {"old_comment_sums = 1, x, 3\nav15_keys = 1 2 3 4 5\n", 0x5A, 0x4F, 0x4B, 0x7A4B, 0x58E1},
      {"old_comment_sums = 9,9,9\nold_comment_sums = 7,8,9 # the last one counts\n", 7, 8, 9, 0x7A4B, 0x58E1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    if (c.file) WriteKeys(c.file);
    OldCommentSums s = OldCommentCipherSums();
    EXPECT_EQ(s.sum, c.sum);
    EXPECT_EQ(s.xor_, c.xor_);
    EXPECT_EQ(s.rot, c.rot);
    uint16_t keys[4];
    Av15KeyWords(keys);
    EXPECT_EQ(keys[0], c.k0);
    EXPECT_EQ(keys[3], c.k3);
  }
}

// The old comment block as an old archive holds it: unpacked length, then the packed
// text enciphered so that StreamCipher13Decode from the given sums gives it back.
Bytes OldCommentData(const std::string& text, uint8_t sum, uint8_t xor_, uint8_t rot) {
  Bytes packed = zoktest::Encode15(Bytes(text.begin(), text.end()));
  for (auto& b : packed) {
    xor_ = static_cast<uint8_t>(xor_ + rot);
    sum = static_cast<uint8_t>(sum + xor_);
    b = static_cast<uint8_t>(b + sum);
  }
  Bytes data = {static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8)};
  data.insert(data.end(), packed.begin(), packed.end());
  return data;
}

TEST_F(KeySettingsTest, OldPackedCommentUsesTheSettingsAndKeepsTheCipherState) {
  InitCrcTable();
  std::string text = "Welcome to the old archive.\r\nWelcome to the old archive, again.\r\n";
  cipher.old_sum = 1;
  cipher.old_xor = 2;
  cipher.old_rot = 3;
  uint8_t out[200];
  Bytes data = OldCommentData(text, 0x5A, 0x4F, 0x4B);
  ASSERT_EQ(UnpackOldComment(data.data(), static_cast<uint32_t>(data.size()), out, sizeof out), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), text.size()), text);
  EXPECT_EQ(cipher.old_sum, 1);
  EXPECT_EQ(cipher.old_xor, 2);
  EXPECT_EQ(cipher.old_rot, 3);
  // Other fixed values in ZOK.KEY read comments enciphered with those.
  WriteKeys("old_comment_sums = 0x11, 0x22, 0x33\n");
  data = OldCommentData(text, 0x11, 0x22, 0x33);
  ASSERT_EQ(UnpackOldComment(data.data(), static_cast<uint32_t>(data.size()), out, sizeof out), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), text.size()), text);
  // A smaller buffer and cut data stay within bounds.
  EXPECT_EQ(UnpackOldComment(data.data(), static_cast<uint32_t>(data.size()), out, 10), 10u);
  EXPECT_LE(UnpackOldComment(data.data(), 6, out, sizeof out), text.size());
  EXPECT_EQ(UnpackOldComment(data.data(), 1, out, sizeof out), 0u);
}

TEST_F(KeySettingsTest, TextSettingsFitOrKeepTheDefault) {
  WriteKeys("word =  ABCD  \nlong = 0123456789\nempty =\n");
  char out[6] = "dflt";
  EXPECT_TRUE(KeySettingText("WORD", out, sizeof out));
  EXPECT_STREQ(out, "ABCD");
  for (const char* name : {"long", "empty", "missing"}) {
    std::strcpy(out, "dflt");
    EXPECT_FALSE(KeySettingText(name, out, sizeof out)) << name;
    EXPECT_STREQ(out, "dflt") << name;
  }
}

TEST_F(KeySettingsTest, Av15KeysComeFromTheSetting) {
  WriteKeys("av15_keys = 1, 2, 3, 4\n");
  SetAv15Keys();
  EXPECT_EQ(cipher.old_keys[0], 1);
  EXPECT_EQ(cipher.old_keys[3], 4);
}

}  // namespace
