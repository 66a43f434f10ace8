// decompress15_fuzz.cpp - the method 1.5 decoder over arbitrary bytes and sizes, solid
// pairs included: nothing may crash, hang, touch memory outside its buffers, or hand out
// more bytes than a file's size.
//
// Input: 3 bytes size of the first file (little-endian, at most 262,144), 3 bytes size
// of a second, solid file (at most 70,000), 1 flag byte (bit 0: pause after every flush
// and resume; bit 1: a 2-byte little-endian offset follows where the packed data of the
// second file begins, else both files read the same bytes), then the packed data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/decompress15.h"
#include "fuzz/fuzz_decode_io.h"

static std::vector<uint8_t> window(WINDOW_SIZE);
static std::vector<uint8_t> input(DECODE_INPUT_BYTES);

static void DecodeFile(const uint8_t* data, size_t size, int32_t unp_size, bool solid, bool pause) {
  FuzzIo::Start(data, size);
  auto decode = [solid] { Decompress15(window.data(), input.data(), FuzzIo::Read, FuzzIo::Write, solid); };
  DecodeResuming(decode, unp_size, pause, 2 * (unp_size / 65000 + 2) + 64);
  if (FuzzIo::produced > static_cast<uint64_t>(unp_size)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  InitCrcTable();
  int32_t size1 = static_cast<int32_t>((data[0] | data[1] << 8 | data[2] << 16) % 262145);
  int32_t size2 = static_cast<int32_t>((data[3] | data[4] << 8 | data[5] << 16) % 70001);
  uint8_t flags = data[6];
  data += 7;
  size -= 7;
  size_t second = 0;
  if ((flags & 2) && size >= 2) {
    second = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    if (second > size) second = size;
  }
  DecodeFile(data, size, size1, false, flags & 1);
  DecodeFile(data + second, size - second, size2, true, flags & 1);
  return 0;
}
