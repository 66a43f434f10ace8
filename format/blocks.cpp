// blocks.cpp - byte codecs and check values of the archive blocks.
#include "format/blocks.h"

#include <cstring>

#include "codec/checksum.h"

// Translates block headers between their little-endian bytes in the archive and plain records, and
// computes the check values stored in them. Each Build function mirrors the offsets of its Parse
// function, and the CRC functions hash what Build produces, so an offset changed in one place must
// be changed in its partner and alters the check value as well. Old-layout entries are parsed into
// their own record, tested for plausibility and can then be converted to a FileHeader. Apart from
// constant tables nothing is shared between calls.
const uint8_t MARKER_BYTES[MARKER_SIZE] = {'Z', 'o', 'k', '!', 0x1A, 0x07, 0x00};
const uint8_t OLD_SIGNATURE[4] = {'Z', 'Q', '~', '^'};
const uint8_t PROTECT_MARK[8] = {'P', 'r', 'o', 't', 'e', 'c', 't', '!'};

const char* HostName(int host_os) {
  switch (host_os) {
    case HOST_DOS: return "DOS";
    case HOST_OS2: return "OS/2";
    case HOST_WIN: return "Win95/NT";
    case HOST_UNIX: return "Unix";
    default: return "";
  }
}

// The 7 bytes every block starts with.
static void PutPrefix(uint8_t* out, uint16_t crc, uint8_t type, uint16_t flags, uint16_t size) {
  PutLe16(out, crc);
  out[2] = type;
  PutLe16(out + 3, flags);
  PutLe16(out + 5, size);
}

void ParseBlockHeader(const uint8_t* in, BlockHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  // Without the flag the bytes from offset 7 on belong to the block's own fields, such as
  // reserved1 in a main header, and must not be taken as a data length.
  h->add_size = (h->head_flags & BLOCK_HAS_DATA) ? GetLe32(in + 7) : 0;
}

void BuildBlockHeader(const BlockHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  // Without the flag nothing past byte 6 is touched.
  if (h.head_flags & BLOCK_HAS_DATA) PutLe32(out + 7, h.add_size);
}

void ParseMainHeader(const uint8_t* in, MainHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  h->reserved1 = GetLe16(in + 7);
  h->av_pos = GetLe32(in + 9);
}

void BuildMainHeader(const MainHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  PutLe16(out + 7, h.reserved1);
  PutLe32(out + 9, h.av_pos);
}

void ParseFileHeader(const uint8_t* in, FileHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  // This is the same offset at which ParseBlockHeader finds add_size, so a file block's packed
  // size doubles as the length of the data behind its header.
  h->pack_size = GetLe32(in + 7);
  h->unp_size = GetLe32(in + 11);
  h->host_os = in[15];
  h->file_crc = GetLe32(in + 16);
  h->file_time = GetLe32(in + 20);
  h->unp_ver = in[24];
  h->method = in[25];
  h->name_size = GetLe16(in + 26);
  h->file_attr = GetLe32(in + 28);
}

// The 32 bytes end before the name, which the caller has to write separately.
void BuildFileHeader(const FileHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  PutLe32(out + 7, h.pack_size);
  PutLe32(out + 11, h.unp_size);
  out[15] = h.host_os;
  PutLe32(out + 16, h.file_crc);
  PutLe32(out + 20, h.file_time);
  out[24] = h.unp_ver;
  out[25] = h.method;
  PutLe16(out + 26, h.name_size);
  PutLe32(out + 28, h.file_attr);
}

void ParseCommentHeader(const uint8_t* in, CommentHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  h->unp_size = GetLe16(in + 7);
  h->unp_ver = in[9];
  h->method = in[10];
  // Only 16 bits are stored for the comment's check value, unlike the 32-bit file_crc.
  h->comm_crc = GetLe16(in + 11);
}

void BuildCommentHeader(const CommentHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  PutLe16(out + 7, h.unp_size);
  out[9] = h.unp_ver;
  out[10] = h.method;
  PutLe16(out + 11, h.comm_crc);
}

void ParseAvHeader(const uint8_t* in, AvHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  h->unp_ver = in[7];
  h->method = in[8];
  h->av_ver = in[9];
  // Offset 10 is not a multiple of four; reading byte by byte through GetLe32 makes alignment
  // irrelevant.
  h->av_crc = GetLe32(in + 10);
}

void BuildAvHeader(const AvHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  out[7] = h.unp_ver;
  out[8] = h.method;
  out[9] = h.av_ver;
  PutLe32(out + 10, h.av_crc);
}

void ParseProtectHeader(const uint8_t* in, ProtectHeader* h) {
  h->head_crc = GetLe16(in);
  h->head_type = in[2];
  h->head_flags = GetLe16(in + 3);
  h->head_size = GetLe16(in + 5);
  // Read without looking at BLOCK_HAS_DATA, unlike in ParseBlockHeader, because this layout has
  // the field at a fixed place.
  h->add_size = GetLe32(in + 7);
  h->rec_version = in[11];
  h->rec_sectors = GetLe16(in + 12);
  h->total_blocks = GetLe32(in + 14);
  // The mark is copied as found and not compared with PROTECT_MARK; a mismatch is not reported
  // here.
  std::memcpy(h->mark, in + 18, 8);
}

void BuildProtectHeader(const ProtectHeader& h, uint8_t* out) {
  PutPrefix(out, h.head_crc, h.head_type, h.head_flags, h.head_size);
  PutLe32(out + 7, h.add_size);
  out[11] = h.rec_version;
  PutLe16(out + 12, h.rec_sectors);
  PutLe32(out + 14, h.total_blocks);
  std::memcpy(out + 18, h.mark, 8);
}

