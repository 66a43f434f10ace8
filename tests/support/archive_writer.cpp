// archive_writer.cpp - the test-side archive builder (stored entries only).
#include "tests/support/archive_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codec/checksum.h"

namespace zoktest {

// Date and time are packed in DOS form: years since 1980 from bit 9, month from bit 5 and day in
// the high word; hour from bit 11, minute from bit 5 and half the seconds in the low word.
// 1994-06-15 13:45:20 gives 0x1CCF and 0x6DAA, so 0x1CCF6DAA. An odd second is rounded down. The
// fields are joined with OR and not range-checked, so callers must pass real dates from 1980 on.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// The table is set up here too, because a test may call this before it has constructed a writer.
uint32_t DataCrc(const std::string& data) {
  InitCrcTable();
  return ~Crc32(0xFFFFFFFFu, data.data(), data.size());
}

// The filler 0x90 cannot be mistaken for a 'Z' (0x5A). The tag occupies bytes 28 to 31, so a
// module under 32 bytes is left untagged, and one under 2 bytes lacks even "MZ".
Bytes FakeModule(size_t size, bool tag) {
  Bytes m(size, 0x90);
  if (size >= 2) {
    m[0] = 'M';
    m[1] = 'Z';
  }
  if (tag && size >= 32) std::memcpy(&m[28], "ZSFX", 4);
  return m;
}

// Header and text together must fit the 16-bit head_size, which leaves at most 65522 bytes for the
// text.
Bytes StoredCommentBlock(const std::string& text) {
  InitCrcTable();
  CommentHeader c;
  c.head_size = static_cast<uint16_t>(COMMENT_HEADER_SIZE + text.size());
  c.unp_size = static_cast<uint16_t>(text.size());
  c.unp_ver = 15;
  c.method = '0';
  // Only the low 16 bits of the text's CRC-32 are kept.
  c.comm_crc = static_cast<uint16_t>(DataCrc(text));
  // Computed from the filled-in struct, so it has to come after every other field.
  c.head_crc = CommentHeaderCrc(c);
  Bytes b(COMMENT_HEADER_SIZE);
  BuildCommentHeader(c, b.data());
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

ArchiveWriter::ArchiveWriter(uint16_t main_flags, const std::string& archive_comment)
    : archive_comment_(archive_comment) {
  InitCrcTable();
  main_.head_flags = main_flags;
  // The flag follows from the text, so it agrees with the comment block that MainBytes() embeds.
  if (!archive_comment.empty()) main_.head_flags |= ARC_COMMENT;
}

// Only notes the request; bytes() makes the module. last_offset() adds the module's size when it
// is called, so an offset read before this call does not include it. A size of 0 means no module.
ArchiveWriter& ArchiveWriter::Module(size_t module_size, bool tag) {
  module_size_ = module_size;
  module_tag_ = tag;
  return *this;
}

ArchiveWriter& ArchiveWriter::BreakMainCrc() {
  break_main_ = true;
  return *this;
}

// Works on a copy of main_, so repeated calls give the same bytes.
Bytes ArchiveWriter::MainBytes() const {
  Bytes comment = archive_comment_.empty() ? Bytes() : StoredCommentBlock(archive_comment_);
  MainHeader m = main_;
  m.head_size = static_cast<uint16_t>(MAIN_HEADER_SIZE + comment.size());
  // Taken from the header struct alone: the comment's bytes are not passed in, and they carry
  // check values of their own.
  m.head_crc = MainHeaderCrc(m);
  if (break_main_) m.head_crc ^= 0x5A5A;
  Bytes b(MAIN_HEADER_SIZE);
  BuildMainHeader(m, b.data());
  b.insert(b.end(), comment.begin(), comment.end());
  return b;
}

// The length MainBytes() will produce, found without building it. The two must change together, or
// the offsets recorded by File() and Raw() go wrong.
static size_t MainSize(const std::string& comment) {
  return MAIN_HEADER_SIZE + (comment.empty() ? 0 : COMMENT_HEADER_SIZE + comment.size());
}

// An entry is laid out as fixed header, name, comment block, packed bytes. head_size counts the
// first three and pack_size the last. Size and CRC come from data even when other packed bytes are
// stored, unless the options override them.
ArchiveWriter& ArchiveWriter::File(const std::string& name, const std::string& data, const EntryOptions& o) {
  const std::string& packed = o.use_packed ? o.packed : data;
  Bytes comment = o.comment.empty() ? Bytes() : StoredCommentBlock(o.comment);
  FileHeader h;
  h.head_flags = static_cast<uint16_t>(BLOCK_HAS_DATA | o.flags | (o.comment.empty() ? 0 : FILE_COMMENT));
  h.head_size = static_cast<uint16_t>(FILE_HEADER_SIZE + name.size() + comment.size());
  h.pack_size = static_cast<uint32_t>(packed.size());
  h.unp_size = o.use_unp_size ? o.unp_size : static_cast<uint32_t>(data.size());
  h.host_os = o.host_os;
  h.file_crc = o.use_crc ? o.crc : DataCrc(data);
  h.file_time = o.time;
  h.unp_ver = o.unp_ver;
  h.method = o.method;
  h.name_size = static_cast<uint16_t>(name.size());
  h.file_attr = o.attr;
  // The check value covers the whole name, as written.
  uint8_t fixed[FILE_HEADER_SIZE];
  // Built twice: this first pass gives the bytes to be checked, starting after the 2-byte check
  // value itself, and the second pass writes the finished value in. The comment block is not
  // covered.
  BuildFileHeader(h, fixed);
  uint32_t crc = Crc32(0xFFFFFFFFu, fixed + 2, FILE_HEADER_SIZE - 2);
  crc = Crc32(crc, name.data(), name.size());
  h.head_crc = static_cast<uint16_t>(~crc);
  if (o.break_header_crc) h.head_crc ^= 0x1234;
  BuildFileHeader(h, fixed);
  // Must be taken before the inserts below, while body_ still ends where this entry begins.
  last_offset_ = MARKER_SIZE + MainSize(archive_comment_) + body_.size();
  body_.insert(body_.end(), fixed, fixed + FILE_HEADER_SIZE);
  body_.insert(body_.end(), name.begin(), name.end());
  body_.insert(body_.end(), comment.begin(), comment.end());
  body_.insert(body_.end(), packed.begin(), packed.end());
  return *this;
}

ArchiveWriter& ArchiveWriter::Directory(const std::string& name, const EntryOptions& o) {
  EntryOptions d = o;
  // 0x20 is the default of EntryOptions and is read as "not set", so a directory gets 0x10 even if
  // the caller asked for 0x20 explicitly.
  d.attr = o.attr == 0x20 ? 0x10 : o.attr;
  d.flags = static_cast<uint16_t>(o.flags | FILE_DICT_DIR);
  d.use_crc = true;
  d.crc = o.use_crc ? o.crc : 0;
  return File(name, "", d);
}

// With a 5-byte body, head_size is 16 when BLOCK_HAS_DATA is set (7 + 4 + 5) and 12 when it is
// not. The data is appended in either case, but without the flag nothing in the header counts it.
ArchiveWriter& ArchiveWriter::Block(uint8_t type, uint16_t flags, const std::string& body, const std::string& data) {
  size_t prefix = (flags & BLOCK_HAS_DATA) ? BLOCK_PREFIX_SIZE : BLOCK_HEADER_SIZE;
  BlockHeader b;
  b.head_type = type;
  b.head_flags = flags;
  b.head_size = static_cast<uint16_t>(prefix + body.size());
  b.add_size = static_cast<uint32_t>(data.size());
  Bytes raw(BLOCK_PREFIX_SIZE);
  BuildBlockHeader(b, raw.data());
  // Drops add_size again when the flags say the block has none.
  raw.resize(prefix);
  raw.insert(raw.end(), body.begin(), body.end());
  // Covers the header from byte 2 to the end of the body, so it must be computed before the data
  // is appended.
  PutLe16(raw.data(), static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, raw.data() + 2, raw.size() - 2)));
  raw.insert(raw.end(), data.begin(), data.end());
  return Raw(raw);
}

