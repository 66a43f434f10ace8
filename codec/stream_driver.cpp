// stream_driver.cpp - the data stream callbacks between the coders and the archive:
// ReadPacked, WriteUnpacked, ReadSource, WritePacked, and StartDecompression.
#include "codec/stream_driver.h"

#include <algorithm>
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/decompress15.h"
#include "codec/decompress20.h"
#include "codec/source_ahead.h"
#include "files/safe_io.h"
#include "platform/platform.h"

// The callbacks below share this record: each one advances the pointers, counts and checksums it
// uses, so the next call goes on where the last one stopped. The caller fills it in before a coder
// starts.
ZOK_PER_THREAD StreamState stream{};  // per thread: decode workers have their own

namespace {
struct SourceAhead {
  int handle = -1;  // the file the buffered bytes belong to
  SourceAheadCursor cursor;
  uint8_t data[SOURCE_AHEAD_BYTES];
};
SourceAhead ahead;

void DropSourceAhead() {
  ahead.handle = -1;
  ahead.cursor = {};
}

// Reads like SafeRead (count bytes unless the file ends first) through the read-ahead.
long ReadSourceFile(int handle, uint8_t* buffer, size_t count) {
  // The buffered bytes are matched to a file by handle number alone. A new file that gets the same
  // number, or a seek on the old one, goes unnoticed here, which is why ResetStreamFile and
  // RewindSource drop the buffer themselves.
  if (ahead.handle != handle) {
    DropSourceAhead();
    ahead.handle = handle;
  }
  return ReadThroughAhead(ahead.cursor, ahead.data, buffer, count,
                          [handle](uint8_t* into, size_t n) { return SafeRead(handle, into, n); });
}
}  // namespace

static inline void Progress(int kind, uint32_t bytes) {
  if (stream.progress != nullptr) stream.progress(kind, bytes);
}

void ResetStreamFile() {
  // Only totals and positions are cleared. The checksums, size limits and output mode keep their
  // values, so the command must set those for each file.
  stream.packed_read = stream.unpacked_total = stream.source_total = stream.packed_written = 0;
  stream.handover_count = stream.handover_next = 0;
  stream.handover_offset = 0;
  stream.last_output = nullptr;
  stream.last_output_count = 0;
  DropSourceAhead();
}

void RewindSource() {
  // After a first request of 10 KB the file itself may already stand at 64 KB. Seeking alone would
  // leave the buffered rest to be served before the first byte.
  DropSourceAhead();
  SafeSeek(stream.file_handle, 0, DOS_SEEK_SET);
}

void StartDecompression(bool solid, bool is_method_20) {
  if (is_method_20)
    Decompress20(stream.window, stream.input, solid);
  else
    Decompress15Stream(stream.window, stream.input, solid);
}

int ReadPacked(uint8_t* buffer, int count) {
  int total = 0;
  while (count > 0) {
    if (stream.packed_left <= 0) {
      // The file continues in the next volume when the reader's hook opens one.
      if (stream.next_volume == nullptr || !stream.next_volume()) break;
      // Testing packed_left again lets a volume that holds no bytes of this file lead straight on
      // to the next one.
      continue;
    }
    // The minimum is taken in 64 bits because packed_left may exceed an int; the result never
    // exceeds count, so the cast loses nothing.
    int n = static_cast<int>(std::min<int64_t>(count, stream.packed_left));
    long got;
    if (stream.unpack_source != nullptr) {
      got = std::min<long>(n, stream.unpack_source_count);
      std::memcpy(buffer + total, stream.unpack_source, static_cast<size_t>(got));
      stream.unpack_source += got;
      stream.unpack_source_count -= static_cast<uint32_t>(got);
    } else if (stream.archive_handle == -1) {
      got = 0;
    } else {
      got = SafeRead(stream.archive_handle, buffer + total, static_cast<size_t>(n));
    }
    if (got < 0) return -1;
    if (got == 0) break;  // the archive ends early: the decoder stops by its size count
    stream.packed_left -= got;
    stream.packed_read += static_cast<uint32_t>(got);
    count -= static_cast<int>(got);
    total += static_cast<int>(got);
    Progress(PROGRESS_PACKED_READ, static_cast<uint32_t>(got));
  }

  // Deciphering waits until all pieces are joined, since a cipher block may be split between
  // volumes, say 10 bytes in one and 6 in the next.
  int version = cipher.cipher_version;
  if (version >= CIPHER_BLOCK) {
    // A partial last block is deciphered whole: with 16-byte blocks, a total of 20 touches bytes 0
    // to 31 of the buffer.
    for (int off = 0; off < total; off += CIPHER_BLOCK_SIZE) DecipherBlock(buffer + off);
  } else if (version == CIPHER_STREAM15) {
    OldCipher(buffer, static_cast<size_t>(total), OLD_CIPHER_15);
  } else if (version != 0) {
    OldCipher(buffer, static_cast<size_t>(total), OLD_CIPHER_13);
  }
  return total;
}

