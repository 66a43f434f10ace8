// zip_headers.cpp - ZIP archives for the panel: the end record, the central directory
// entries (46 fixed bytes, then name, extra field and comment).
//
// The end record is searched backwards over the last 22 + 65,535 bytes (its comment can be
// that long). The directory's offset is taken from the end record, or from the
// ZIP64 end record when the 32-bit fields are saturated; when nothing is at that offset
// but a directory ends right before the end record (data was put in front of the archive,
// as a self-extractor does), the directory is read from there.
#include <cstdio>
#include <cstring>
#include <vector>

#include "format/other_headers.h"

namespace {

constexpr uint32_t ZIP_END_SIG = 0x06054B50;       // PK 5 6
constexpr uint32_t ZIP_CENTRAL_SIG = 0x02014B50;   // PK 1 2
constexpr uint32_t ZIP64_LOCATOR_SIG = 0x07064B50; // PK 6 7
constexpr uint32_t ZIP64_END_SIG = 0x06064B50;     // PK 6 6
constexpr size_t ZIP_END_SIZE = 22;
constexpr size_t ZIP_CENTRAL_SIZE = 46;
constexpr size_t ZIP_MAX_END_COMMENT = 65535;

bool CentralAt(OtherSource& source, uint64_t pos) {
  uint8_t sig[4];
  return ReadOtherExact(source, pos, sig, 4) && OtherGet32(sig) == ZIP_CENTRAL_SIG;
}

uint64_t Get64(const uint8_t* p) { return OtherGet32(p) | static_cast<uint64_t>(OtherGet32(p + 4)) << 32; }

// The ZIP64 end record's directory offset and size, when its locator stands before the
// end record at end_pos.
bool Zip64Directory(OtherSource& source, uint64_t end_pos, uint64_t* offset, uint64_t* size) {
  uint8_t locator[20], record[56];
  if (end_pos < sizeof locator || !ReadOtherExact(source, end_pos - 20, locator, sizeof locator)) return false;
  if (OtherGet32(locator) != ZIP64_LOCATOR_SIG) return false;
  uint64_t record_pos = Get64(locator + 8);
  if (!ReadOtherExact(source, record_pos, record, sizeof record) || OtherGet32(record) != ZIP64_END_SIG)
    return false;
  *size = Get64(record + 40);
  *offset = Get64(record + 48);
  return true;
}

const char* ZipMethodName(unsigned method, char* buffer, size_t size) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 6: return "Implode";
    case 8: return "Defl";
    case 9: return "Defl64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstd";
    default: std::snprintf(buffer, size, "M%u", method % 1000); return buffer;
  }
}

}  // namespace

int StartZipWalk(OtherSource& source, OtherWalk& walk) {
  walk.finished = true;
  if (source.size < ZIP_END_SIZE) return 0;
  uint64_t span = ZIP_END_SIZE + ZIP_MAX_END_COMMENT;
  uint64_t from = source.size > span ? source.size - span : 0;
  std::vector<uint8_t> tail(static_cast<size_t>(source.size - from));
  if (!ReadOtherExact(source, from, tail.data(), tail.size())) return 0;
  // The last end record whose comment fits in what follows it.
  for (size_t i = tail.size() - ZIP_END_SIZE + 1; i-- > 0;) {
    const uint8_t* e = tail.data() + i;
    if (OtherGet32(e) != ZIP_END_SIG) continue;
    uint16_t comment_size = OtherGet16(e + 20);
    if (i + ZIP_END_SIZE + comment_size > tail.size()) continue;
    uint64_t end_pos = from + i;
    uint64_t dir_size = OtherGet32(e + 12), dir_offset = OtherGet32(e + 16);
    if (dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) Zip64Directory(source, end_pos, &dir_offset, &dir_size);
    walk.arc_comment = comment_size != 0;
    walk.end = end_pos;
    if (OtherGet16(e + 10) == 0 && dir_size == 0)
      walk.pos = end_pos;  // an empty archive
    else if (dir_offset < end_pos && CentralAt(source, dir_offset))
      walk.pos = dir_offset;
    else if (dir_size <= end_pos && CentralAt(source, end_pos - dir_size))
      walk.pos = end_pos - dir_size;
    else
      walk.pos = end_pos;  // no directory to be found: the walk reports the end at once
    walk.finished = false;
    return 1;
  }
  return 0;
}

int NextZipHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header) {
  uint8_t h[ZIP_CENTRAL_SIZE];
  if (walk.pos >= walk.end) return 0;
  if (walk.end - walk.pos < ZIP_CENTRAL_SIZE || !ReadOtherExact(source, walk.pos, h, sizeof h)) return -1;
  if (OtherGet32(h) != ZIP_CENTRAL_SIG) return OtherGet32(h) == ZIP_END_SIG ? 0 : -1;
  uint16_t name_size = OtherGet16(h + 28), extra_size = OtherGet16(h + 30), comment_size = OtherGet16(h + 32);
  uint64_t total = ZIP_CENTRAL_SIZE + static_cast<uint64_t>(name_size) + extra_size + comment_size;
  if (total > walk.end - walk.pos) return -1;
  uint8_t name[65535];
  if (!ReadOtherExact(source, walk.pos + ZIP_CENTRAL_SIZE, name, name_size)) return -1;

  header.host_os = h[5];
  header.version = h[6];
  uint16_t flags = OtherGet16(h + 8);
  header.encrypted = (flags & 0x01) != 0;
  char number[8];
  std::snprintf(header.method, sizeof header.method, "%s", ZipMethodName(OtherGet16(h + 10), number, sizeof number));
  header.dos_time = static_cast<uint32_t>(OtherGet16(h + 14)) << 16 | OtherGet16(h + 12);
  header.crc = OtherGet32(h + 16);
  header.packed = OtherGet32(h + 20);
  header.size = OtherGet32(h + 24);
  header.has_comment = comment_size != 0;
  uint32_t external = OtherGet32(h + 38);
  if (header.host_os == 3) {  // Unix: the mode in the high 16 bits
    uint32_t mode = external >> 16;
    if ((mode & 0170000) == 0040000) header.attr |= 0x10;
    if (mode != 0 && (mode & 0200) == 0) header.attr |= 0x01;
    header.attr |= static_cast<uint8_t>(external & 0x3F);
  } else {
    header.attr = static_cast<uint8_t>(external & 0x3F);
  }
  size_t used = 0;
  AppendOtherName(header, &used, name, name_size);
  if (used > 0 && header.name[used - 1] == '\\') {  // a directory entry
    header.name[--used] = 0;
    header.attr |= 0x10;
  }
  if (header.attr & 0x10) header.size = header.packed = 0;
  walk.pos += total;
  return 1;
}
