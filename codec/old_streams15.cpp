// old_streams15.cpp - UnpackOldComment.
#include "codec/old_streams15.h"

#include <vector>

#include "codec/cipher.h"
#include "codec/decompress15.h"

// Deciphers a copy of the packed bytes, lending the shared cipher sums to that one call, then
// unpacks the copy into out.
uint32_t UnpackOldComment(const uint8_t* packed, uint32_t packed_size, uint32_t unp_size, const uint8_t sums[3],
                          uint8_t* out, uint32_t out_size) {
  // A stored length of 500 with room for 300 becomes 300, the limit the decoder gets below.
  if (unp_size > out_size) unp_size = out_size;
  std::vector<uint8_t> text(packed, packed + packed_size);
  uint8_t sum = cipher.old_sum, xor_ = cipher.old_xor, rot = cipher.old_rot;
  cipher.old_sum = sums[0];
  cipher.old_xor = sums[1];
  cipher.old_rot = sums[2];
  // Deciphers in place, hence the copy; the sums must be loaded before this and restored after.
  StreamCipher13Decode(text.data(), text.size());
  cipher.old_sum = sum;
  cipher.old_xor = xor_;
  cipher.old_rot = rot;
  return Decode15Memory(text.data(), static_cast<uint32_t>(text.size()), out, unp_size);
}
