// old_streams15_test.cpp - the old layout's packed archive comment: method 1.5 behind the
// old comment cipher, whose fixed starting sums are the old_comment_sums key setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/old_streams15.h"
#include "frame/av_settings.h"
#include "tests/support/encode15.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The packed text as an old archive holds it: enciphered so that StreamCipher13Decode
// from the given sums gives the packed stream back.
Bytes OldCommentPacked(const std::string& text, const uint8_t sums[3]) {
  Bytes packed = zoktest::Encode15(Bytes(text.begin(), text.end()));
  uint8_t sum = sums[0], xr = sums[1], rot = sums[2];
  for (auto& b : packed) {
    xr = static_cast<uint8_t>(xr + rot);
    sum = static_cast<uint8_t>(sum + xr);
    b = static_cast<uint8_t>(b + sum);
  }
  return packed;
}

TEST(OldPackedComment, UnpacksWithTheSettingsSumsAndKeepsTheCipherState) {
  InitCrcTable();
  const std::string text = "Welcome to the old archive.\r\nWelcome to the old archive, again.\r\n";
  const uint32_t n = static_cast<uint32_t>(text.size());
  const struct {
    const char* settings;
    uint8_t sums[3];
  } cases[] = {
      {"", {0x5A, 0x4F, 0x4B}},                                   // the defaults
      {"old_comment_sums = 0x11, 0x22, 0x33\n", {0x11, 0x22, 0x33}},
      {"OLD_COMMENT_SUMS = 1 2 # three\n", {0x5A, 0x4F, 0x4B}},    // too few: the defaults
      {"old_comment_sums = 1, 2, 256\n", {0x5A, 0x4F, 0x4B}},     // not a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ParseAvSettings(c.settings, std::string(c.settings).size());
    EXPECT_EQ(Bytes(av_settings.old_comment_sums, av_settings.old_comment_sums + 3), Bytes(c.sums, c.sums + 3));
    Bytes packed = OldCommentPacked(text, c.sums);
    cipher.old_sum = 1;
    cipher.old_xor = 2;
    cipher.old_rot = 3;
    uint8_t out[200];
    ASSERT_EQ(UnpackOldComment(packed.data(), static_cast<uint32_t>(packed.size()), n, av_settings.old_comment_sums,
                               out, sizeof out),
              n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), text);
    EXPECT_EQ(cipher.old_sum, 1);
    EXPECT_EQ(cipher.old_xor, 2);
    EXPECT_EQ(cipher.old_rot, 3);
    // A smaller buffer and cut data stay within bounds.
    EXPECT_EQ(UnpackOldComment(packed.data(), static_cast<uint32_t>(packed.size()), n, c.sums, out, 10), 10u);
    EXPECT_LE(UnpackOldComment(packed.data(), 4, n, c.sums, out, sizeof out), n);
    EXPECT_EQ(UnpackOldComment(packed.data(), 0, n, c.sums, out, sizeof out), 0u);
  }
  ParseAvSettings("", 0);
}

}  // namespace
