// av_settings_test.cpp - ZOK.KEY: each setting, the defaults kept for what is missing or
// malformed, and the creation text of the authenticity data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/av_data.h"
#include "frame/av_settings.h"

namespace {

struct Expect {
  const char* key;
  uint16_t old_keys[4];
  const char* owner;
};

// What must remain when a line is missing or malformed. The cases share one global, so
// ParseAvSettings has to start from these values on each call.
const Expect kDefaults = {AV_KEY_DEFAULT, {0x7A4B, 0x1F63, 0xC3D5, 0x58E1}, ""};

TEST(AvSettings, LinesAndDefaults) {
  std::string long_owner(200, 'o');
  // av15_keys takes exactly four numbers, decimal or hex, up to 65535. Three, five, 65536 or a
  // letter leave all four defaults. A '#' starts a comment after the keys but is kept inside an
  // owner.
  struct Case {
    std::string text;
    Expect want;
  } cases[] = {
      {"", kDefaults},
      {"av_key=secret\r\nav_owner= Jane #1 Doe \r\nav15_keys=1 0xa2b3, 65535 0 # words\r\n",
       {"secret", {0x0001, 0xA2B3, 0xFFFF, 0x0000}, "Jane #1 Doe"}},
      {"# av_key=commented\n  AV_KEY = spaced key \n", {"spaced key", {0x7A4B, 0x1F63, 0xC3D5, 0x58E1}, ""}},
      {"av_key=\nav15_keys=1 2 3\nav15_keys=1 2 3 4 5\nav15_keys=65536 1 1 1\nav15_keys=a 1 1 1\nnonsense\n",
       kDefaults},
      {"av_key=" + std::string(80, 'k') + "\n", kDefaults},  // too long for a key: the default stays
      {"av_owner=" + long_owner + "\n", {AV_KEY_DEFAULT, {0x7A4B, 0x1F63, 0xC3D5, 0x58E1}, nullptr}},
  };
  for (const Case& c : cases) {
    ParseAvSettings(c.text.c_str(), c.text.size());
    EXPECT_STREQ(av_settings.key, c.want.key) << c.text;
    for (int i = 0; i < 4; i++) EXPECT_EQ(av_settings.old_keys[i], c.want.old_keys[i]) << c.text;
    // An owner that is too long is cut, whereas such a key is refused whole.
    if (c.want.owner) EXPECT_STREQ(av_settings.owner, c.want.owner) << c.text;
    else EXPECT_EQ(std::string(av_settings.owner), long_owner.substr(0, AV_OWNER_SIZE));
  }
  // Puts the defaults back for later tests.
  ParseAvSettings("", 0);
}

TEST(AvData, CreationTextAndBoundedFields) {
  struct Case {
    uint32_t dos_time;
    const char* text;
  } cases[] = {
      {(46u << 25 | 12u << 21 | 21u << 16) | (4u << 11 | 31u << 5 | 8u), "04:31:16  21 Dec 2026"},
      {(0u << 25 | 1u << 21 | 1u << 16), "00:00:00  1 Jan 1980"},
      {(127u << 25 | 15u << 21 | 31u << 16) | (23u << 11 | 59u << 5 | 29u), "23:59:58  31 ??? 2107"},
  };
  for (const Case& c : cases) {
    uint8_t field[AV_TIME_TEXT_SIZE];
    // The filler proves that the final zero was written by FormatAvTime.
    std::memset(field, 0xEE, sizeof field);
    FormatAvTime(c.dos_time, field);
    EXPECT_STREQ(reinterpret_cast<const char*>(field), c.text);
    EXPECT_EQ(field[AV_TIME_TEXT_SIZE - 1], 0);
  }
  uint8_t data[AV_DATA_SIZE];
  std::memset(data, 'x', sizeof data);
  data[AV_NAME + 3] = 0x1B;
  char name[AV_NAME_SIZE + 1];
  // The terminator is added behind the field's full length, hence the extra byte in name.
  AvTextField(data, AV_NAME, AV_NAME_SIZE, name);  // no terminator in the field
  EXPECT_EQ(std::string(name), "xxx_" + std::string(AV_NAME_SIZE - 4, 'x'));
}

}  // namespace
