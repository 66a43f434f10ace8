// av_data.cpp - the authenticity data's creation text, bounded text fields, stored-form
// cipher and the archive check value.
#include "format/av_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "files/safe_io.h"

// Converts between the authenticity data's in-memory fields and the text, enciphered blocks and
// check value that go with them. The functions share no state with each other; the two cipher
// loops use the block keys already in force, so the key must be set before either runs.
void FormatAvTime(uint32_t dos_time, uint8_t* out) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned time = dos_time & 0xFFFF, date = dos_time >> 16;
  // A date word of 0x2065 splits into day 5, month 3 and year 16, shown as "5 Mar 1996".
  unsigned month = (date >> 5) & 15;
  char text[64];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u  %u %s %u", time >> 11, (time >> 5) & 63, (time & 31) * 2,
                date & 31, month >= 1 && month <= 12 ? kMonths[month - 1] : "???", (date >> 9) + 1980);
  std::memset(out, 0, AV_TIME_TEXT_SIZE);
  // At most 29 bytes are copied over the zeroed field, so a terminating zero is left.
  std::memcpy(out, text, std::min(std::strlen(text), AV_TIME_TEXT_SIZE - 1));
}

void AvTextField(const uint8_t* data, size_t offset, size_t size, char* out) {
  size_t n = 0;
  for (; n < size && data[offset + n] != 0; n++) {
    uint8_t c = data[offset + n];
    out[n] = c < 32 || c == 127 ? '_' : static_cast<char>(c);
  }
  out[n] = 0;
}

void EncipherStoredAv(uint8_t* data) {
  for (int i = 0; i < AV_CIPHER_BLOCKS; i++) EncipherBlock(data + i * CIPHER_BLOCK_SIZE);
}

void DecipherStoredAv(uint8_t* data) {
  for (int i = 0; i < AV_CIPHER_BLOCKS; i++) DecipherBlock(data + i * CIPHER_BLOCK_SIZE);
}

bool ArchiveCheckValue(int handle, uint32_t end, uint32_t* value) {
  // The position is saved before any read and put back after a short read too.
  int64_t here = SafeSeek(handle, 0, DOS_SEEK_CUR);
  SafeSeek(handle, 0, DOS_SEEK_SET);
  // Large pieces and the fast CRC: the same value as 4096-byte steps, at disk speed.
  static uint8_t buffer[64 * 1024];
  uint32_t crc = 0xFFFFFFFFu, done = 0;
  while (done < end) {
    // The last piece is trimmed so that no byte at or beyond end enters the CRC.
    size_t want = std::min<uint32_t>(sizeof buffer, end - done);
    long n = SafeRead(handle, buffer, want);
    if (n <= 0) break;
    crc = Checksum(crc, buffer, static_cast<size_t>(n), CHECKSUM_CRC32);
    done += static_cast<uint32_t>(n);
  }
  SafeSeek(handle, here, DOS_SEEK_SET);
  *value = crc;
  return done == end;
}
