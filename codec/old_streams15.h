// old_streams15.h - method 1.5 data held in memory by the older formats: the packed
// archive comment of the old 1.3 layout, and the cipher keys of version-0 authenticity
// blocks. The comment and authenticity readers call these.
#pragma once

#include <cstdint>

// Unpacks an old-layout packed archive comment. data: the size bytes after the comment's
// 16-bit length L (size = L): the 16-bit unpacked length, then L - 2 bytes packed with
// method 1.5 and enciphered with StreamCipher13Decode, whose three sums start at the
// old_comment_sums setting (frame/key_settings.h). Writes at most out_size bytes to out;
// returns the text length produced (the unpacked length, or less when the data is cut
// or out is smaller). The cipher state is left as it was.
uint32_t UnpackOldComment(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t out_size);

// After SetPasswordKey with the authenticity key: sets old_keys to the av15_keys setting,
// for StreamCipher15 over a version-0 authenticity block. A packed version-0 block is
// then read as: StreamCipher15 over its head_size - 14 bytes (the cipher works byte by
// byte, so deciphering the whole block first equals deciphering it as it is read), and
// Decode15Memory (codec/decompress15.h) of those bytes into the 305 bytes of data.
void SetAv15Keys();
