// cipher.cpp - the block cipher of the current format, the 1.5 and 1.3 byte ciphers and
// the password key set-up.
//
// The block cipher is a 32-round Feistel-like network on four 32-bit words whose round
// function substitutes bytes through a password-dependent permutation; the four key words
// are changed after every block by the CRC table entries of the cipher text.
#include "codec/cipher.h"

#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher_constants.h"

// Turns a password into per-thread key state, then ciphers buffers in place with it.
// SetPasswordKey has to run first, because it fills the block keys, the substitution table and the
// older keys together. The cipher calls then advance that state as they go, so data must be passed
// in its original order. A block goes through CryptBlock and then UpdateBlockKeys, while OldCipher
// picks one of the byte ciphers.
ZOK_PER_THREAD CipherState cipher ZOK_PER_THREAD_ZERO;  // per thread: each pack worker has its own

// One slot per thread, so saves do not nest: a second SaveCipherState overwrites the first.
static ZOK_PER_THREAD uint32_t saved_block_keys[4] = {};
static ZOK_PER_THREAD uint16_t saved_old_keys[4] = {};
static ZOK_PER_THREAD int saved_cipher_version = 0;

// n must be 1 to 31; 0 would shift by 32, which is undefined.
static inline uint32_t Rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint16_t Ror16(uint16_t x) { return static_cast<uint16_t>((x >> 1) | (x << 15)); }

// Little-endian on any host; the casts keep the top byte out of an int's sign bit.
static inline uint32_t Load32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
static inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

static inline uint32_t Substitute(uint32_t t) {
  const uint8_t* s = cipher.subst_table;
  return s[t & 0xFF] | static_cast<uint32_t>(s[(t >> 8) & 0xFF]) << 8 |
         static_cast<uint32_t>(s[(t >> 16) & 0xFF]) << 16 | static_cast<uint32_t>(s[t >> 24]) << 24;
}

// The old c and d move to a and b unchanged, and the old a and b, XORed with a mix of c, d and a
// key word, become the new c and d. The mix can be recomputed from the moved pair, so a round is
// undone without inverting Substitute.
static inline void Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, int r) {
  uint32_t k = cipher.block_keys[r & 3];
  uint32_t t1 = (c + Rol32(d, 11)) ^ k;
  uint32_t t2 = (d ^ Rol32(c, 17)) + k;
  uint32_t na = c, nb = d;
  c = a ^ Substitute(t1);
  d = b ^ Substitute(t2);
  a = na;
  b = nb;
}

// Runs the 32 rounds forward (encipher) or backward (decipher) over one block in place.
static void CryptBlock(uint8_t* block, bool forward) {
  const uint32_t* key = cipher.block_keys;
  uint32_t a = Load32(block) ^ key[0], b = Load32(block + 4) ^ key[1];
  uint32_t c = Load32(block + 8) ^ key[2], d = Load32(block + 12) ^ key[3];
  if (forward)
    for (int r = 0; r < 32; r++) Round(a, b, c, d, r);
  else
    for (int r = 31; r >= 0; r--) Round(a, b, c, d, r);
  // The halves go out swapped. Loaded again, they stand where Round needs them, so running r from
  // 31 down to 0 undoes the rounds.
  Store32(block, c ^ key[0]);
  Store32(block + 4, d ^ key[1]);
  Store32(block + 8, a ^ key[2]);
  Store32(block + 12, b ^ key[3]);
}

// Key word 0 takes the entries for bytes 0, 4, 8 and 12, word 1 those for 1, 5, 9 and 13, and so
// on.
void UpdateBlockKeys(const uint8_t* c) {
  for (int i = 0; i < 16; i += 4) {
    cipher.block_keys[0] ^= crc_table[c[i]];
    cipher.block_keys[1] ^= crc_table[c[i + 1]];
    cipher.block_keys[2] ^= crc_table[c[i + 2]];
    cipher.block_keys[3] ^= crc_table[c[i + 3]];
  }
}

void EncipherBlock(uint8_t* block16) {
  CryptBlock(block16, true);
  UpdateBlockKeys(block16);
}

void DecipherBlock(uint8_t* block16) {
  uint8_t cipher_text[CIPHER_BLOCK_SIZE];
  // CryptBlock overwrites the block, but the key update needs the cipher text, as in
  // EncipherBlock.
  std::memcpy(cipher_text, block16, CIPHER_BLOCK_SIZE);
  CryptBlock(block16, false);
  UpdateBlockKeys(cipher_text);
}

