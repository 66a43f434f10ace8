// cipher.h - the ciphers of packed data and their password keys: the 16-byte block cipher
// of the current format (the only one used for writing), and the byte ciphers of the
// 1.5 and 1.3 formats (deciphering only).
//
// The key state is global and set up from the password at the start of every file
// (SetPasswordKey); within a file the block keys follow the cipher text, so enciphering
// and deciphering stay in step only when the blocks are processed in the same order.
// These ciphers are weak by modern standards: they keep casual readers out, not a
// determined attacker.
#pragma once

#include <cstddef>
#include "codec/per_thread.h"
#include <cstdint>

// cipher_version values besides 0 (none): 20 block cipher, 15 StreamCipher15, any
// other non-zero value the 1.3 cipher.
constexpr int CIPHER_BLOCK = 20;
constexpr int CIPHER_STREAM15 = 15;
constexpr int CIPHER_BLOCK_SIZE = 16;

enum OldCipherMode : int { OLD_CIPHER_13 = 0, OLD_CIPHER_15 = 2 };

struct CipherState {
  int cipher_version = 0;       // set by the caller per file
  uint32_t block_keys[4] = {};
  uint8_t subst_table[256] = {};
  uint16_t old_keys[4] = {};    // k0..k3
  uint8_t old_sum = 0, old_xor = 0, old_rot = 0;
};
extern ZOK_PER_THREAD CipherState cipher;

// Sets up all keys from a zero-terminated password of at most 255 bytes (longer ones are
// cut there). Needs the CRC table (InitCrcTable).
void SetPasswordKey(const char* password);
// Enciphers 16 bytes in place, then updates the block keys with the cipher text.
void EncipherBlock(uint8_t* block16);
// Deciphers 16 bytes in place, updating the block keys with the cipher text it was given.
void DecipherBlock(uint8_t* block16);
void UpdateBlockKeys(const uint8_t* cipher_text16);
// The 1.5 byte cipher (the same call enciphers and deciphers).
void StreamCipher15(uint8_t* buffer, size_t count);
void StreamCipher13Decode(uint8_t* buffer, size_t count);
// mode OLD_CIPHER_13 or OLD_CIPHER_15.
void OldCipher(uint8_t* buffer, size_t count, int mode);

// Keeps block_keys, old_keys and cipher_version (not subst_table) for a caller that sets
// a temporary key; see the rule in the implementation.
void SaveCipherState();
void RestoreCipherState();
