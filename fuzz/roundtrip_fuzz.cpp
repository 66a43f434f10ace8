// roundtrip_fuzz.cpp - libFuzzer target: arbitrary bytes packed with the method 2.0
// compressor (level, multimedia mode, solid split, password, read sizes and hash size
// taken from the first bytes) must pack to the same bytes twice and decode back to the
// input.
//
// Input: byte 0 level (1..5), byte 1 flags (bits 0-1 multimedia 0..2, bit 2 solid,
// bit 3 password, bit 4 one-byte reads, bit 5 small hash table, bit 6 repeat the data past
// 64 KB), byte 2 where the data is split into files, then the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/unit/codec/roundtrip_harness.h"

using roundtrip::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  roundtrip::PackOptions o;
  o.level = data[0] % 5 + 1;
  const uint8_t flags = data[1];
  o.multimedia = (flags & 3) % 3;
  o.solid = flags & 4;
  o.password = (flags & 8) ? "fuzz" : nullptr;
  o.read_piece = (flags & 16) ? 1 : 0;
  o.hash_mask_high = (flags & 32) ? 0x7F : 0xFF;
  Bytes body(data + 3, data + size);
  if ((flags & 64) && !body.empty()) {
    // Long enough to wrap the window, with the input's own variety.
    Bytes longer;
    for (uint32_t i = 0; longer.size() < 70000 + body.size(); i++) {
      longer.insert(longer.end(), body.begin(), body.end());
      longer.push_back(static_cast<uint8_t>(i * 37));
    }
    body.swap(longer);
    o.read_piece = 0;  // one-byte reads of 70 KB would only be slow
  }
  // Up to three files, split where byte 2 says.
  std::vector<Bytes> files;
  size_t a = body.size() * (data[2] & 15) / 16, b = body.size() * (data[2] >> 4) / 16;
  if (a > b) std::swap(a, b);
  files.emplace_back(body.begin(), body.begin() + a);
  files.emplace_back(body.begin() + a, body.begin() + b);
  files.emplace_back(body.begin() + b, body.end());

  std::vector<Bytes> packed = roundtrip::Pack(files, o);
  std::vector<Bytes> again = roundtrip::Pack(files, o);
  if (packed.size() != files.size() || again != packed) std::abort();
  std::vector<Bytes> out = roundtrip::Unpack(packed, files, o);
  for (size_t i = 0; i < files.size(); i++)
    if (out[i] != files[i]) std::abort();
  return 0;
}
