// sfx_stream.cpp - the module's packed-input and unpacked-output callbacks for the
// method 2.0 decoder, and the decoding of one entry (stored or packed).
//
// The decoder reads through ReadPacked and writes through WriteUnpacked; the module
// gives it its own versions of both (reading the current volume, deciphering, going on
// into the next volume; checking and writing the output), so it links no driver of the
// archiver.
#include <algorithm>
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/decompress20.h"
#include "codec/stream_driver.h"
#include "sfx/sfx_state.h"

StreamState stream;

int ReadPacked(uint8_t* buffer, int count) {
  int total = 0;
  while (count > 0) {
    if (sfx.packed_left == 0) {
      if (!(sfx.file.head_flags & FILE_CONT_NEXT)) break;
      SfxNextVolume(true);
      continue;
    }
    size_t want = std::min<size_t>(static_cast<size_t>(count), sfx.packed_left);
    long got = SfxRead(sfx.handle, buffer + total, want);
    if (got < 0) SfxFail("\r\nRead error");
    if (got == 0) break;  // the file ends early: the size count ends the entry
    sfx.packed_left -= static_cast<uint32_t>(got);
    count -= static_cast<int>(got);
    total += static_cast<int>(got);
  }
  if (cipher.cipher_version == CIPHER_BLOCK)
    for (int off = 0; off < total; off += CIPHER_BLOCK_SIZE) DecipherBlock(buffer + off);
  return total;
}

int WriteUnpacked(const uint8_t* buffer, int count) {
  if (count <= 0) return count;
  sfx.crc = Crc32(sfx.crc, buffer, static_cast<size_t>(count));
  if (sfx.sink != nullptr) {
    size_t n = std::min(static_cast<size_t>(count), sfx.sink_size - sfx.sink_len);
    std::memcpy(sfx.sink + sfx.sink_len, buffer, n);
    sfx.sink_len += n;
    return count;
  }
  if (!sfx.test_only && SfxWriteOutput(&sfx.out, buffer, static_cast<size_t>(count)) != count)
    SfxFail("\r\nWrite error");
  return count;
}

// Produces `left` bytes of the current stream: stored pieces of up to 4,096 bytes, or
// the method 2.0 decoder (solid: continuing the previous entry's state).
void DecodeStream(uint8_t method, uint32_t left, bool solid) {
  sfx.crc = 0xFFFFFFFFu;
  if (method == '0') {
    alignas(16) uint8_t piece[4096];
    while (left > 0) {
      int want = static_cast<int>(std::min<uint32_t>(sizeof piece, left));
      if (cipher.cipher_version == CIPHER_BLOCK) want = (want + CIPHER_BLOCK_SIZE - 1) & ~(CIPHER_BLOCK_SIZE - 1);
      int got = ReadPacked(piece, want);
      if (got <= 0) break;
      int produce = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(got), left));
      WriteUnpacked(piece, produce);
      left -= static_cast<uint32_t>(produce);
    }
    return;
  }
  stream.pause_after_flush = false;
  stream.remaining_size = static_cast<int32_t>(left);
  Decompress20(sfx.window, sfx.input, solid);
}

void SfxDecodeEntry(bool test_only) {
  sfx.test_only = test_only;
  sfx.decoding = true;
  DecodeStream(sfx.file.method, sfx.file.unp_size, (sfx.file.head_flags & FILE_SOLID) != 0);
  sfx.decoding = false;
}

size_t SfxDecodeToMemory(uint8_t method, uint32_t packed, uint8_t* text, size_t size) {
  FileHeader saved = sfx.file;
  sfx.file = FileHeader{};  // no volume to go on into
  sfx.file.head_flags = 0;
  sfx.packed_left = packed;
  sfx.sink = text;
  sfx.sink_size = size;
  sfx.sink_len = 0;
  DecodeStream(method, static_cast<uint32_t>(size), false);
  sfx.sink = nullptr;
  sfx.file = saved;
  return sfx.sink_len;
}