void ParseOldMainHeader(const uint8_t* in, OldMainHeader* h) {
  // Bytes 0 to 3 hold the signature, which is neither checked nor kept.
  h->head_size = GetLe16(in + 4);
  h->head_flags = in[6];
}

void BuildOldMainHeader(const OldMainHeader& h, uint8_t* out) {
  // The record has no signature field, so the constant is written to make the 7 bytes complete.
  std::memcpy(out, OLD_SIGNATURE, 4);
  PutLe16(out + 4, h.head_size);
  out[6] = h.head_flags;
}

void ParseOldFileHeader(const uint8_t* in, OldFileHeader* h) {
  // Old entries have no check value or type byte in front; the packed size comes first.
  h->pack_size = GetLe32(in);
  h->unp_size = GetLe32(in + 4);
  h->checksum = GetLe16(in + 8);
  h->head_size = GetLe16(in + 10);
  h->file_time = GetLe32(in + 12);
  h->file_attr = in[16];
  h->flags = in[17];
  h->version = in[18];
  h->name_size = in[19];
  h->method = in[20];
}

void BuildOldFileHeader(const OldFileHeader& h, uint8_t* out) {
  PutLe32(out, h.pack_size);
  PutLe32(out + 4, h.unp_size);
  PutLe16(out + 8, h.checksum);
  PutLe16(out + 10, h.head_size);
  PutLe32(out + 12, h.file_time);
  out[16] = h.file_attr;
  out[17] = h.flags;
  out[18] = h.version;
  out[19] = h.name_size;
  out[20] = h.method;
}

// Tests only the record's own fields, with no file access. An old entry carries no header CRC, so
// these range checks are what tells a damaged one apart.
int OldFileHeaderBroken(const OldFileHeader& h) {
  if (h.method > 7) return 1;
  if (h.name_size == 0 || h.name_size > OLD_MAX_NAME_SIZE) return 1;
  if (h.version == 0 || h.version > 20) return 1;
  // A size of exactly 21 would leave no room for a name, which must have at least one byte.
  if (h.head_size <= OLD_FILE_HEADER_SIZE) return 1;
  // Flags below 8 mean that FILE_COMMENT and all higher bits are clear, so only the name may
  // follow: a 12-byte name requires a head_size of 33.
  if (h.flags < 8 && h.head_size != OLD_FILE_HEADER_SIZE + h.name_size) return 1;
  return 0;
}

void OldToFileHeader(const OldFileHeader& old, FileHeader* h) {
  *h = FileHeader{};
  h->head_type = BLOCK_FILE;
  // The old flags are a single byte and cannot hold bit 15, so it is added here to mark that
  // packed data follows.
  h->head_flags = static_cast<uint16_t>(old.flags | BLOCK_HAS_DATA);
  h->head_size = old.head_size;
  h->pack_size = old.pack_size;
  h->unp_size = old.unp_size;
  h->host_os = HOST_DOS;
  // The 16-bit checksum lands in the low half of the 32-bit field, with the upper half zero.
  h->file_crc = old.checksum;
  h->file_time = old.file_time;
  h->unp_ver = old.version == 2 ? 13 : 10;
  // Method 3 becomes the character '3'. A single digit results only for numbers up to 9, which
  // OldFileHeaderBroken guarantees by refusing those above 7.
  h->method = static_cast<uint8_t>('0' + old.method);
  h->name_size = old.name_size;
  h->file_attr = old.file_attr;
}

// Low 16 bits of the complemented CRC-32 over bytes [2, size) of a built header.
static uint16_t PrefixCrc(const uint8_t* bytes, size_t size) {
  // The first two bytes are head_crc itself. Leaving them out makes the result independent of the
  // stored value, so it can be compared with it or assigned to it; for a 13-byte main header, 11
  // bytes are covered.
  return static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, bytes + 2, size - 2));
}

uint16_t MainHeaderCrc(const MainHeader& h) {
  uint8_t b[MAIN_HEADER_SIZE];
  BuildMainHeader(h, b);
  return PrefixCrc(b, sizeof b);
}

uint16_t FileHeaderCrc(const FileHeader& h, const char* name) {
  uint8_t b[FILE_HEADER_SIZE];
  BuildFileHeader(h, b);
  // PrefixCrc cannot be used here, because it complements and cuts the register to 16 bits, while
  // the name still has to be added to the full running value.
  uint32_t crc = Crc32(0xFFFFFFFFu, b + 2, sizeof b - 2);
  // A name_size of 300 covers 259 bytes, so the name buffer is never read past MAX_NAME_SIZE.
  size_t name_bytes = h.name_size < MAX_NAME_SIZE ? h.name_size : MAX_NAME_SIZE;
  if (name_bytes > 0 && name != nullptr) crc = Crc32(crc, name, name_bytes);
  return static_cast<uint16_t>(~crc);
}

// Covers the fixed header only; the comment's own bytes have comm_crc.
uint16_t CommentHeaderCrc(const CommentHeader& h) {
  uint8_t b[COMMENT_HEADER_SIZE];
  BuildCommentHeader(h, b);
  return PrefixCrc(b, sizeof b);
}

uint16_t AvHeaderCrc(const AvHeader& h) {
  uint8_t b[AV_HEADER_SIZE];
  BuildAvHeader(h, b);
  return PrefixCrc(b, sizeof b);
}

// Covers 24 bytes, among them add_size and the mark, so a change to either changes the result.
uint16_t ProtectHeaderCrc(const ProtectHeader& h) {
  uint8_t b[PROTECT_HEADER_SIZE];
  BuildProtectHeader(h, b);
  return PrefixCrc(b, sizeof b);
}
