// arj_headers_fuzz.cpp - the ARJ panel reader over any bytes: the walk ends, never reads
// outside the data, and every member it returns has a terminated name.
#include <cstdint>

#include "fuzz/other_walk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzOtherWalk(data, size, OTHER_ARJ);
}
