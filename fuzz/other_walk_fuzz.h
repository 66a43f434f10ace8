// other_walk_fuzz.h - the body shared by the ZIP, ARJ and LHA panel-reader fuzz targets:
// one format's header walk over any bytes must end, never read outside the data, and
// hand out only members with a terminated name.
//
// Each format keeps a target of its own, so that each has its own seed corpus and the
// fuzzer's coverage feedback stays with one parser.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/archive_state.h"
#include "format/other_headers.h"

// Walks data[0, size) as an archive of `format` (OTHER_ZIP, OTHER_ARJ or OTHER_LHA);
// aborts on a member without a terminating zero in its name or on more members than the
// bytes can hold. Returns 0, as LLVMFuzzerTestOneInput does.
inline int FuzzOtherWalk(const uint8_t* data, size_t size, int format) {
  MemorySource source(data, size);
  OtherWalk walk;
  StartOtherWalk(source, format, walk);
  OtherHeader header;
  size_t members = 0;
  while (NextOtherHeader(source, walk, header) == 1) {
    if (std::memchr(header.name, 0, sizeof header.name) == nullptr) abort();
    if (++members > size / 22 + 1) abort();  // every header takes at least 22 bytes
  }
  return 0;
}
