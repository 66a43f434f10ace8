/* dos_extras.c - what the module shows besides the entries: the archive comment and the
 * authenticity information (verified against the file's bytes, then described).
 */
#include "dos_sfx.h"

#define COMMENT_HEADER_SIZE 13
#define AV_HEADER_SIZE 14
#define AV_DATA_BYTES 305
#define AV_CHECK_OFFSET 31
#define AV_TIME_OFFSET 0
#define AV_TIME_BYTES 30
#define AV_NAME_OFFSET 65
#define AV_NAME_BYTES 80
#define AV_OWNER_OFFSET 145
#define AV_OWNER_BYTES 160

#define AV_GOOD 0
#define AV_UNKNOWN 1
#define AV_CORRUPT 2
#define AV_MISMATCH 3

static u8 piece[4096];
static u8 av_data[AV_DATA_BYTES + 1];
static int last_status = AV_CORRUPT;

/* The check of a block header: the CRC-32 of the bytes after the check field. */
static int HeaderGood(u8 *bytes, u16 size) {
  crc_value = 0xFFFFFFFFL;
  Crc32(bytes + 2, size - 2);
  return (u16)~crc_value == Le16(bytes);
}

/* Decodes `packed` bytes at the current position into the window, not solid and outside
 * any entry (no volume to go on into); the bytes produced are the window's first. */
static void DecodeToWindow(u8 method, u16 packed, u16 size) {
  u16 flags = sfx.file_flags;
  sfx.file_flags = 0;
  sfx.packed_left = packed;
  DecodeStream(method, (u32)size, 0, OUT_WINDOW);
  sfx.file_flags = flags;
}

void ShowComment() {
  u8 h[COMMENT_HEADER_SIZE];
  u16 size, len;
  u32 text_crc;
  if (!(sfx.main_flags & ARC_COMMENT)) return;
  if (DosSeek(sfx.handle, sfx.archive_start + MARKER_SIZE + MAIN_HEADER_SIZE) == 0 &&
      ReadExact(h, COMMENT_HEADER_SIZE) && HeaderGood(h, COMMENT_HEADER_SIZE) && h[9] == 20 &&
      Le16(h + 5) >= COMMENT_HEADER_SIZE && (size = Le16(h + 7)) <= 0xFF00) {
    DecodeToWindow(h[10], Le16(h + 5) - COMMENT_HEADER_SIZE, size);
    text_crc = ~crc_value;
    if ((u16)text_crc == Le16(h + 11)) {
      for (len = 0; len < size && FarGet(window_seg, len) != 0x1A; len++);
      PrintFar(window_seg, 0, len);
    }
  }
  Print("\t\tPress any key to continue or ESC to exit");
  if (ReadKey() == 27) Fail("");
  Print("\r\t\t\t\t\t\t\t\t\t");
}

/* Reads and deciphers the authenticity data of the current volume; the status. */
static int ReadAvData() {
  u8 h[AV_HEADER_SIZE];
  u16 packed, off;
  if (DosSeek(sfx.handle, sfx.av_pos) < 0 || !ReadExact(h, AV_HEADER_SIZE)) return AV_CORRUPT;
  if (h[7] != 20 || h[9] != 20) return AV_UNKNOWN;
  if (h[2] != 0x76 || !HeaderGood(h, AV_HEADER_SIZE) || Le16(h + 5) < AV_HEADER_SIZE) return AV_CORRUPT;
  packed = Le16(h + 5) - AV_HEADER_SIZE;
  ClearBytes(av_data, sizeof av_data);
  if (h[8] == '0') {
    if (packed < AV_DATA_BYTES || !ReadExact(av_data, AV_DATA_BYTES)) return AV_CORRUPT;
    for (off = 0; off + 16 <= AV_DATA_BYTES; off += 16) DecipherBlock(av_data + off);
  } else {
    /* Packed data is decoded only between entries: inside one the window is in use. */
    if (sfx.decoding) return AV_CORRUPT;
    cipher_on = 1;
    DecodeToWindow(h[8], packed, AV_DATA_BYTES);
    FarMove(data_seg, (u16)av_data, window_seg, 0, AV_DATA_BYTES);
  }
  crc_value = 0xFFFFFFFFL;
  Crc32(av_data, AV_DATA_BYTES);
  return ~crc_value == Le32(h + 10) ? AV_GOOD : AV_CORRUPT;
}

/* The CRC-32 register (not complemented) over the file's bytes [0, end). */
static int FileCheckValue(u32 end, u32 *value) {
  u32 done = 0;
  u16 want;
  i16 got;
  if (DosSeek(sfx.handle, 0L) < 0) return 0;
  crc_value = 0xFFFFFFFFL;
  while (done < end) {
    want = end - done < 4096L ? (u16)(end - done) : 4096;
    got = DosRead(sfx.handle, piece, want);
    if (got <= 0) return 0;
    Crc32(piece, got);
    done += (u16)got;
  }
  *value = crc_value;
  return 1;
}

static void PrintField(u16 offset, u16 size) {
  u16 n = 0;
  while (n < size && av_data[offset + n]) n++;
  PrintN((char *)av_data + offset, n);
}

void CheckAuthenticity(int verifying) {
  int status;
  u32 value;
  if (!(sfx.main_flags & ARC_AV)) return;
  SaveCipherState();
  SetAvKey();
  cipher_on = 1;
  status = ReadAvData();
  if (verifying) {
    if (status == AV_GOOD) {
      Print("\r\n\r\nVerifying authenticity information ... ");
      status = FileCheckValue(sfx.av_pos, &value) && value == Le32(av_data + AV_CHECK_OFFSET) ? AV_GOOD : AV_MISMATCH;
      Print(status == AV_GOOD ? " Ok\r\n" : " FAILED");
    }
    last_status = status;
  } else if (status == AV_GOOD && last_status == AV_GOOD) {
    Print("\r\n\r\nArchive ");
    PrintField(AV_NAME_OFFSET, AV_NAME_BYTES);
    Print("\r\ncreated at ");
    PrintField(AV_TIME_OFFSET, AV_TIME_BYTES);
    Print("\r\nby ");
    PrintField(AV_OWNER_OFFSET, AV_OWNER_BYTES);
  }
  if (sfx.password_set) SetPasswordKey(sfx.password);
  RestoreCipherState();
}
