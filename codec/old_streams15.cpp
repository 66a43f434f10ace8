// old_streams15.cpp - UnpackOldComment and SetAv15Keys.
#include "codec/old_streams15.h"

#include <vector>

#include "codec/cipher.h"
#include "codec/decompress15.h"
#include "frame/key_settings.h"

uint32_t UnpackOldComment(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t out_size) {
  if (size < 2) return 0;
  uint32_t unp_size = static_cast<uint32_t>(data[0] | data[1] << 8);
  if (unp_size > out_size) unp_size = out_size;
  std::vector<uint8_t> packed(data + 2, data + size);
  uint8_t sum = cipher.old_sum, xor_ = cipher.old_xor, rot = cipher.old_rot;
  OldCommentSums fixed = OldCommentCipherSums();
  cipher.old_sum = fixed.sum;
  cipher.old_xor = fixed.xor_;
  cipher.old_rot = fixed.rot;
  StreamCipher13Decode(packed.data(), packed.size());
  cipher.old_sum = sum;
  cipher.old_xor = xor_;
  cipher.old_rot = rot;
  return Decode15Memory(packed.data(), static_cast<uint32_t>(packed.size()), out, unp_size);
}

void SetAv15Keys() { Av15KeyWords(cipher.old_keys); }
