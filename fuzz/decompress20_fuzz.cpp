// decompress20_fuzz.cpp - the 64 KB method 2.0 decoder over arbitrary bytes and sizes.
//
// Input: 2 bytes size of the first file, 2 bytes size of a second (solid) file, 1 flag
// byte (bit 0: pause after every flush and resume, bit 1: split the rest into two files'
// packed data at the next byte), then the packed data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_decode_io.h"

static std::vector<uint8_t> window(WINDOW_SIZE);
static std::vector<uint8_t> input(DECODE_INPUT_BYTES);

static void DecodeFile(const uint8_t* data, size_t size, int32_t unp_size, bool solid, bool pause) {
  FuzzIo::Start(data, size);
  DecodeResuming([solid] { Decompress20(window.data(), input.data(), solid); }, unp_size, pause, 64);
  if (FuzzIo::produced > static_cast<uint64_t>(unp_size) + MAX_DECODED_MATCH + 1) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  InitCrcTable();
  int32_t size1 = FuzzSize(data, 200000), size2 = FuzzSize(data + 2, 70000);
  uint8_t flags = data[4];
  data += 5;
  size -= 5;
  size_t first = size;
  if ((flags & 2) && size > 0) first = data[0] % (size);
  DecodeFile(data, first, size1, false, flags & 1);
  DecodeFile(data + first, size - first, size2, true, flags & 1);
  return 0;
}
