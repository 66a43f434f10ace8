// check_authenticity.cpp - CheckAuthenticity: reading the authenticity block back,
// comparing its check value with the archive, and describing the archive.
//
// The block is read into a buffer of its own, deciphered there and (packed form) decoded
// with a decoder state, window and input of its own: a volume change in the middle of a
// member calls this between two pieces of that member's data, whose decoder, stream and
// cipher state must go on untouched. The decoded data is taken 305 bytes at most.
#include <algorithm>
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/decompress15.h"
#include "codec/decompress20.h"
#include "codec/stream_driver.h"
#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/av_data.h"
#include "frame/av_settings.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/authenticity.h"


namespace {

// The block's packed bytes (head_size - 14 is below 64 KB), deciphered in place.
uint8_t packed_bytes[65536 + CIPHER_BLOCK_SIZE];
uint32_t packed_count = 0, packed_served = 0;
uint8_t* av_out = nullptr;
uint32_t av_out_count = 0;

int ReadAvPacked(uint8_t* buffer, int count) {
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), packed_count - packed_served);
  std::memcpy(buffer, packed_bytes + packed_served, n);
  packed_served += n;
  return static_cast<int>(n);
}

int WriteAvUnpacked(const uint8_t* buffer, int count) {
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), AV_DATA_SIZE - av_out_count);
  std::memcpy(av_out + av_out_count, buffer, n);
  av_out_count += n;
  return count;
}

// Decodes the method 2.0 data of packed_bytes into data with a state of its own.
void Decode20Block(uint8_t* data) {
  static Decode20State kept_dec;
  static StreamState kept_stream;
  static uint8_t window[WINDOW_SIZE];
  static uint8_t input[DECODE_INPUT_BYTES];
  kept_dec = dec;
  kept_stream = stream;
  DecodeIo kept_io = decode_io;
  decode_io = {ReadAvPacked, WriteAvUnpacked};
  av_out = data;
  av_out_count = 0;
  stream.pause_after_flush = false;
  stream.remaining_size = static_cast<int32_t>(AV_DATA_SIZE);
  Decompress20(window, input, false);
  decode_io = kept_io;
  stream = kept_stream;
  dec = kept_dec;
}

struct CheckState {
  int status = AV_NOT_CHECKED;  // of the last verification, for the describing call
};
CheckState check;

}  // namespace

int ReadAvData(int handle, uint32_t av_pos, uint8_t* data) {
  std::memset(data, 0, AV_DATA_SIZE);
  uint8_t raw[AV_HEADER_SIZE];
  SafeSeek(handle, av_pos, DOS_SEEK_SET);
  if (SafeRead(handle, raw, sizeof raw) != static_cast<long>(sizeof raw)) return AV_CORRUPT;
  ParseAvHeader(raw, &arc.av_header);
  const AvHeader& h = arc.av_header;
  if (h.av_ver > AV_VERSION || h.unp_ver > AV_VERSION || h.unp_ver < AV_MIN_UNP_VER) return AV_UNKNOWN_FORMAT;
  if (h.head_type != BLOCK_AV || h.head_size < AV_HEADER_SIZE || CheckHeaderCrc(BLOCK_AV) == 0) return AV_CORRUPT;
  const bool old_version = h.av_ver == 0;

  SaveCipherState();
  SetPasswordKey(av_settings.key);
  std::memcpy(cipher.old_keys, av_settings.old_keys, sizeof cipher.old_keys);
  cipher.cipher_version = old_version ? CIPHER_STREAM15 : CIPHER_BLOCK;
  uint32_t size = h.head_size - AV_HEADER_SIZE;
  if (h.method == '0') {
    uint8_t stored[AV_DATA_SIZE + CIPHER_BLOCK_SIZE] = {};
    SafeRead(handle, stored, std::min<uint32_t>(size, AV_DATA_SIZE));
    if (old_version) OldCipher(stored, AV_DATA_SIZE, OLD_CIPHER_15);
    else DecipherStoredAv(stored);
    std::memcpy(data, stored, AV_DATA_SIZE);
  } else {
    packed_count = static_cast<uint32_t>(SafeRead(handle, packed_bytes, size));
    packed_served = 0;
    if (old_version) {
      OldCipher(packed_bytes, packed_count, OLD_CIPHER_15);
      Decode15Memory(packed_bytes, packed_count, data, AV_DATA_SIZE);
    } else {
      uint32_t whole = (packed_count + CIPHER_BLOCK_SIZE - 1) & ~(CIPHER_BLOCK_SIZE - 1);
      std::memset(packed_bytes + packed_count, 0, whole - packed_count);
      for (uint32_t off = 0; off < whole; off += CIPHER_BLOCK_SIZE) DecipherBlock(packed_bytes + off);
      Decode20Block(data);
    }
  }
  if (options.password[0]) SetPasswordKey(options.password);
  RestoreCipherState();
  return ~Crc32(0xFFFFFFFFu, data, AV_DATA_SIZE) == h.av_crc ? AV_GOOD : AV_CORRUPT;
}

