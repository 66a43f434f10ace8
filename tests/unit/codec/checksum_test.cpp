// checksum_test.cpp - CRC-32 and the old checksum against their definitions.
#include "codec/checksum.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Checksum, Crc32OfAbc) {
  InitCrcTable();
  EXPECT_EQ(~Crc32(0xFFFFFFFFu, "abc", 3), 0x352441C2u);
}

TEST(Checksum, OldChecksumOfAbc) {
  EXPECT_EQ(OldChecksum(0, "abc", 3), 0x0556u);
}
