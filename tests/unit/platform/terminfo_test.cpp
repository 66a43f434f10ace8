// terminfo_test.cpp - reading cursor addressing (cup) from compiled terminfo entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/terminal.h"

namespace {

// A compiled entry: the header, a name, one boolean, `numbers` numbers (16 or 32 bits),
// then eleven string offsets, the eleventh (cup) present or absent.
std::vector<uint8_t> Entry(bool cup, bool wide_numbers, int numbers) {
  std::vector<uint8_t> d;
  auto put16 = [&](int v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
  };
  const char name[] = "test|entry";  // with its zero: 11 bytes, so padding follows the boolean
  for (int v : {wide_numbers ? 01036 : 0432, static_cast<int>(sizeof name), 1, numbers, 11, 4}) put16(v);
  d.insert(d.end(), name, name + sizeof name);
  d.push_back(1);                   // the boolean
  if (d.size() & 1) d.push_back(0);  // numbers start on an even offset
  for (int i = 0; i < numbers; i++) {
    put16(80);
    if (wide_numbers) put16(0);
  }
  for (int i = 0; i < 11; i++) put16(i == 10 && cup ? 0 : -1);
  d.insert(d.end(), {'\x1b', '[', 'H', 0});
  return d;
}

TEST(Terminfo, CursorAddressingIsFoundOrMissed) {
  struct Case {
    bool cup, wide;
    int numbers;
  };
  for (const Case& c : {Case{true, false, 3}, Case{false, false, 3}, Case{true, true, 5}, Case{false, true, 0}}) {
    std::vector<uint8_t> d = Entry(c.cup, c.wide, c.numbers);
    EXPECT_EQ(TerminfoHasCup(d.data(), d.size()), c.cup ? 1 : 0) << c.wide << c.numbers;
    EXPECT_EQ(TerminfoHasCup(d.data(), 30), -1) << "cut short before the strings";
  }
  const uint8_t not_an_entry[12] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(TerminfoHasCup(not_an_entry, sizeof not_an_entry), -1);
}

}  // namespace
