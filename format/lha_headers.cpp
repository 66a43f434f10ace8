// lha_headers.cpp - LHA archives for the panel: the member headers of levels 0 to 3 and
// their extended headers, each followed by the packed data.
//
// Level 0 and 1 headers start with their size in one byte (0 ends the archive) and carry
// a DOS time and attribute byte; level 1 adds extended headers inside the packed size,
// level 2 has a 16-bit total header size and level 3 32-bit sizes, both with Unix times.
// Extended headers give the file name (type 1), its directory (type 2, 0xFF separating
// the parts), DOS attributes (0x40) and the Unix mode (0x50).
#include <cstring>

#include "format/other_headers.h"
#include "platform/platform.h"

namespace {

constexpr size_t LHA_MAX_HEADER = 65536 + 4;
constexpr size_t LHA_MAX_EXT_TOTAL = 1 << 20;  // the extended headers of one member

struct LhaNames {
  uint8_t file[OTHER_NAME_SIZE] = {};
  size_t file_length = 0;
  uint8_t dir[OTHER_NAME_SIZE] = {};
  size_t dir_length = 0;
  bool have_file = false;
};

void KeepBytes(uint8_t* to, size_t* length, const uint8_t* from, size_t count) {
  *length = count < OTHER_NAME_SIZE - 1 ? count : OTHER_NAME_SIZE - 1;
  std::memcpy(to, from, *length);
}

// Walks the extended headers from pos, the first of first_size bytes; width is the size
// field's width (2, or 4 for level 3). limit: the position they must end by. Returns
// the position after them, or 0 when they are broken.
uint64_t ReadExtended(OtherSource& source, uint64_t pos, uint64_t first_size, int width, uint64_t limit,
                      OtherHeader& header, LhaNames& names) {
  uint64_t size = first_size, total = 0;
  static uint8_t ext[LHA_MAX_HEADER];
  while (size != 0) {
    if (size < static_cast<uint64_t>(1 + width) || size > LHA_MAX_HEADER || pos > limit || size > limit - pos)
      return 0;
    total += size;
    if (total > LHA_MAX_EXT_TOTAL || !ReadOtherExact(source, pos, ext, static_cast<size_t>(size))) return 0;
    size_t data_length = static_cast<size_t>(size) - 1 - width;
    const uint8_t* data = ext + 1;
    switch (ext[0]) {
      case 0x01:
        KeepBytes(names.file, &names.file_length, data, data_length);
        names.have_file = true;
        break;
      case 0x02:
        KeepBytes(names.dir, &names.dir_length, data, data_length);
        break;
      case 0x40:
        if (data_length >= 2) header.attr = static_cast<uint8_t>(OtherGet16(data) & 0x3F);
        break;
      case 0x50:
        if (data_length >= 2 && (OtherGet16(data) & 0200) == 0) header.attr |= 0x01;
        break;
      default:
        break;
    }
    const uint8_t* next = ext + size - width;
    pos += size;
    size = width == 4 ? OtherGet32(next) : OtherGet16(next);
  }
  return pos;
}

// Puts the directory and the file name together: 0xFF, '/' and '\' separate parts.
void JoinLhaName(OtherHeader& header, const LhaNames& names) {
  size_t used = 0;
  uint8_t dir[OTHER_NAME_SIZE];
  size_t length = names.dir_length;
  for (size_t i = 0; i < length; i++) dir[i] = names.dir[i] == 0xFF ? '\\' : names.dir[i];
  while (length > 0 && (dir[length - 1] == '\\' || dir[length - 1] == '/')) length--;
  if (length > 0) {
    AppendOtherName(header, &used, dir, length);
    if (names.file_length > 0) AppendOtherName(header, &used, reinterpret_cast<const uint8_t*>("\\"), 1);
  }
  uint8_t file[OTHER_NAME_SIZE];
  for (size_t i = 0; i < names.file_length; i++) file[i] = names.file[i] == 0xFF ? '\\' : names.file[i];
  AppendOtherName(header, &used, file, names.file_length);
  while (used > 0 && header.name[used - 1] == '\\') header.name[--used] = 0;
}

}  // namespace

int NextLhaHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header) {
  uint8_t h[LHA_MAX_HEADER];
  uint64_t pos = walk.pos;
  if (pos >= source.size) return 0;
  if (source.size - pos < 22) {
    uint8_t first = 0;
    return ReadOtherExact(source, pos, &first, 1) && first == 0 ? 0 : -1;
  }
  if (!ReadOtherExact(source, pos, h, 22)) return -1;
  bool lh = h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-';
  if (h[0] == 0 && !lh) return 0;  // the end marker
  if (!lh) return -1;
  int level = h[20];
  LhaNames names;
  std::memcpy(header.method, h + 2, 5);
  header.method[5] = 0;
  header.packed = OtherGet32(h + 7);
  header.size = OtherGet32(h + 11);
  header.version = level;
  uint64_t data_pos = 0;
  uint64_t packed = header.packed;

  if (level == 0 || level == 1) {
    size_t total = static_cast<size_t>(h[0]) + 2;
    if (total < 24 || !ReadOtherExact(source, pos, h, total)) return -1;
    size_t name_length = h[21];
    if (22 + name_length + 2 > total) return -1;
    header.dos_time = OtherGet32(h + 15);
    header.attr = h[19] & 0x3F;
    KeepBytes(names.file, &names.file_length, h + 22, name_length);
    header.crc = OtherGet16(h + 22 + name_length);
    data_pos = pos + total;
    if (level == 1) {
      if (total < 22 + name_length + 5) return -1;
      header.host_os = h[24 + name_length];
      uint64_t limit = data_pos + packed;
      if (limit > source.size) return -1;
      uint64_t after = ReadExtended(source, data_pos, OtherGet16(h + total - 2), 2, limit, header, names);
      if (after == 0) return -1;
      packed -= after - data_pos;  // the extended headers count as packed bytes here
      header.packed = static_cast<uint32_t>(packed);
      data_pos = after;
    }
  } else if (level == 2 || level == 3) {
    int width = level == 2 ? 2 : 4;
    size_t fixed = level == 2 ? 26 : 32;
    if (!ReadOtherExact(source, pos, h, fixed)) return -1;
    uint64_t total = level == 2 ? OtherGet16(h) : OtherGet32(h + 24);
    if (total < fixed || total > LHA_MAX_EXT_TOTAL || total > source.size - pos) return -1;
    header.dos_time = DosTimeFromUnix(OtherGet32(h + 15));
    header.crc = OtherGet16(h + 21);
    header.host_os = h[23];
    header.attr = 0x20;
    uint64_t first = width == 2 ? OtherGet16(h + 24) : OtherGet32(h + 28);
    if (ReadExtended(source, pos + fixed, first, width, pos + total, header, names) == 0) return -1;
    data_pos = pos + total;
  } else {
    return -1;
  }
  if (packed > source.size - data_pos) return -1;
  if (std::memcmp(header.method, "-lhd-", 5) == 0) header.attr |= 0x10;
  JoinLhaName(header, names);
  if (header.attr & 0x10) header.size = header.packed = 0;
  walk.pos = data_pos + packed;
  return 1;
}
