// old_streams15.h - the packed archive comment of the old 1.3 layout: method 1.5 data
// behind a byte cipher with fixed starting values, decoded in memory.
#pragma once

#include <cstdint>

// Unpacks an old-layout packed archive comment: packed_size bytes packed with method 1.5
// and enciphered with StreamCipher13Decode, whose three sums start at `sums` (sum, xor,
// rot: the old_comment_sums setting, frame/av_settings.h); unp_size is the unpacked
// length stored before them. Writes at most min(unp_size, out_size) bytes to out and
// returns the number produced (fewer when the data is cut). The cipher state is left as
// it was; the packed bytes are not changed.
uint32_t UnpackOldComment(const uint8_t* packed, uint32_t packed_size, uint32_t unp_size, const uint8_t sums[3],
                          uint8_t* out, uint32_t out_size);