int WriteUnpacked(const uint8_t* buffer, int count) {
  // Only the pointer is kept, so the piece is valid just as long as the decoder leaves that memory
  // alone.
  stream.last_output = buffer;
  stream.last_output_count = count;
  if (stream.decoder_feeds) {
    if (stream.handover_count < 2) stream.handover_blocks[stream.handover_count++] = {buffer, static_cast<uint32_t>(count)};
    // The handed-over pieces are not copied either; the decoder has to pause before it overwrites
    // them.
    stream.pause_after_flush = true;
  }
  if (stream.output_mode == OUTPUT_WRITE && count > 0) SafeWrite(stream.file_handle, buffer, static_cast<size_t>(count));
  if (stream.memory_sink != nullptr && count > 0) {
    // Output beyond the room left is not stored, but the total and the checksum below still count
    // all of it.
    uint32_t room = stream.memory_sink_room - stream.memory_sink_fill;
    uint32_t n = std::min<uint32_t>(room, static_cast<uint32_t>(count));
    std::memcpy(stream.memory_sink + stream.memory_sink_fill, buffer, n);
    stream.memory_sink_fill += n;
  }
  stream.unpacked_total += static_cast<uint32_t>(count);
  if (!stream.crc_suspended)
    stream.unpacked_crc = Checksum(stream.unpacked_crc, buffer, static_cast<size_t>(count),
                                   stream.old_format ? CHECKSUM_OLD : CHECKSUM_CRC32);
  if (stream.output_mode != OUTPUT_QUIET) Progress(PROGRESS_UNPACKED, static_cast<uint32_t>(count));
  return count;
}

// Serves the compressor from the paused decoder's output pieces, resuming the decoder
// whenever they are used up. Returns the bytes served, 0 when the old file is complete.
static int ReadFromDecoder(uint8_t* buffer, int count) {
  for (;;) {
    int total = 0;
    // With pieces of 300 and 100 bytes and a count of 350, the first call takes 300 and 50, and
    // the next returns the remaining 50 without resuming the decoder.
    while (total < count && stream.handover_next < stream.handover_count) {
      HandoverBlock& piece = stream.handover_blocks[stream.handover_next];
      uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count - total), piece.count - stream.handover_offset);
      std::memcpy(buffer + total, piece.data + stream.handover_offset, n);
      total += static_cast<int>(n);
      stream.handover_offset += n;
      if (stream.handover_offset == piece.count) {
        stream.handover_next++;
        stream.handover_offset = 0;
      }
    }
    if (total > 0) return total;
    // Tested only once the pieces are used up, so the decoder's last output is served before the
    // end is reported.
    if (stream.remaining_size < 0) return 0;
    // WriteUnpacked appends at handover_count, so the list must be empty before the decoder
    // resumes.
    stream.handover_count = stream.handover_next = 0;
    stream.handover_offset = 0;
    stream.crc_suspended = true;
    if (stream.prepare_handover_layout != nullptr) stream.prepare_handover_layout();
    StartDecompression(stream.handover_solid, stream.unp_ver > 15);
    if (stream.handover_count == 0) return -1;  // the decoder produced nothing: give up
  }
}

int ReadSource(uint8_t* buffer, int count) {
  long got;
  if (stream.decoder_feeds) {
    got = ReadFromDecoder(buffer, count);
  } else if (stream.pack_source != nullptr) {
    got = std::min<long>(count, stream.pack_source_count);
    std::memcpy(buffer, stream.pack_source, static_cast<size_t>(got));
    stream.pack_source += got;
    stream.pack_source_count -= static_cast<uint32_t>(got);
  } else {
    got = ReadSourceFile(stream.file_handle, buffer, static_cast<size_t>(count));
  }
  if (got < 0) return -1;
  return CountSourceRead(buffer, static_cast<int>(got));
}

int CountSourceRead(const uint8_t* data, int count) {
  // With 100 bytes left, a read of 4096 counts as 100 and later ones as 0, which the compressor
  // takes as the end. Bytes past the limit stay out of the CRC.
  if (stream.source_left != SOURCE_NO_LIMIT) {
    count = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(count), stream.source_left));
    stream.source_left -= static_cast<uint32_t>(count);
  }
  stream.source_total += static_cast<uint32_t>(count);
  stream.source_crc = Checksum(stream.source_crc, data, static_cast<size_t>(count), CHECKSUM_CRC32);
  if (stream.record_source != nullptr) stream.record_source(stream.source_crc, static_cast<uint32_t>(count));
  Progress(PROGRESS_SOURCE_READ, static_cast<uint32_t>(count));
  return count;
}

int WritePacked(uint8_t* buffer, int count) {
  if (cipher.cipher_version == CIPHER_BLOCK && count > 0) {
    // Rounds up to whole blocks, which needs a power-of-two block size: 20 becomes 32, with 12
    // zero bytes added. Enciphering happens in place, so the caller's buffer no longer holds the
    // plain data.
    int padded = (count + CIPHER_BLOCK_SIZE - 1) & ~(CIPHER_BLOCK_SIZE - 1);
    std::memset(buffer + count, 0, static_cast<size_t>(padded - count));
    for (int off = 0; off < padded; off += CIPHER_BLOCK_SIZE) EncipherBlock(buffer + off);
    count = padded;
  }
  long result;
  if (stream.write_archive != nullptr)
    result = stream.write_archive(buffer, static_cast<size_t>(count));
  else
    result = SafeWrite(stream.archive_handle, buffer, static_cast<size_t>(count));
  if (result >= 0) {
    // Counts the padded size, which is what the archive really receives.
    stream.packed_written += static_cast<uint32_t>(count);
    Progress(PROGRESS_PACKED_WRITTEN, static_cast<uint32_t>(count));
  }
  return static_cast<int>(result);
}
