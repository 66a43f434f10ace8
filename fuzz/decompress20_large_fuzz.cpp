// decompress20_large_fuzz.cpp - the 1 MB dictionary decoder over arbitrary bytes and sizes,
// with history blocks in conventional memory, expanded memory and a swap file.
//
// Input: 2 bytes size of the first file, 2 bytes size of a second (solid) file, 1 byte
// choosing the number of conventional history blocks (1..16), then the packed data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/state.h"
#include "fuzz/fuzz_decode_io.h"

static std::vector<uint8_t> work;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZOK_EMS", "256", 1);  // four expanded-memory blocks, then the swap file
  std::snprintf(setup.work_dir, sizeof(setup.work_dir), "/tmp/");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static bool initialised = false;
  if (!initialised) { LLVMFuzzerInitialize(nullptr, nullptr); initialised = true; }
  InitCrcTable();
  int32_t size1 = FuzzSize(data, 1300000), size2 = FuzzSize(data + 2, 300000);
  int blocks = data[4] % 16 + 1;
  data += 5;
  size -= 5;
  uint32_t work_bytes = 20000 + 8192 + 65536 * static_cast<uint32_t>(blocks + 1) + 16;
  work.assign(work_bytes, 0);
  FuzzIo::Start(data, size);
  stream.remaining_size = size1;
  Decompress20Large(work.data(), work_bytes, false);
  if (FuzzIo::produced > static_cast<uint64_t>(size1) + MAX_DECODED_MATCH + 1) std::abort();
  FuzzIo::Start(data + size / 2, size - size / 2);
  stream.remaining_size = size2;
  Decompress20Large(work.data(), work_bytes, true);
  ReleaseHistory(false);
  return 0;
}