namespace {

void Warn(const char* text) {
  MessageBox("WARNING", text, 4, 1000);
  LogError(LOG_ARCHIVE, text);
  PlaySignal(SIGNAL_ALERT);
}

void Describe(const uint8_t* data) {
  char name[AV_NAME_SIZE + 1], when[AV_TIME_TEXT_SIZE + 1], owner[AV_OWNER_SIZE + 1];
  AvTextField(data, AV_NAME, AV_NAME_SIZE, name);
  AvTextField(data, AV_TIME_TEXT, AV_TIME_TEXT_SIZE, when);
  AvTextField(data, AV_OWNER, AV_OWNER_SIZE, owner);
  MsgPrintf("\n");
  MsgPrintf("\n%~ Archive %s\n %s at %s", 15, 1, name, data[AV_MODIFIED] ? "modified" : "created", when);
  MsgPrintf("\n%~ by %s\n", 15, 1, owner);
}

}  // namespace

int CheckAuthenticity(int form) {
  if (!arc.arc_has_av || frame.command[0] == CMD_VIEW_EXTRACTED || arc.layout == LAYOUT_OLD || options.no_av_check)
    return AV_NOT_CHECKED;
  if (memory.extract_memory_low) {
    MsgPrintf("\nNot enough memory to read authenticity information\n");
    return AV_NOT_CHECKED;
  }
  const int handle = arc.archive_handle;
  const int64_t here = SafeSeek(handle, 0, DOS_SEEK_CUR);
  const uint32_t av_pos = arc.main_header.av_pos;
  uint8_t data[AV_DATA_SIZE];
  int status = ReadAvData(handle, av_pos, data);
  if (status == AV_GOOD && form == 1) {
    MsgPrintf("\n\n Verifying authenticity information ... ");
    uint32_t value = 0;
    bool whole = ArchiveCheckValue(handle, av_pos, &value);
    status = whole && value == GetLe32(data + AV_CHECK_VALUE) ? AV_GOOD : AV_MISMATCH;
  }
  SafeSeek(handle, here, DOS_SEEK_SET);

  if (form == 1) {
    check.status = status;
    if (status == AV_GOOD) MsgPrintf(" Ok\n");
    else if (status == AV_UNKNOWN_FORMAT) Warn("Unknown authenticity information format");
    else if (status == AV_CORRUPT) Warn("Authenticity information corrupt");
    else {
      MsgPrintf("%#w Failed\n");
      LogError(LOG_ARCHIVE, "Invalid authenticity information");
      PlaySignal(SIGNAL_ALERT);
    }
    return status;
  }
  // The description is shown only for a block that verified and still reads the same.
  int verified = check.status;
  check.status = AV_NOT_CHECKED;
  if (status == AV_GOOD && verified == AV_GOOD) {
    Describe(data);
    return AV_GOOD;
  }
  return verified == AV_NOT_CHECKED ? status : verified;
}

void ConnectAuthenticityCheck() {
  reader_hooks.start_av_check = [] { CheckAuthenticity(1); };
  reader_hooks.end_av_check = [] { CheckAuthenticity(0); };
}
