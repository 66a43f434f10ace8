// blocks.h - the archive's block layouts, flag bits and version codes, with their byte codecs.
//
// Every block is kept in memory as a plain record with named fields and moved to and
// from the file only through the Parse*/Build* functions below, which read and write
// the explicit little-endian byte layout (no struct punning). Buffers passed in must
// hold at least the block's fixed size (the *_SIZE constants); none of these routines
// reads or writes beyond that.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Block types --------------------------------------------------------------------
constexpr uint8_t BLOCK_MARKER = 0x72;   // selector for the MarkerBlock (never parsed)
constexpr uint8_t BLOCK_MAIN = 0x73;
constexpr uint8_t BLOCK_FILE = 0x74;
constexpr uint8_t BLOCK_COMMENT = 0x75;
constexpr uint8_t BLOCK_AV = 0x76;
constexpr uint8_t BLOCK_SUB = 0x77;
constexpr uint8_t BLOCK_PROTECT = 0x78;

// ---- Flags common to every block ------------------------------------------------------
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;        // a 32-bit add_size follows at offset 7
constexpr uint16_t BLOCK_DROP_ON_UPDATE = 0x4000;  // not copied when the archive is rewritten

// ---- MainHeader flags -----------------------------------------------------------------
constexpr uint16_t ARC_VOLUME = 0x01;
constexpr uint16_t ARC_COMMENT = 0x02;
constexpr uint16_t ARC_LOCKED = 0x04;
constexpr uint16_t ARC_SOLID = 0x08;
constexpr uint16_t ARC_PACKED_COMMENT = 0x10;  // old layout only
constexpr uint16_t ARC_AV = 0x20;
constexpr uint16_t ARC_RECOVERY = 0x40;

// ---- FileHeader flags -----------------------------------------------------------------
constexpr uint16_t FILE_CONT_PREV = 0x01;
constexpr uint16_t FILE_CONT_NEXT = 0x02;
constexpr uint16_t FILE_ENCRYPTED = 0x04;
constexpr uint16_t FILE_COMMENT = 0x08;
constexpr uint16_t FILE_SOLID = 0x10;
constexpr uint16_t FILE_DICT_MASK = 0xE0;  // dictionary 64 KB << (code >> 5)
constexpr uint16_t FILE_DICT_DIR = 0xE0;   // the code of a directory entry

// ---- Host systems ---------------------------------------------------------------------
constexpr uint8_t HOST_DOS = 0;
constexpr uint8_t HOST_OS2 = 1;
constexpr uint8_t HOST_WIN = 2;
constexpr uint8_t HOST_UNIX = 3;
// "DOS", "OS/2", "Win95/NT", "Unix"; "" for an unknown code.
const char* HostName(int host_os);

// ---- Fixed sizes ------------------------------------------------------------------------
constexpr size_t MARKER_SIZE = 7;
constexpr size_t BLOCK_HEADER_SIZE = 7;
constexpr size_t BLOCK_PREFIX_SIZE = 11;  // BlockHeader + add_size
constexpr size_t MAIN_HEADER_SIZE = 13;
constexpr size_t FILE_HEADER_SIZE = 32;
constexpr size_t COMMENT_HEADER_SIZE = 13;
constexpr size_t AV_HEADER_SIZE = 14;
constexpr size_t PROTECT_HEADER_SIZE = 26;
constexpr size_t OLD_MAIN_HEADER_SIZE = 7;
constexpr size_t OLD_FILE_HEADER_SIZE = 21;
constexpr size_t MAX_NAME_SIZE = 259;      // name bytes kept from a FileHeader
constexpr size_t FILE_NAME_BUFFER = 260;   // MAX_NAME_SIZE + terminating zero
constexpr size_t OLD_MAX_NAME_SIZE = 80;

// "Zok!" 0x1A 0x07 0x00
extern const uint8_t MARKER_BYTES[MARKER_SIZE];
// "ZQ~^", the first bytes of an old-layout archive.
extern const uint8_t OLD_SIGNATURE[4];
// "Protect!", the mark of a ProtectHeader.
extern const uint8_t PROTECT_MARK[8];

// ---- Records ----------------------------------------------------------------------------
struct MarkerBlock {
  uint8_t bytes[MARKER_SIZE] = {};
};

// The common prefix of every block but the MarkerBlock; add_size is meaningful only
// with BLOCK_HAS_DATA (it is 0 otherwise).
struct BlockHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = 0;
  uint16_t head_flags = 0;
  uint16_t head_size = 0;
  uint32_t add_size = 0;
};

struct MainHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = BLOCK_MAIN;
  uint16_t head_flags = 0;
  uint16_t head_size = MAIN_HEADER_SIZE;
  uint16_t reserved1 = 0;
  uint32_t av_pos = 0;
};

struct FileHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = BLOCK_FILE;
  uint16_t head_flags = BLOCK_HAS_DATA;
  uint16_t head_size = FILE_HEADER_SIZE;
  uint32_t pack_size = 0;
  uint32_t unp_size = 0;
  uint8_t host_os = 0;
  uint32_t file_crc = 0;
  uint32_t file_time = 0;
  uint8_t unp_ver = 20;
  uint8_t method = '0';
  uint16_t name_size = 0;
  uint32_t file_attr = 0;
};

