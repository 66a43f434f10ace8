// other_headers.cpp - the shared part of the ZIP, ARJ and LHA header readers: the memory
// source, name copying and the dispatch by format.
#include "format/other_headers.h"

#include <cstring>

#include "format/archive_state.h"
#include "platform/platform.h"

// Walks the members of three archive formats through one interface and one byte source.
// StartOtherWalk resets the walk and sends it to the format's own start step; NextOtherHeader then
// calls the matching reader and checks that the position moved. NextOtherPanelHeader sits on top
// and translates each member into arc. The walk must be started first, and its position carries
// over from call to call.
long MemorySource::ReadAt(uint64_t pos, void* buffer, size_t count) {
  if (pos >= size) return 0;
  uint64_t left = size - pos;
  // With size 100 and pos 90, a request for 30 bytes is cut to 10.
  size_t n = count < left ? count : static_cast<size_t>(left);
  std::memcpy(buffer, data + pos, n);
  return static_cast<long>(n);
}

HandleSource::HandleSource(int archive_handle) : handle(archive_handle) {
  int64_t here = DosTell(handle);
  int64_t end = DosSeek(handle, 0, DOS_SEEK_END);
  // A failed seek gives size 0, so ReadOtherExact then refuses every read of one byte or more.
  size = end > 0 ? static_cast<uint64_t>(end) : 0;
  if (here >= 0) DosSeek(handle, here, DOS_SEEK_SET);
}

long HandleSource::ReadAt(uint64_t pos, void* buffer, size_t count) {
  if (DosSeek(handle, static_cast<int64_t>(pos), DOS_SEEK_SET) < 0) return -1;
  return DosRead(handle, buffer, count);
}

bool ReadOtherExact(OtherSource& source, uint64_t pos, void* buffer, size_t count) {
  // pos is tested first so that the subtraction cannot wrap; adding pos and count instead could
  // overflow on a huge stored offset.
  if (pos > source.size || count > source.size - pos) return false;
  return source.ReadAt(pos, buffer, count) == static_cast<long>(count);
}

void AppendOtherName(OtherHeader& header, size_t* used, const uint8_t* bytes, size_t count) {
  // used carries the length between calls, so a name can be built from several pieces; the last
  // byte is kept for the zero.
  for (size_t i = 0; i < count && *used + 1 < OTHER_NAME_SIZE; i++) {
    uint8_t c = bytes[i];
    if (c == 0) break;
    if (c == '/') c = '\\';
    if (c < 32) c = '_';
    header.name[(*used)++] = static_cast<char>(c);
  }
  header.name[*used] = 0;
}

int StartOtherWalk(OtherSource& source, int format, OtherWalk& walk) {
  walk = OtherWalk{};
  walk.format = format;
  switch (format) {
    case OTHER_ZIP:
      return StartZipWalk(source, walk);
    case OTHER_ARJ:
      return StartArjWalk(source, walk);
    case OTHER_LHA:
      walk.pos = 0;
      return 1;
    default:
      walk.finished = true;
      return 0;
  }
}

int NextOtherHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header) {
  if (walk.finished) return 0;
  header = OtherHeader{};
  uint64_t before = walk.pos;
  // Stays -1 when walk.format matches no case, which ends the walk as broken.
  int result = -1;
  switch (walk.format) {
    case OTHER_ZIP:
      result = NextZipHeader(source, walk, header);
      break;
    case OTHER_ARJ:
      result = NextArjHeader(source, walk, header);
      break;
    case OTHER_LHA:
      result = NextLhaHeader(source, walk, header);
      break;
  }
  // Every member moves the walk forward; anything else ends it.
  if (result != 1 || walk.pos <= before) {
    walk.finished = true;
    // A member that did not advance the position is reported as broken; later calls return 0
    // because finished is set.
    if (result == 1) result = -1;
  }
  return result;
}

int NextOtherPanelHeader(OtherSource& source, OtherWalk& walk) {
  OtherHeader h;
  int result = NextOtherHeader(source, walk, h);
  // arc is filled only for a real member, so the end of the list does not clear the fields of the
  // last one here.
  if (result != 1) return result;
  FileHeader& f = arc.file_header;
  f = FileHeader();
  f.head_flags = BLOCK_HAS_DATA;
  if (h.cont_prev) f.head_flags |= FILE_CONT_PREV;
  if (h.cont_next) f.head_flags |= FILE_CONT_NEXT;
  if (h.encrypted) f.head_flags |= FILE_ENCRYPTED;
  if (h.has_comment) f.head_flags |= FILE_COMMENT;
  if (h.attr & 0x10) f.head_flags |= FILE_DICT_DIR;
  f.pack_size = h.packed;
  f.unp_size = h.size;
  f.host_os = static_cast<uint8_t>(h.host_os);
  f.file_crc = h.crc;
  f.file_time = h.dos_time;
  f.unp_ver = static_cast<uint8_t>(h.version);
  f.method = '0';
  f.file_attr = h.attr;
  static_assert(sizeof arc.file_name >= OTHER_NAME_SIZE, "the names fit");
  // The whole array is copied; strlen below relies on the zero that ends h.name.
  std::memcpy(arc.file_name, h.name, OTHER_NAME_SIZE);
  f.name_size = static_cast<uint16_t>(std::strlen(arc.file_name));
  return 1;
}
