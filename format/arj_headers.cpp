// arj_headers.cpp - ARJ archives for the panel: the main header, then per member the
// basic header (0x60 0xEA, its size, the fixed fields, name and comment as zero-ended
// strings, a CRC-32), the extended headers and the packed data.
//
// A basic header size of 0 ends the archive; sizes above 2600 are not ARJ's. Members
// written on Unix hosts carry Unix times and modes, which are turned into DOS terms.
#include <cstdio>
#include <cstring>

#include "format/other_headers.h"
#include "platform/platform.h"

namespace {

constexpr size_t ARJ_MAX_BASIC = 2600;
constexpr size_t ARJ_FIXED = 30;  // the fixed fields every member header has
constexpr int ARJ_HOST_UNIX = 2;
constexpr int ARJ_HOST_NEXT = 8;
constexpr int ARJ_TYPE_DIRECTORY = 3;
constexpr int ARJ_TYPE_LABEL = 4;

// Reads the header at walk.pos into basic (its size in *basic_size); returns the position
// after its extended headers, 0 at the end marker, or -1 when it is broken.
int64_t ReadArjHeader(OtherSource& source, uint64_t pos, uint8_t* basic, size_t* basic_size) {
  uint8_t head[4];
  if (!ReadOtherExact(source, pos, head, 4) || head[0] != 0x60 || head[1] != 0xEA) return -1;
  size_t size = OtherGet16(head + 2);
  if (size == 0) return 0;
  if (size > ARJ_MAX_BASIC || !ReadOtherExact(source, pos + 4, basic, size)) return -1;
  *basic_size = size;
  uint64_t p = pos + 4 + size + 4;  // after the header's CRC-32
  for (;;) {                        // extended headers: size, bytes, CRC-32
    uint8_t ext[2];
    if (!ReadOtherExact(source, p, ext, 2)) return -1;
    p += 2;
    uint16_t ext_size = OtherGet16(ext);
    if (ext_size == 0) break;
    p += ext_size + 4u;
    if (p > source.size) return -1;
  }
  return static_cast<int64_t>(p);
}

uint32_t ArjTime(uint32_t stored, int host_os) {
  if (host_os == ARJ_HOST_UNIX || host_os == ARJ_HOST_NEXT) return DosTimeFromUnix(stored);
  return stored;
}

}  // namespace

int StartArjWalk(OtherSource& source, OtherWalk& walk) {
  uint8_t basic[ARJ_MAX_BASIC];
  size_t size = 0;
  int64_t next = ReadArjHeader(source, 0, basic, &size);
  walk.finished = true;
  if (next <= 0) return 0;
  // The main header's name and comment follow its fixed part.
  size_t first = basic[0];
  if (first < size) {
    const uint8_t* name_end = static_cast<const uint8_t*>(std::memchr(basic + first, 0, size - first));
    if (name_end != nullptr && name_end + 1 < basic + size) walk.arc_comment = name_end[1] != 0;
  }
  walk.pos = static_cast<uint64_t>(next);
  walk.finished = false;
  return 1;
}

int NextArjHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header) {
  for (;;) {
    uint8_t basic[ARJ_MAX_BASIC + 1];
    size_t size = 0;
    int64_t after = ReadArjHeader(source, walk.pos, basic, &size);
    if (after <= 0) return static_cast<int>(after);
    basic[size] = 0;  // the strings end inside the buffer whatever the bytes
    size_t first = basic[0];
    if (first < ARJ_FIXED || first > size) return -1;
    uint32_t packed = OtherGet32(basic + 12);
    if (packed > source.size - static_cast<uint64_t>(after)) return -1;
    walk.pos = static_cast<uint64_t>(after) + packed;
    if (basic[6] == ARJ_TYPE_LABEL) continue;  // a volume label is no member

    header.version = basic[2];
    header.host_os = basic[3];
    uint8_t flags = basic[4];
    header.encrypted = (flags & 0x01) != 0;
    header.cont_next = (flags & 0x04) != 0;
    header.cont_prev = (flags & 0x08) != 0;
    std::snprintf(header.method, sizeof header.method, "m%u", basic[5] % 10u);
    header.dos_time = ArjTime(OtherGet32(basic + 8), header.host_os);
    header.packed = packed;
    header.size = OtherGet32(basic + 16);
    header.crc = OtherGet32(basic + 20);
    uint16_t mode = OtherGet16(basic + 26);
    if (header.host_os == ARJ_HOST_UNIX || header.host_os == ARJ_HOST_NEXT) {
      if ((mode & 0170000) == 0040000) header.attr |= 0x10;
      if ((mode & 0200) == 0) header.attr |= 0x01;
    } else {
      header.attr = static_cast<uint8_t>(mode & 0x3F);
    }
    if (basic[6] == ARJ_TYPE_DIRECTORY) header.attr |= 0x10;
    const uint8_t* name = basic + first;
    size_t name_length = std::strlen(reinterpret_cast<const char*>(name));
    size_t used = 0;
    AppendOtherName(header, &used, name, name_length);
    while (used > 0 && header.name[used - 1] == '\\') header.name[--used] = 0;
    if (first + name_length + 1 < size) header.has_comment = name[name_length + 1] != 0;
    if (header.attr & 0x10) header.size = header.packed = 0;
    return 1;
  }
}
