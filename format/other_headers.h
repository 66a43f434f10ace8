// other_headers.h - the member headers of ZIP, ARJ and LHA archives, read for the archive
// panel: the fields it shows (name, sizes, time, attributes, method, CRC, flags).
//
// The readers are pure parsers over untrusted bytes behind a small byte source, so the
// same code reads a file and a fuzzer's buffer. Every size and offset is checked against
// the source's size before it is used, and every step of a walk moves its position
// strictly forward, so a walk over any bytes ends after at most size/22 headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Random access to the archive's bytes. ReadAt returns the number of bytes read (fewer at
// the end of the data), or -1 on failure; size is the whole length of the data.
struct OtherSource {
  uint64_t size = 0;
  virtual long ReadAt(uint64_t pos, void* buffer, size_t count) = 0;
  virtual ~OtherSource() = default;
};

// An OtherSource over a buffer in memory (tests, fuzzers). The buffer is not copied.
struct MemorySource : OtherSource {
  const uint8_t* data;
  MemorySource(const uint8_t* bytes, size_t count) : data(bytes) { size = count; }
  long ReadAt(uint64_t pos, void* buffer, size_t count) override;
};

// An OtherSource over an open archive handle (the panel's archive_handle): the size is
// taken at construction, reads seek first, and the handle is not closed here.
struct HandleSource : OtherSource {
  int handle;
  explicit HandleSource(int archive_handle);
  long ReadAt(uint64_t pos, void* buffer, size_t count) override;
};

constexpr size_t OTHER_NAME_SIZE = 260;  // at most 259 name bytes and a terminating zero

// One member, in the panel's terms. Names use '\' separators and are cut at 259 bytes.
struct OtherHeader {
  char name[OTHER_NAME_SIZE] = {};
  uint32_t size = 0;        // unpacked size
  uint32_t packed = 0;      // packed size
  uint32_t crc = 0;         // CRC-32 (ZIP, ARJ) or CRC-16 (LHA) of the unpacked data
  uint32_t dos_time = 0;    // DOS packed date (high 16 bits) and time (low 16 bits)
  uint8_t attr = 0;         // DOS attributes (0x10 for a directory)
  bool encrypted = false;
  bool has_comment = false;  // a file comment is stored
  bool cont_prev = false;    // continues from the previous volume (ARJ)
  bool cont_next = false;    // continues in the next volume (ARJ)
  int host_os = 0;           // the format's own host system number
  int version = 0;           // version needed to extract (ZIP, ARJ; LHA: header level)
  char method[8] = {};       // "Stored", "Defl", "m1" ... "-lh5-": shown as the format has it
};

// Where a walk stands. StartOtherWalk fills it; NextOtherHeader advances it.
struct OtherWalk {
  int format = 0;            // OTHER_ZIP, OTHER_ARJ or OTHER_LHA (format/archive_state.h)
  uint64_t pos = 0;          // the next header
  uint64_t end = 0;          // ZIP: the end record's position (the directory ends there)
  bool arc_comment = false;  // the archive carries an archive comment
  bool finished = false;
};

// Positions the walk at the first member header: ZIP at the central directory (found
// through the end record, searched backwards in the last 66 KB), ARJ after the main
// header, LHA at the start. Returns 1, or 0 when the archive has no such structure
// (then NextOtherHeader returns 0 at once).
int StartOtherWalk(OtherSource& source, int format, OtherWalk& walk);
// Reads the next member into header. Returns 1 for a member, 0 at the end of the list
// and -1 for a header that is broken (bad signature, sizes past the data); a broken
// header also finishes the walk.
int NextOtherHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header);

// NextOtherHeader into the common header fields that the archive panel reads for this
// system's own members: arc.file_header (sizes, time, CRC, attributes, host, version;
// head_flags with FILE_CONT_PREV/NEXT, FILE_ENCRYPTED, FILE_COMMENT, and FILE_DICT_DIR
// for a directory; method '0') and arc.file_name. Same results as NextOtherHeader.
int NextOtherPanelHeader(OtherSource& source, OtherWalk& walk);

// The per-format steps behind the two calls above.
int StartZipWalk(OtherSource& source, OtherWalk& walk);
int NextZipHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header);
int StartArjWalk(OtherSource& source, OtherWalk& walk);
int NextArjHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header);
int NextLhaHeader(OtherSource& source, OtherWalk& walk, OtherHeader& header);

// Little-endian fields of a header buffer and the name copy shared by the readers.
inline uint16_t OtherGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t OtherGet32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Appends count bytes of a stored name to header.name at length *used (cut at 259
// bytes): '/' becomes '\', a zero byte ends the name, control bytes become '_'.
void AppendOtherName(OtherHeader& header, size_t* used, const uint8_t* bytes, size_t count);
// Reads exactly count bytes at pos; false when the data ends first or the read fails.
bool ReadOtherExact(OtherSource& source, uint64_t pos, void* buffer, size_t count);
