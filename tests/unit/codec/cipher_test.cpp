// cipher_test.cpp - the block cipher, the old byte ciphers and the password key set-up.
#include "codec/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher_constants.h"

namespace {

// Runs the block cipher, the two older stream ciphers and the password set-up against the one
// global cipher state they share. Each test fills the CRC table first and then sets a password,
// which puts the keys at their starting point. Ciphering moves the keys on, so a test that
// reverses its data sets the same password again before the second pass. Results are compared as
// data and as key state, since the keys left behind decide how the next block comes out.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

// The table has 256 entries for 256 possible values, so every value can be seen only if none
// occurs twice.
bool IsPermutation(const uint8_t* t) {
  bool seen[256] = {};
  for (int i = 0; i < 256; i++) seen[t[i]] = true;
  for (bool s : seen)
    if (!s) return false;
  return true;
}

TEST(Cipher, EncipherThenDecipherRestoresDataAndKeepsKeysInStep) {
  InitCrcTable();
  const std::string long_password(255, 'k');
  // The lengths are 0, 1, 2, 3, 16, 17 and 255, covering odd and even ones.
  for (const std::string& password : {std::string(""), std::string("a"), std::string("ab"), std::string("odd"),
                                      std::string("sixteen-bytes-pw"), std::string("seventeen-bytes-p"), long_password}) {
    SCOPED_TRACE(password.size());
    std::vector<uint8_t> plain = Pattern(64), data = plain;
    SetPasswordKey(password.c_str());
    EXPECT_TRUE(IsPermutation(cipher.subst_table));
    for (size_t off = 0; off < data.size(); off += 16) EncipherBlock(data.data() + off);
    uint32_t keys_after_encipher[4];
    std::memcpy(keys_after_encipher, cipher.block_keys, sizeof(keys_after_encipher));
    EXPECT_NE(data, plain);
    // Identical plain blocks must not give identical cipher blocks (keys follow the text).
    EXPECT_NE(std::memcmp(data.data(), data.data() + 16, 16), 0);

    // Enciphering four blocks has moved the keys on; deciphering has to start from the same keys
    // as the first block did.
    SetPasswordKey(password.c_str());
    for (size_t off = 0; off < data.size(); off += 16) DecipherBlock(data.data() + off);
    EXPECT_EQ(data, plain);
    // Both directions must leave equal keys, or a stream would go out of step after its first
    // block.
    EXPECT_EQ(std::memcmp(keys_after_encipher, cipher.block_keys, sizeof(keys_after_encipher)), 0);
  }
}

TEST(Cipher, DecipherThenEncipherGivesBackTheCipherText) {
  InitCrcTable();
  // These bytes were never enciphered: any 16 bytes must be usable as cipher text.
  std::vector<uint8_t> text = Pattern(16), data = text;
  SetPasswordKey("secret");
  DecipherBlock(data.data());
  uint32_t keys[4];
  std::memcpy(keys, cipher.block_keys, sizeof(keys));
  SetPasswordKey("secret");
  EncipherBlock(data.data());
  EXPECT_EQ(data, text);
  EXPECT_EQ(std::memcmp(keys, cipher.block_keys, sizeof(keys)), 0);
}

TEST(Cipher, EmptyPasswordLeavesTheStoredConstants) {
  InitCrcTable();
  SetPasswordKey("");
  EXPECT_EQ(std::memcmp(cipher.block_keys, INITIAL_BLOCK_KEYS, sizeof(cipher.block_keys)), 0);
  EXPECT_EQ(std::memcmp(cipher.subst_table, STORED_SUBST_TABLE, 256), 0);
  EXPECT_EQ(cipher.old_keys[0], 0xFFFF);
  EXPECT_EQ(cipher.old_keys[1], 0xFFFF);
  EXPECT_EQ(cipher.old_keys[2], 0);
  EXPECT_EQ(cipher.old_keys[3], 0);
}

// Every enciphered archive depends on these values: a change here breaks them all.
TEST(Cipher, KnownAnswerPinsTheProductConstants) {
  InitCrcTable();
  SetPasswordKey("ZOK");
  uint8_t block[16];
  for (int i = 0; i < 16; i++) block[i] = static_cast<uint8_t>(i);
  EncipherBlock(block);
  uint8_t stream15[8] = {};
  // Setting the key afresh keeps the stream bytes independent of the block enciphered above.
  SetPasswordKey("ZOK");
  StreamCipher15(stream15, sizeof(stream15));
  char hex[80] = {};
  // Size 3 holds two digits and a zero that the next pair overwrites; 16 + 8 bytes fill 48
  // characters.
  for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", block[i]);
  for (int i = 0; i < 8; i++) std::snprintf(hex + 32 + 2 * i, 3, "%02x", stream15[i]);
  EXPECT_STREQ(hex, "70458c12cb8d73f314193909a8104108fa3a5c4f4fb1e361");
}

TEST(Cipher, OddLengthPasswordPairsWithTheTerminatingZero) {
  InitCrcTable();
  // "ab" + "c" pairs c with the zero after it; a password with a trailing character
  // that only differs beyond the terminator must give the same table.
  char buffer_a[8] = "abc";
  char buffer_b[8] = {'a', 'b', 'c', 0, 'x', 'y', 0, 0};
  SetPasswordKey(buffer_a);
  uint8_t table_a[256];
  std::memcpy(table_a, cipher.subst_table, 256);
  SetPasswordKey(buffer_b);
  EXPECT_EQ(std::memcmp(table_a, cipher.subst_table, 256), 0);
  // A change in the unpaired last character itself must still reach the table.
  SetPasswordKey("abd");
  EXPECT_NE(std::memcmp(table_a, cipher.subst_table, 256), 0);
}

TEST(Cipher, StreamCipher15TwiceRestoresTheData) {
  InitCrcTable();
  std::vector<uint8_t> plain = Pattern(1000), data = plain;
  SetPasswordKey("old one");
  StreamCipher15(data.data(), data.size());
  EXPECT_NE(data, plain);
  SetPasswordKey("old one");
  // The second pass goes through OldCipher, so this also checks that OLD_CIPHER_15 selects the
  // same cipher.
  OldCipher(data.data(), data.size(), OLD_CIPHER_15);
  EXPECT_EQ(data, plain);
}

TEST(Cipher, StreamCipher13SubtractsARunningSum) {
  InitCrcTable();
  SetPasswordKey("x");  // sum = xor = 'x', rot = rol('x')
  uint8_t sum = 'x', x = 'x', rot = static_cast<uint8_t>(('x' << 1) | ('x' >> 7));
  uint8_t data[4] = {10, 20, 30, 40}, expected[4];
  // All sums wrap at 8 bits. First step: x = 0x78 + 0xF0 = 0x68, sum = 0x78 + 0x68 = 0xE0, and 10
  // - 224 wraps to 42.
  for (int i = 0; i < 4; i++) {
    x = static_cast<uint8_t>(x + rot);
    sum = static_cast<uint8_t>(sum + x);
    expected[i] = static_cast<uint8_t>(data[i] - sum);
  }
  OldCipher(data, 4, OLD_CIPHER_13);
  EXPECT_EQ(std::memcmp(data, expected, 4), 0);
}

TEST(Cipher, SaveAndRestoreAroundATemporaryKey) {
  InitCrcTable();
  SetPasswordKey("user password");
  cipher.cipher_version = CIPHER_BLOCK;
  uint8_t block[16] = {1, 2, 3};
  EncipherBlock(block);  // the keys have moved on with the data
  CipherState before = cipher;

  SaveCipherState();
  SetPasswordKey("authenticity key");
  // Differs from the saved value, so the last check fails unless the restore brings the version
  // back.
  cipher.cipher_version = 0;
  uint8_t other[16] = {};
  EncipherBlock(other);
  SetPasswordKey("user password");  // rebuilds subst_table
  // Must follow the password call, which puts the keys back at their start; the restore then
  // returns them to where the first block left them.
  RestoreCipherState();

  EXPECT_EQ(std::memcmp(before.block_keys, cipher.block_keys, sizeof(before.block_keys)), 0);
  EXPECT_EQ(std::memcmp(before.old_keys, cipher.old_keys, sizeof(before.old_keys)), 0);
  EXPECT_EQ(std::memcmp(before.subst_table, cipher.subst_table, 256), 0);
  EXPECT_EQ(cipher.cipher_version, CIPHER_BLOCK);
}

}  // namespace