struct CommentHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = BLOCK_COMMENT;
  uint16_t head_flags = 0;
  uint16_t head_size = COMMENT_HEADER_SIZE;
  uint16_t unp_size = 0;
  uint8_t unp_ver = 15;
  uint8_t method = '0';
  uint16_t comm_crc = 0;
};

struct AvHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = BLOCK_AV;
  uint16_t head_flags = BLOCK_DROP_ON_UPDATE;
  uint16_t head_size = AV_HEADER_SIZE;
  uint8_t unp_ver = 20;
  uint8_t method = '0';
  uint8_t av_ver = 20;
  uint32_t av_crc = 0;
};

struct ProtectHeader {
  uint16_t head_crc = 0;
  uint8_t head_type = BLOCK_PROTECT;
  uint16_t head_flags = BLOCK_HAS_DATA | BLOCK_DROP_ON_UPDATE;
  uint16_t head_size = PROTECT_HEADER_SIZE;
  uint32_t add_size = 0;
  uint8_t rec_version = 20;
  uint16_t rec_sectors = 0;
  uint32_t total_blocks = 0;
  uint8_t mark[8] = {'P', 'r', 'o', 't', 'e', 'c', 't', '!'};
};

// The old (1.3) layout's main header: "ZQ~^", head_size, one flags byte.
struct OldMainHeader {
  uint16_t head_size = 0;
  uint8_t head_flags = 0;
};

struct OldFileHeader {
  uint32_t pack_size = 0;
  uint32_t unp_size = 0;
  uint16_t checksum = 0;
  uint16_t head_size = 0;
  uint32_t file_time = 0;
  uint8_t file_attr = 0;
  uint8_t flags = 0;
  uint8_t version = 0;
  uint8_t name_size = 0;
  uint8_t method = 0;
};

// ---- Little-endian helpers (bounds are the caller's) ------------------------------------
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- Parse (bytes -> record) and build (record -> bytes) --------------------------------
// Parse reads exactly the fixed size from `in`; Build writes exactly the fixed size to `out`.
// ParseBlockHeader reads 11 bytes and takes add_size only when BLOCK_HAS_DATA is set.
void ParseBlockHeader(const uint8_t* in, BlockHeader* h);
void BuildBlockHeader(const BlockHeader& h, uint8_t* out);  // 7 bytes, +4 with BLOCK_HAS_DATA
void ParseMainHeader(const uint8_t* in, MainHeader* h);
void BuildMainHeader(const MainHeader& h, uint8_t* out);
void ParseFileHeader(const uint8_t* in, FileHeader* h);
void BuildFileHeader(const FileHeader& h, uint8_t* out);
void ParseCommentHeader(const uint8_t* in, CommentHeader* h);
void BuildCommentHeader(const CommentHeader& h, uint8_t* out);
void ParseAvHeader(const uint8_t* in, AvHeader* h);
void BuildAvHeader(const AvHeader& h, uint8_t* out);
void ParseProtectHeader(const uint8_t* in, ProtectHeader* h);
void BuildProtectHeader(const ProtectHeader& h, uint8_t* out);
// Old layout: ParseOldMainHeader expects the 7 bytes starting with "ZQ~^".
void ParseOldMainHeader(const uint8_t* in, OldMainHeader* h);
void BuildOldMainHeader(const OldMainHeader& h, uint8_t* out);
void ParseOldFileHeader(const uint8_t* in, OldFileHeader* h);
void BuildOldFileHeader(const OldFileHeader& h, uint8_t* out);

// 1 when the old entry breaks the layout's rules (method above 7, name length 0 or
// above 80, version 0 or above 20, header size 21 or less, or without a file comment a
// header size other than 21 + name length).
int OldFileHeaderBroken(const OldFileHeader& h);
// Converts an old entry into a FileHeader (head_type 0x74, host 0, BLOCK_HAS_DATA added,
// unp_ver 13 for version byte 2 else 10, method digit '0' + number).
void OldToFileHeader(const OldFileHeader& old, FileHeader* h);

// ---- Header check values ------------------------------------------------------------------
// The low 16 bits of the complemented CRC-32 over the covered bytes of each block.
// `name` holds name_size bytes, at most MAX_NAME_SIZE of them are covered (may be null
// when name_size is 0).
uint16_t MainHeaderCrc(const MainHeader& h);
uint16_t FileHeaderCrc(const FileHeader& h, const char* name);
uint16_t CommentHeaderCrc(const CommentHeader& h);
uint16_t AvHeaderCrc(const AvHeader& h);
uint16_t ProtectHeaderCrc(const ProtectHeader& h);

// Dictionary code helpers for a FileHeader's flags.
inline int DictCode(uint16_t head_flags) { return head_flags & FILE_DICT_MASK; }
inline bool IsDirectoryEntry(uint16_t head_flags) { return DictCode(head_flags) == FILE_DICT_DIR; }
