// sfx_extras.cpp - what the module shows besides the entries: the archive comment and
// the authenticity information (verified against the file's bytes, then described).
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "format/av_defaults.h"
#include "sfx/sfx_state.h"

namespace {

// The fields lie back to back where they are printed: the name takes bytes 65 to 144, the owner
// starts at 145 and its 160 bytes end at 305, the size of the data. A change to one offset or
// width has to keep that sum.
constexpr size_t AV_DATA_BYTES = 305;
constexpr size_t AV_CHECK_OFFSET = 31;
constexpr size_t AV_NAME_OFFSET = 65, AV_NAME_BYTES = 80;
constexpr size_t AV_TIME_OFFSET = 0, AV_TIME_BYTES = 30;
constexpr size_t AV_OWNER_OFFSET = 145, AV_OWNER_BYTES = 160;

enum AvStatus { AV_GOOD = 0, AV_UNKNOWN = 1, AV_CORRUPT = 2, AV_MISMATCH = 3 };
// Starts as corrupt, so a describing call prints nothing until a verifying call has stored
// AV_GOOD.
int last_status = AV_CORRUPT;  // of the last verification

// Prints a text field of the authenticity data, bounded by its size.
void PrintField(const uint8_t* data, size_t offset, size_t size) {
  const uint8_t* p = data + offset;
  // A field that fills its whole width has no zero byte behind it, so the length is capped at
  // size.
  SfxPrintText(p, strnlen(reinterpret_cast<const char*>(p), size));
}

// The CRC-32 register (not complemented) over the current file's bytes [0, end).
bool FileCheckValue(uint32_t end, uint32_t* value) {
  uint8_t piece[4096];
  uint32_t crc = 0xFFFFFFFFu;
  // Moves the file position, so the callers seek again before they read the next block.
  if (SfxSeek(sfx.handle, 0) < 0) return false;
  for (uint32_t done = 0; done < end;) {
    size_t want = end - done < sizeof piece ? end - done : sizeof piece;
    long got = SfxRead(sfx.handle, piece, want);
    // A file that ends before `end` counts as failed, as a read error does.
    if (got <= 0) return false;
    crc = Crc32(crc, piece, static_cast<size_t>(got));
    done += static_cast<uint32_t>(got);
  }
  *value = crc;
  return true;
}

// Reads and deciphers the authenticity data of the current volume; the status.
int ReadAvData(uint8_t* data) {
  uint8_t bytes[AV_HEADER_SIZE];
  if (SfxSeek(sfx.handle, sfx.main.av_pos) < 0 || !SfxReadExact(bytes, sizeof bytes)) return AV_CORRUPT;
  AvHeader h;
  ParseAvHeader(bytes, &h);
  // Tested before the CRC, so a block of another version is reported as unknown and not as
  // corrupt.
  if (h.unp_ver != 20 || h.av_ver != 20) return AV_UNKNOWN;
  if (h.head_type != BLOCK_AV || AvHeaderCrc(h) != h.head_crc || h.head_size < AV_HEADER_SIZE) return AV_CORRUPT;
  // Cannot wrap below zero, as a smaller head_size was turned away just above.
  uint32_t packed = h.head_size - AV_HEADER_SIZE;
  // A packed block may decode to fewer bytes than expected; the rest is then zero and the CRC
  // below decides.
  std::memset(data, 0, AV_DATA_BYTES);
  if (h.method == '0') {
    if (packed < AV_DATA_BYTES || !SfxReadExact(data, AV_DATA_BYTES)) return AV_CORRUPT;
    // Only whole cipher blocks are deciphered; a shorter tail stays as it was read.
    for (size_t off = 0; off + CIPHER_BLOCK_SIZE <= AV_DATA_BYTES; off += CIPHER_BLOCK_SIZE) DecipherBlock(data + off);
  } else {
    // A packed block is decoded only between entries: inside an entry the decoder is busy
    // (and volumes carry the stored form).
    if (sfx.decoding) return AV_CORRUPT;
    SfxDecodeToMemory('4', packed, data, AV_DATA_BYTES);
  }
  if (~Crc32(0xFFFFFFFFu, data, AV_DATA_BYTES) != h.av_crc) return AV_CORRUPT;
  return AV_GOOD;
}

}  // namespace

void SfxShowComment() {
  if (!(sfx.main.head_flags & ARC_COMMENT)) return;
  uint8_t bytes[COMMENT_HEADER_SIZE];
  int64_t pos = static_cast<int64_t>(sfx.archive_start) + MARKER_SIZE + MAIN_HEADER_SIZE;
  CommentHeader h;
  bool readable = SfxSeek(sfx.handle, pos) >= 0 && SfxReadExact(bytes, sizeof bytes);
  if (readable) ParseCommentHeader(bytes, &h);
  if (readable && CommentHeaderCrc(h) == h.head_crc && h.unp_ver == 20 && h.head_size >= COMMENT_HEADER_SIZE) {
    static uint8_t text[65536];
    size_t len = SfxDecodeToMemory(h.method, h.head_size - COMMENT_HEADER_SIZE, text, h.unp_size);
    // SfxDecodeToMemory leaves its running CRC in sfx.crc. Only the low half of the complement is
    // stored: 0x1234ABCD matches a comm_crc of 0xABCD.
    if (len == h.unp_size && (~sfx.crc & 0xFFFF) == h.comm_crc) {
      // The byte 0x1A ends the text, as in DOS text files.
      const void* eof = std::memchr(text, 0x1A, len);
      SfxPrintText(text, eof ? static_cast<size_t>(static_cast<const uint8_t*>(eof) - text) : len);
    }
  }
  SfxPrint("\t\tPress any key to continue or ESC to exit");
  int key = SfxReadKey();
  if (key == 27) SfxFail("");
  SfxPrint("\r\t\t\t\t\t\t\t\t\t");
}

void SfxCheckAuthenticity(bool verifying) {
  if (!(sfx.main.head_flags & ARC_AV)) return;
  SaveCipherState();
  SetPasswordKey(AV_KEY_DEFAULT);
  cipher.cipher_version = CIPHER_BLOCK;
  uint8_t data[AV_DATA_BYTES];
  int status = ReadAvData(data);
  if (verifying) {
    if (status == AV_GOOD) {
      SfxPrint("\r\n\r\nVerifying authenticity information ... ");
      uint32_t value = 0;
      // The sum covers the bytes in front of the authenticity block, from 0 up to av_pos.
      status = FileCheckValue(sfx.main.av_pos, &value) && value == GetLe32(data + AV_CHECK_OFFSET) ? AV_GOOD
                                                                                                 : AV_MISMATCH;
      SfxPrint(status == AV_GOOD ? " Ok\r\n" : " FAILED");
    }
    // Kept for the later describing call, which reads the block again but trusts this result for
    // the file's bytes.
    last_status = status;
  } else if (status == AV_GOOD && last_status == AV_GOOD) {
    SfxPrint("\r\n\r\nArchive ");
    PrintField(data, AV_NAME_OFFSET, AV_NAME_BYTES);
    SfxPrint("\r\ncreated at ");
    PrintField(data, AV_TIME_OFFSET, AV_TIME_BYTES);
    SfxPrint("\r\nby ");
    PrintField(data, AV_OWNER_OFFSET, AV_OWNER_BYTES);
  }
  // AV_KEY_DEFAULT replaced the user's key, so that key is built again first; the saved state goes
  // back last and so has the final word.
  if (sfx.password_set) SetPasswordKey(sfx.password);
  RestoreCipherState();
}