ArchiveWriter& ArchiveWriter::Raw(const Bytes& raw) {
  last_offset_ = MARKER_SIZE + MainSize(archive_comment_) + body_.size();
  body_.insert(body_.end(), raw.begin(), raw.end());
  return *this;
}

ArchiveWriter& ArchiveWriter::Raw(const std::string& raw) { return Raw(Bytes(raw.begin(), raw.end())); }

// Assembles everything afresh and changes nothing, so a test may take the bytes, append more and
// call it again.
Bytes ArchiveWriter::bytes() const {
  Bytes out = module_size_ ? FakeModule(module_size_, module_tag_) : Bytes();
  out.insert(out.end(), MARKER_BYTES, MARKER_BYTES + MARKER_SIZE);
  Bytes main = MainBytes();
  out.insert(out.end(), main.begin(), main.end());
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

OldArchiveWriter::OldArchiveWriter(uint8_t flags, const std::string& comment) : flags_(flags), comment_(comment) {
  InitCrcTable();
  if (!comment.empty()) flags_ |= ARC_COMMENT;
}

OldArchiveWriter& OldArchiveWriter::Module(size_t module_size, bool tag) {
  module_size_ = module_size;
  module_tag_ = tag;
  return *this;
}

// A comment adds its 2-byte length and its text to head_size: "abc" adds 5. The method goes into
// the header only; data is stored as given. The name's length has one byte, so names must stay
// within 255 bytes.
OldArchiveWriter& OldArchiveWriter::File(const std::string& name, const std::string& data, uint32_t attr,
                                         uint8_t version, uint8_t method, const std::string& comment) {
  OldFileHeader h;
  h.pack_size = static_cast<uint32_t>(data.size());
  h.unp_size = static_cast<uint32_t>(data.size());
  h.checksum = static_cast<uint16_t>(OldChecksum(0, data.data(), data.size()));
  h.head_size = static_cast<uint16_t>(OLD_FILE_HEADER_SIZE + name.size() + (comment.empty() ? 0 : 2 + comment.size()));
  h.file_time = kDefaultTime;
  h.file_attr = static_cast<uint8_t>(attr);
  h.flags = comment.empty() ? 0 : FILE_COMMENT;
  h.version = version;
  h.name_size = static_cast<uint8_t>(name.size());
  h.method = method;
  uint8_t fixed[OLD_FILE_HEADER_SIZE];
  BuildOldFileHeader(h, fixed);
  body_.insert(body_.end(), fixed, fixed + OLD_FILE_HEADER_SIZE);
  body_.insert(body_.end(), name.begin(), name.end());
  if (!comment.empty()) {
    uint8_t len[2];
    PutLe16(len, static_cast<uint16_t>(comment.size()));
    body_.insert(body_.end(), len, len + 2);
    body_.insert(body_.end(), comment.begin(), comment.end());
  }
  body_.insert(body_.end(), data.begin(), data.end());
  return *this;
}

OldArchiveWriter& OldArchiveWriter::PackedComment(const Bytes& packed, uint16_t unp_size) {
  packed_comment_ = packed;
  comment_unp_size_ = unp_size;
  flags_ |= ARC_COMMENT | ARC_PACKED_COMMENT;
  return *this;
}

OldArchiveWriter& OldArchiveWriter::PackedFile(const std::string& name, const std::string& data, const Bytes& packed,
                                               uint8_t method, uint8_t flags, uint16_t checksum_flip) {
  OldFileHeader h;
  h.pack_size = static_cast<uint32_t>(packed.size());
  h.unp_size = static_cast<uint32_t>(data.size());
  // A flip of 0 keeps the right checksum; any other value makes it wrong.
  h.checksum = static_cast<uint16_t>(OldChecksum(0, data.data(), data.size()) ^ checksum_flip);
  h.head_size = static_cast<uint16_t>(OLD_FILE_HEADER_SIZE + name.size());
  h.file_time = kDefaultTime;
  h.file_attr = 0x20;
  h.flags = flags;
  h.version = 2;
  h.name_size = static_cast<uint8_t>(name.size());
  h.method = method;
  uint8_t fixed[OLD_FILE_HEADER_SIZE];
  BuildOldFileHeader(h, fixed);
  body_.insert(body_.end(), fixed, fixed + OLD_FILE_HEADER_SIZE);
  body_.insert(body_.end(), name.begin(), name.end());
  body_.insert(body_.end(), packed.begin(), packed.end());
  return *this;
}

OldArchiveWriter& OldArchiveWriter::Raw(const Bytes& raw) {
  body_.insert(body_.end(), raw.begin(), raw.end());
  return *this;
}

Bytes OldArchiveWriter::bytes() const {
  Bytes out = module_size_ ? FakeModule(module_size_, module_tag_) : Bytes();
  OldMainHeader m;
  m.head_flags = flags_;
  m.head_size = static_cast<uint16_t>(OLD_MAIN_HEADER_SIZE + (comment_.empty() ? 0 : 2 + comment_.size()));
  // A packed comment takes precedence over a stored one, here and in the branch below. The 4 is
  // for its two length words.
  if (!packed_comment_.empty()) m.head_size = static_cast<uint16_t>(OLD_MAIN_HEADER_SIZE + 4 + packed_comment_.size());
  uint8_t fixed[OLD_MAIN_HEADER_SIZE];
  BuildOldMainHeader(m, fixed);
  out.insert(out.end(), fixed, fixed + OLD_MAIN_HEADER_SIZE);
  if (!packed_comment_.empty()) {
    uint8_t lens[4];
    // The first length also counts the second length word: 10 packed bytes are written as 12, then
    // the unpacked size, and head_size grows by 14.
    PutLe16(lens, static_cast<uint16_t>(2 + packed_comment_.size()));
    PutLe16(lens + 2, comment_unp_size_);
    out.insert(out.end(), lens, lens + 4);
    out.insert(out.end(), packed_comment_.begin(), packed_comment_.end());
  } else if (!comment_.empty()) {
    uint8_t len[2];
    PutLe16(len, static_cast<uint16_t>(comment_.size()));
    out.insert(out.end(), len, len + 2);
    out.insert(out.end(), comment_.begin(), comment_.end());
  }
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

// An existing file is replaced. If the open fails, the stream is already in a failed state, the
// write does nothing and the result is false.
bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace zoktest
