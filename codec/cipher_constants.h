// cipher_constants.h - the product constants of the ciphers (values in cipher_constants.cpp,
// generated once by gen_cipher_constants.py). They must never change: data enciphered with
// other values cannot be deciphered.
#pragma once

#include <cstdint>

extern const uint32_t INITIAL_BLOCK_KEYS[4];
extern const uint8_t STORED_SUBST_TABLE[256];  // a permutation of 0..255
extern const uint16_t STREAM15_ADDEND;