void SetPasswordKey(const char* password) {
  // Entry 1 of a filled table is non-zero, so 0 here means it has not been filled.
  if (crc_table[1] == 0) InitCrcTable();
  size_t len = std::strlen(password);
  if (len > 255) len = 255;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(password);

  uint32_t crc = Crc32(0xFFFFFFFFu, p, len);
  cipher.old_keys[0] = static_cast<uint16_t>(crc);
  cipher.old_keys[1] = static_cast<uint16_t>(crc >> 16);
  cipher.old_keys[2] = cipher.old_keys[3] = 0;
  cipher.old_sum = cipher.old_xor = cipher.old_rot = 0;
  for (size_t i = 0; i < len; i++) {
    uint8_t b = p[i];
    cipher.old_sum = static_cast<uint8_t>(cipher.old_sum + b);
    cipher.old_xor ^= b;
    uint8_t r = static_cast<uint8_t>(cipher.old_rot + b);
    cipher.old_rot = static_cast<uint8_t>((r << 1) | (r >> 7));
    cipher.old_keys[2] = static_cast<uint16_t>(cipher.old_keys[2] ^ b ^ (crc_table[b] & 0xFFFF));
    cipher.old_keys[3] = static_cast<uint16_t>(cipher.old_keys[3] + b + (crc_table[b] >> 16));
  }

  std::memcpy(cipher.block_keys, INITIAL_BLOCK_KEYS, sizeof(cipher.block_keys));

  // At least one zero byte follows the password, so buffer[i + 1] stays in bounds at i = 254 and
  // the last cipher block is zero-padded.
  uint8_t buffer[256] = {};
  std::memcpy(buffer, p, len);

  std::memcpy(cipher.subst_table, STORED_SUBST_TABLE, sizeof(cipher.subst_table));
  uint8_t* s = cipher.subst_table;
  for (uint32_t j = 0; j < 256; j++) {
    for (size_t i = 0; i < len; i += 2) {
      uint32_t x = crc_table[(buffer[i] - j) & 0xFF] & 0xFF;
      uint32_t y = crc_table[(buffer[i + 1] + j) & 0xFF] & 0xFF;  // zero after an odd password
      // Walks x up to y, wrapping at 256, with one swap per step. With x = 5, y = 7 and i = 0 it
      // swaps entries 5 and 6, then 6 and 8.
      for (uint32_t k = 1; x != y; k++) {
        uint32_t other = (x + i + k) & 0xFF;
        uint8_t t = s[x];
        s[x] = s[other];
        s[other] = t;
        x = (x + 1) & 0xFF;
      }
    }
  }

  // Run for its effect on block_keys; the enciphered bytes are dropped. It needs the finished
  // subst_table. A 17-byte password takes two blocks, an empty one none.
  for (size_t off = 0; off < len; off += CIPHER_BLOCK_SIZE) EncipherBlock(buffer + off);
  std::memset(buffer, 0, sizeof(buffer));
}

// The key stream does not depend on the data, so the same XOR works both ways, and a buffer may be
// split across calls.
void StreamCipher15(uint8_t* buffer, size_t count) {
  uint16_t* k = cipher.old_keys;
  for (size_t i = 0; i < count; i++) {
    k[0] = static_cast<uint16_t>(k[0] + STREAM15_ADDEND);
    uint32_t t = crc_table[(k[0] >> 1) & 0xFF];
    k[1] = static_cast<uint16_t>(k[1] ^ (t & 0xFFFF));
    k[2] = static_cast<uint16_t>(k[2] - (t >> 16));
    k[0] = static_cast<uint16_t>(k[0] ^ k[2]);
    k[3] = static_cast<uint16_t>(Ror16(k[3]) ^ k[1]);
    k[3] = Ror16(k[3]);
    k[0] = static_cast<uint16_t>(k[0] ^ k[3]);
    buffer[i] ^= static_cast<uint8_t>(k[0] >> 8);
  }
}

// old_rot stays fixed while old_xor and old_sum accumulate. From sum 1, xor 2, rot 3, the first
// byte has 6 subtracted and the second 14.
void StreamCipher13Decode(uint8_t* buffer, size_t count) {
  for (size_t i = 0; i < count; i++) {
    cipher.old_xor = static_cast<uint8_t>(cipher.old_xor + cipher.old_rot);
    cipher.old_sum = static_cast<uint8_t>(cipher.old_sum + cipher.old_xor);
    buffer[i] = static_cast<uint8_t>(buffer[i] - cipher.old_sum);
  }
}

void OldCipher(uint8_t* buffer, size_t count, int mode) {
  if (mode == OLD_CIPHER_15)
    StreamCipher15(buffer, count);
  else
    StreamCipher13Decode(buffer, count);
}

// A caller with a temporary key: SaveCipherState, SetPasswordKey(its key), use the
// ciphers, SetPasswordKey(user's password) when there is one (rebuilds subst_table),
// RestoreCipherState.
void SaveCipherState() {
  std::memcpy(saved_block_keys, cipher.block_keys, sizeof(saved_block_keys));
  std::memcpy(saved_old_keys, cipher.old_keys, sizeof(saved_old_keys));
  saved_cipher_version = cipher.cipher_version;
}

// Must come after any SetPasswordKey, which would reset the restored block_keys and old_keys to
// their starting values.
void RestoreCipherState() {
  std::memcpy(cipher.block_keys, saved_block_keys, sizeof(saved_block_keys));
  std::memcpy(cipher.old_keys, saved_old_keys, sizeof(saved_old_keys));
  cipher.cipher_version = saved_cipher_version;
}
