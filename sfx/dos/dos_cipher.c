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

/* The 32-bit words are kept as 16-bit halves (low first, as the 8086 stores them), so that
 * every step is a few 16-bit instructions instead of calls to 32-bit helpers. */
#define SUB16(v) (subst_table[(v) & 0xFF] | subst_table[(v) >> 8] << 8)

/* 32 rounds forward (enciphering) or backward over one block in place:
 * T1 = (C + rol(D, 11)) ^ K, T2 = (D ^ rol(C, 17)) + K; A, B, C, D = C, D, A ^ S(T1), B ^ S(T2). */
static void CryptBlock(u8 *block, int forward) {
  u16 w[8];   /* A, B, C, D */
  u16 *key = (u16 *)block_keys, *k, r_lo, r_hi, t1_lo, t1_hi, t2_lo, t2_hi, s_lo, s_hi;
  int i;
  MoveBytes((u8 *)w, block, 16);
  for (i = 0; i < 8; i++) w[i] ^= key[i];
  for (i = 0; i < 32; i++) {
    k = key + (((forward ? i : 31 - i) & 3) << 1);
    r_lo = w[6] << 11 | w[7] >> 5;
    r_hi = w[7] << 11 | w[6] >> 5;
    t1_lo = w[4] + r_lo;
    t1_hi = w[5] + r_hi + (t1_lo < r_lo);
    t1_lo ^= k[0];
    t1_hi ^= k[1];
    r_lo = w[5] << 1 | w[4] >> 15;
    r_hi = w[4] << 1 | w[5] >> 15;
    t2_lo = (w[6] ^ r_lo) + k[0];
    t2_hi = (w[7] ^ r_hi) + k[1] + (t2_lo < k[0]);
    s_lo = w[0] ^ SUB16(t1_lo);
    s_hi = w[1] ^ SUB16(t1_hi);
    w[0] = w[4];
    w[1] = w[5];
    w[4] = s_lo;
    w[5] = s_hi;
    s_lo = w[2] ^ SUB16(t2_lo);
    s_hi = w[3] ^ SUB16(t2_hi);
    w[2] = w[6];
    w[3] = w[7];
    w[6] = s_lo;
    w[7] = s_hi;
  }
  for (i = 0; i < 4; i++) {   /* C, D, A, B with the key words 0..3 */
    ((u16 *)block)[i] = w[i + 4] ^ key[i];
    ((u16 *)block)[i + 4] = w[i] ^ key[i + 4];
  }
}

static void UpdateBlockKeys(u8 *c) {
  u16 *key = (u16 *)block_keys, *t;
  int i;
  for (i = 0; i < 16; i++) {
    t = (u16 *)&crc_table[c[i]];
    key[(i & 3) << 1] ^= t[0];
    key[((i & 3) << 1) + 1] ^= t[1];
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
  u16 len = TextLen(password), i, j, x, y;
  if (len > 255) len = 255;
  MoveBytes((u8 *)block_keys, (u8 *)initial_block_keys, sizeof block_keys);
  ClearBytes(buffer, sizeof buffer);
  MoveBytes(buffer, (u8 *)password, len);
  MoveBytes(s, stored_subst_table, 256);
  for (j = 0; j < 256; j++) {
    for (i = 0; i < len; i += 2) {
      x = (u16)crc_table[(buffer[i] - j) & 0xFF] & 0xFF;
      y = (u16)crc_table[(buffer[i + 1] + j) & 0xFF] & 0xFF;
      SwapRun(s, x, y, i);   /* for k = 1 while x != y: exchange s[x], s[(x + i + k) & 0xFF]; x + 1 */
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
