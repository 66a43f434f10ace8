// av_settings.h - the authenticity settings: the key, the 1.5 key words and the owner
// text, read from the text file ZOKAV.CFG beside ZOK.CFG.
//
// The file holds lines "name=value" ('#' starts a comment line; names without regard to
// case; blanks around names and values are ignored):
//   av_key=<text>           the authenticity key (1 to 79 characters)
//   av_old_keys=<4 hex>     the four 16-bit key words for blocks of the 1.5 format
//   av_owner=<text>         who makes the archives (up to 160 characters)
// A missing file, line or malformed value leaves that setting at its built-in default
// (format/av_data.h; the owner text is empty). The key is a secret shared by whoever
// makes and checks archives: it is never shown or logged.
#pragma once

#include <cstdint>

#include "format/av_data.h"

struct AvSettings {
  char key[80] = {};
  uint16_t old_keys[4] = {};
  char owner[AV_OWNER_SIZE + 1] = {};
};
extern AvSettings av_settings;

// The defaults, then (unless skip: -cfg-) the file beside frame.config_path.
void LoadAvSettings(bool skip);
// The same from a text already read (for tests and the loader).
void ParseAvSettings(const char* text, size_t size);
