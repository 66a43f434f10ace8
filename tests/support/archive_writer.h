// archive_writer.h - builds small archives in memory for tests: stored entries only,
// written with the program's own block code (format/blocks.h).
//
// ArchiveWriter makes current-layout archives: an optional fake self-extractor module,
// the MarkerBlock, the MainHeader (with an embedded archive comment), stored file and
// directory entries, and any raw block (sub-blocks, unknown types, broken headers).
// OldArchiveWriter makes archives of the old 1.3 layout. Every call appends; Bytes()
// returns the archive. Offsets of what was appended are returned so that a test can
// corrupt or cut the archive at a precise place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/blocks.h"

namespace zoktest {

using Bytes = std::vector<uint8_t>;

// A DOS date and time: 1994-06-15 13:45:20 unless a test sets another.
constexpr uint32_t kDefaultTime = (static_cast<uint32_t>(((1994 - 1980) << 9) | (6 << 5) | 15) << 16) |
                                  static_cast<uint32_t>((13 << 11) | (45 << 5) | (20 / 2));
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

// How a stored entry is written. Fields left at their defaults give what the archiver writes.
struct EntryOptions {
  uint32_t time = kDefaultTime;
  uint32_t attr = 0x20;
  uint16_t flags = 0;          // FILE_* bits added to BLOCK_HAS_DATA (dictionary code 0)
  uint8_t host_os = 0;
  uint8_t unp_ver = 20;
  uint8_t method = '0';
  bool use_packed = false;     // the packed bytes differ from the file's data (volume parts ...)
  std::string packed{};
  bool use_crc = false;        // file_crc other than the data's CRC (0xFFFFFFFF for a cut part)
  uint32_t crc = 0;
  bool use_unp_size = false;
  uint32_t unp_size = 0;
  std::string comment{};       // stored file comment (sets FILE_COMMENT)
  bool break_header_crc = false;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(uint16_t main_flags = 0, const std::string& archive_comment = "");
  // A fake executable of module_size bytes before the archive ('MZ', no 'Z' bytes inside);
  // with tag the module carries "ZSFX" at offset 28. Must be called before anything else
  // is appended after the main header (it moves the whole archive).
  ArchiveWriter& Module(size_t module_size, bool tag = false);
  // A stored file; returns *this. The header's offset is in last_offset().
  ArchiveWriter& File(const std::string& name, const std::string& data, const EntryOptions& o = {});
  ArchiveWriter& Directory(const std::string& name, const EntryOptions& o = {});
  // A block of any type: head_flags, the header's bytes after the 7-byte prefix (and
  // after add_size when BLOCK_HAS_DATA), then the data. head_size = 7 (+4) + body.
  ArchiveWriter& Block(uint8_t type, uint16_t flags, const std::string& body, const std::string& data = "");
  ArchiveWriter& Raw(const Bytes& raw);
  ArchiveWriter& Raw(const std::string& raw);
  // Breaks the MainHeader's check value.
  ArchiveWriter& BreakMainCrc();

  Bytes bytes() const;
  size_t last_offset() const { return module_size_ + last_offset_; }
  size_t module_size() const { return module_size_; }

 private:
  Bytes MainBytes() const;
  size_t module_size_ = 0;
  bool module_tag_ = false;
  MainHeader main_;
  std::string archive_comment_;
  bool break_main_ = false;
  Bytes body_;              // everything after the MainHeader (and its comment)
  size_t last_offset_ = 0;  // offset of the last entry, counted from the MarkerBlock
};

// The 13-byte CommentHeader and its stored text, as embedded in a header.
Bytes StoredCommentBlock(const std::string& text);

// Old (1.3) layout archives.
class OldArchiveWriter {
 public:
  explicit OldArchiveWriter(uint8_t flags = 0, const std::string& comment = "");
  OldArchiveWriter& Module(size_t module_size, bool tag);
  // A packed archive comment instead of a stored one (sets ARC_PACKED_COMMENT): the
  // enciphered method 1.5 bytes and the text's length.
  OldArchiveWriter& PackedComment(const Bytes& packed, uint16_t unp_size);
  // version 2 = 1.3 (unp_ver 13), anything else reads as 1.0.
  OldArchiveWriter& File(const std::string& name, const std::string& data, uint32_t attr = 0x20,
                         uint8_t version = 2, uint8_t method = 0, const std::string& comment = "");
  // A packed member: `packed` are the bytes stored for `data` (method 1.5, enciphered
  // when flags has FILE_ENCRYPTED); checksum_flip damages the stored checksum.
  OldArchiveWriter& PackedFile(const std::string& name, const std::string& data, const Bytes& packed,
                               uint8_t method = 3, uint8_t flags = 0, uint16_t checksum_flip = 0);
  OldArchiveWriter& Raw(const Bytes& raw);
  Bytes bytes() const;

 private:
  size_t module_size_ = 0;
  bool module_tag_ = false;
  uint8_t flags_;
  std::string comment_;
  Bytes packed_comment_;
  uint16_t comment_unp_size_ = 0;
  Bytes body_;
};

// A fake executable of the given size: "MZ", "ZSFX" at 28 when tagged, filler without 'Z'.
Bytes FakeModule(size_t size, bool tag);

// The complemented CRC-32 of data.
uint32_t DataCrc(const std::string& data);

// Writes bytes to a file (host path); returns false on failure.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace zoktest
