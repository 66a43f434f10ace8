// checksum_test.cpp - CRC-32 and the old checksum against their definitions.
#include "codec/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "frame/state.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

TEST(Checksum, TableIsTheStandardOne) {
  InitCrcTable();
  EXPECT_EQ(crc_table[0], 0u);
  EXPECT_EQ(crc_table[1], 0x77073096u);
  EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST(Checksum, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;  // with initial 0xFFFFFFFF and the final complement
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    size_t n = std::strlen(c.text);
    EXPECT_EQ(~Crc32Bytewise(0xFFFFFFFFu, c.text, n), c.crc) << c.text;
    EXPECT_EQ(~Crc32(0xFFFFFFFFu, c.text, n), c.crc) << c.text;
    EXPECT_EQ(~Crc32Wide(0xFFFFFFFFu, c.text, n), c.crc) << c.text;
  }
}

// Every fast routine equals the byte-wise definition for every length up to a few
// folding blocks, at every alignment, from several running values; plus a few long
// lengths around the block sizes.
TEST(Checksum, FastRoutinesEqualDefinitionForEveryLengthAndAlignment) {
  std::vector<uint8_t> data = RandomBytes(70000, 1);
  const uint32_t initials[] = {0xFFFFFFFFu, 0u, 0x12345678u};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
  for (size_t n = 1008; n <= 1300; n++) lengths.push_back(n);  // where the widest folding starts
  for (size_t n : {511u, 512u, 513u, 1023u, 1535u, 1536u, 2047u, 4096u, 4111u, 65535u, 65536u, 69000u})
    lengths.push_back(n);
  for (uint32_t init : initials) {
    for (size_t align = 0; align < 16; align++) {
      for (size_t n : lengths) {
        if (align + n > data.size()) continue;
        const uint8_t* p = data.data() + align;
        uint32_t want = Crc32Bytewise(init, p, n);
        ASSERT_EQ(Crc32(init, p, n), want) << "Crc32 len " << n << " align " << align;
        ASSERT_EQ(Crc32Wide(init, p, n), want) << "Crc32Wide len " << n << " align " << align;
      }
    }
  }
}

TEST(Checksum, PiecesContinueTheRunningValue) {
  std::vector<uint8_t> data = RandomBytes(200000, 2);
  uint32_t whole = Crc32Bytewise(0xFFFFFFFFu, data.data(), data.size());
  for (size_t cut : {0u, 1u, 7u, 63u, 64u, 65535u, 100001u}) {
    uint32_t a = Checksum(0xFFFFFFFFu, data.data(), cut, CHECKSUM_CRC32);
    EXPECT_EQ(Checksum(a, data.data() + cut, data.size() - cut, CHECKSUM_CRC32), whole) << cut;
  }
  uint32_t old_whole = OldChecksum(0, data.data(), data.size());
  uint32_t old_a = Checksum(0, data.data(), 12345, CHECKSUM_OLD);
  EXPECT_EQ(Checksum(old_a, data.data() + 12345, data.size() - 12345, CHECKSUM_OLD), old_whole);
}

TEST(Checksum, CountZeroReturnsInitialForBothKinds) {
  for (uint32_t init : {0u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
    EXPECT_EQ(Checksum(init, "x", 0, CHECKSUM_CRC32), init);
    EXPECT_EQ(Checksum(init, "x", 0, CHECKSUM_OLD), init);  // high word kept too
  }
}

TEST(Checksum, OldChecksumCarryAndRotation) {
  EXPECT_EQ(OldChecksum(0, "abc", 3), 0x0556u);
  // 0xFFFF + 0x02 drops the carry out of bit 15 (0x0001); rotated: 0x0002.
  uint8_t two = 2;
  EXPECT_EQ(OldChecksum(0xFFFF, &two, 1), 0x0002u);
  // 0x8000 + 0 rotated brings bit 15 back as bit 0; the initial high word is dropped.
  uint8_t zero = 0;
  EXPECT_EQ(OldChecksum(0xABCD8000u, &zero, 1), 0x0001u);
}

TEST(Checksum, Use386SettingSelectsTheRoutine) {
  uint8_t saved = setup.use_386;
  EXPECT_EQ(CpuClass(), 3);
  setup.use_386 = 1;
  EXPECT_EQ(SelectedCrc32(), &Crc32Wide);
  setup.use_386 = 0;
  EXPECT_EQ(SelectedCrc32(), &Crc32);
  std::vector<uint8_t> data = RandomBytes(1000, 3);
  EXPECT_EQ(Checksum(0xFFFFFFFFu, data.data(), data.size(), CHECKSUM_CRC32),
            Crc32Bytewise(0xFFFFFFFFu, data.data(), data.size()));
  setup.use_386 = saved;
}

}  // namespace
