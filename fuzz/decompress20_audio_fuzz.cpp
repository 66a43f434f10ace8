// decompress20_audio_fuzz.cpp - the audio path of the method 2.0 decoder: every input
// starts behind a fixed audio table block (channel count and code lengths from the first
// byte), so the fuzzed bits drive the predictor, channel switches and table changes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_decode_io.h"

static std::vector<uint8_t> window(WINDOW_SIZE);
static std::vector<uint8_t> input(DECODE_INPUT_BYTES);

struct Bits {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int used = 0;
  void Put(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; i--) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++used == 8) { out.push_back(static_cast<uint8_t>(acc)); acc = 0; used = 0; }
    }
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  InitCrcTable();
  int channels = data[0] % 4 + 1;
  int code_bits = 8 + (data[0] >> 2) % 8;  // 8..15: a complete code needs 9 and more
  int32_t unp_size = FuzzSize(data + 1, 150000);
  data += 3;
  size -= 3;

  Bits b;
  b.Put(1, 1);                              // audio
  b.Put(1, 0);                              // fresh lengths
  b.Put(2, static_cast<uint32_t>(channels - 1));
  for (int i = 0; i < 19; i++) b.Put(4, 5); // pre-code: all 5-bit codes
  for (int i = 0; i < 257 * channels; i++) b.Put(5, static_cast<uint32_t>(code_bits));
  for (size_t i = 0; i < size; i++) b.Put(8, data[i]);
  if (b.used) b.Put(8 - b.used, 0);

  FuzzIo::Start(b.out.data(), b.out.size());
  FuzzIo::pause = false;
  stream.remaining_size = unp_size;
  Decompress20(window.data(), input.data(), false);
  if (FuzzIo::produced > static_cast<uint64_t>(unp_size) + MAX_DECODED_MATCH + 1) std::abort();
  return 0;
}
