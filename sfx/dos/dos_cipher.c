/* dos_cipher.c - the block cipher of the current format (deciphering) and the password
 * key set-up, as the archiver has them, in 16-bit C; the rounds and the key set-up's
 * exchanges are in dos_crt.asm. The constants are the archiver's own, taken from its
 * sources by the build (dos_constants.h).
 */
#include "dos_sfx.h"
#include "dos_constants.h"

int cipher_on;
static u32 block_keys[4];
static u8 subst_table[256];
static u32 saved_keys[4];
static int saved_on;

/* One block in place: the words XORed with the keys, the 32 rounds (CryptRounds in
 * dos_crt.asm: T1 = (C + rol(D, 11)) ^ K, T2 = (D ^ rol(C, 17)) + K, then A, B, C, D = C,
 * D, A ^ S(T1), B ^ S(T2)), and C, D, A, B XORed with the keys out. The 32-bit words are
 * kept as 16-bit halves, low first, as the 8086 stores them. */
static void CryptBlock(u8 *block, int forward) {
  u16 w[8], *key = (u16 *)block_keys;
  int i;
  MoveBytes((u8 *)w, block, 16);
  for (i = 0; i < 8; i++) w[i] ^= key[i];
  CryptRounds(w, key, subst_table, forward);
  for (i = 0; i < 4; i++) {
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
