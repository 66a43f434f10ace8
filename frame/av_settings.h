// av_settings.h - the authenticity settings: the key, the 1.5 key words and the owner
// text, read from the key settings file ZOK.KEY in the user's configuration directory
// (beside ZOK.CFG), else from a ZOK.KEY shipped with the program.
//
// One setting per line, "name = value"; names without regard to case, blanks around
// names and values ignored, a line beginning with '#' is a comment:
//   av_key   = <text>       the authenticity key (1 to 79 characters)
//   av_owner = <text>       who makes the archives (up to 160 characters)
//   av15_keys = <4 numbers> the 16-bit key words k0..k3 for blocks of the 1.5 format
//                           (decimal, or hexadecimal with 0x; a '#' after them is a comment)
//   old_comment_sums = <3 numbers>  the sum, xor and rot bytes that the cipher of packed
//                           archive comments of the old 1.3 layout starts from (not an
//                           authenticity value, but a fixed key value kept in the same file)
// A missing file, line or malformed value leaves that setting at its built-in default
// (format/av_defaults.h, format/av_data.h; the owner text is empty). The key is a secret
// shared by whoever makes and checks archives: it is never shown or logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/av_data.h"

// The old comment cipher's sum, xor and rot when ZOK.KEY does not say otherwise.
constexpr uint8_t OLD_COMMENT_SUMS_DEFAULT[3] = {0x5A, 0x4F, 0x4B};

struct AvSettings {
  char key[80] = {};
  uint16_t old_keys[4] = {};
  uint8_t old_comment_sums[3] = {};
  char owner[AV_OWNER_SIZE + 1] = {};
};
extern AvSettings av_settings;

// The defaults, then the settings of ZOK.KEY beside frame.config_path (or the shipped one).
void LoadAvSettings();
// The defaults, then the settings of a text already read (the loader, tests).
void ParseAvSettings(const char* text, size_t size);
