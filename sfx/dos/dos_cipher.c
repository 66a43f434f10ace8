/* dos_cipher.c - the block cipher of the current format (deciphering) and the password
 * key set-up, as the archiver has them, in 16-bit C. The constants are the archiver's
 * own, taken from its sources by the build (dos_constants.h).
 */
#include "dos_sfx.h"
#include "dos_constants.h"

int cipher_on;
static u32 block_keys[4];
static u8 subst_table[256];
static u32 saved_keys[4];
static int saved_on;

static u32 Rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

static u32 Substitute(u32 t) {
  return subst_table[(u16)t & 0xFF] | (u32)subst_table[(u16)t >> 8] << 8 |
         (u32)subst_table[(u16)(t >> 16) & 0xFF] << 16 | (u32)subst_table[(u16)(t >> 24)] << 24;
}

/* 32 rounds forward (enciphering) or backward over one block in place. */
static void CryptBlock(u8 *block, int forward) {
  u32 a, b, c, d, k, t1, t2, na, nb;
  int i, r;
  a = Le32(block) ^ block_keys[0];
  b = Le32(block + 4) ^ block_keys[1];
  c = Le32(block + 8) ^ block_keys[2];
  d = Le32(block + 12) ^ block_keys[3];
  for (i = 0; i < 32; i++) {
    r = forward ? i : 31 - i;
    k = block_keys[r & 3];
    t1 = (c + Rol(d, 11)) ^ k;
    t2 = (d ^ Rol(c, 17)) + k;
    na = c;
    nb = d;
    c = a ^ Substitute(t1);
    d = b ^ Substitute(t2);
    a = na;
    b = nb;
  }
  a ^= block_keys[2];
  b ^= block_keys[3];
  c ^= block_keys[0];
  d ^= block_keys[1];
  MoveBytes(block, (u8 *)&c, 4);   /* the words are little-endian, as the 8086 keeps them */
  MoveBytes(block + 4, (u8 *)&d, 4);
  MoveBytes(block + 8, (u8 *)&a, 4);
  MoveBytes(block + 12, (u8 *)&b, 4);
}

static void UpdateBlockKeys(u8 *c) {
  int i;
  for (i = 0; i < 16; i += 4) {
    block_keys[0] ^= crc_table[c[i]];
    block_keys[1] ^= crc_table[c[i + 1]];
    block_keys[2] ^= crc_table[c[i + 2]];
    block_keys[3] ^= crc_table[c[i + 3]];
  }
}

void DecipherBlock(u8 *block) {
  u8 text[16];
  MoveBytes(text, block, 16);
  CryptBlock(block, 0);
  UpdateBlockKeys(text);
}

void SetPasswordKey(char *password) {
  static u8 buffer[256];
  u8 *s = subst_table;
  u16 len = TextLen(password), i, j, x, y, k, other;
  u8 t;
  if (len > 255) len = 255;
  MoveBytes((u8 *)block_keys, (u8 *)initial_block_keys, sizeof block_keys);
  ClearBytes(buffer, sizeof buffer);
  MoveBytes(buffer, (u8 *)password, len);
  MoveBytes(s, stored_subst_table, 256);
  for (j = 0; j < 256; j++) {
    for (i = 0; i < len; i += 2) {
      x = (u16)crc_table[(buffer[i] - j) & 0xFF] & 0xFF;
      y = (u16)crc_table[(buffer[i + 1] + j) & 0xFF] & 0xFF;
      for (k = 1; x != y; k++) {
        other = (x + i + k) & 0xFF;
        t = s[x];
        s[x] = s[other];
        s[other] = t;
        x = (x + 1) & 0xFF;
      }
    }
  }
  for (i = 0; i < len; i += 16) {
    CryptBlock(buffer + i, 1);
    UpdateBlockKeys(buffer + i);
  }
  ClearBytes(buffer, sizeof buffer);
}

void SaveCipherState() {
  MoveBytes((u8 *)saved_keys, (u8 *)block_keys, sizeof block_keys);
  saved_on = cipher_on;
}

void RestoreCipherState() {
  MoveBytes((u8 *)block_keys, (u8 *)saved_keys, sizeof block_keys);
  cipher_on = saved_on;
}

void SetAvKey() { SetPasswordKey(av_key); }
