// key_settings.h - the product's key values that the archive format leaves to the
// implementer, kept as settings with built-in defaults instead of as constants.
//
// They live in the text file ZOK.KEY in the user's configuration directory (DosConfigDir): one
// setting per line, "name = value", '#' starts a comment, names compared without regard
// to case. A value is a text, or a list of numbers (decimal, or hexadecimal with 0x)
// separated by commas or blanks. A missing file, a missing setting or a malformed value gives the
// built-in default; nothing here ever fails. Archives that other copies of the program
// must read need the same values on both sides, so the defaults are what everyone uses
// unless told otherwise.
//
// Settings read so far:
//   old_comment_sums  3 bytes: sum, xor and rot of the old comment cipher (packed
//                     archive comments of the old 1.3 layout); default 0x5A, 0x4F, 0x4B
//   av15_keys         4 words: k0..k3 of the 1.5 cipher for authenticity blocks of
//                     version 0; default 0x7A4B, 0x1F63, 0xC3D5, 0x58E1
#pragma once

#include <cstddef>
#include <cstdint>

// Fills values[0..count) from the numbers of setting `name`, each at most max_value;
// when the setting is absent or does not hold exactly count such numbers, values keeps
// what the caller put there (the default). Returns whether the setting was used.
bool KeySettingNumbers(const char* name, uint32_t* values, int count, uint32_t max_value);

// Copies the text of setting `name` (blanks around it removed) into out, zero-terminated;
// when the setting is absent, empty or does not fit in size - 1 bytes, out keeps what the
// caller put there (the default). Returns whether the setting was used.
bool KeySettingText(const char* name, char* out, size_t size);

// Forgets the file read before (tests point ZOK_PROGRAM_DIR elsewhere and read again).
void ReloadKeySettings();

// The settings above, with their defaults.
struct OldCommentSums {
  uint8_t sum, xor_, rot;
};
OldCommentSums OldCommentCipherSums();
void Av15KeyWords(uint16_t keys[4]);
