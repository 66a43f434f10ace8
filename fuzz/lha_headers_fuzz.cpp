// lha_headers_fuzz.cpp - the LHA panel reader over any bytes: the walk ends, never reads
// outside the data, and every member it returns has a terminated name.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/archive_state.h"
#include "format/other_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  OtherWalk walk;
  StartOtherWalk(source, OTHER_LHA, walk);
  OtherHeader header;
  size_t members = 0;
  while (NextOtherHeader(source, walk, header) == 1) {
    if (std::memchr(header.name, 0, sizeof header.name) == nullptr) abort();
    if (++members > size / 22 + 1) abort();  // every header takes at least 22 bytes
  }
  return 0;
}
