// codec_link.cpp - the update commands' seam to the codec drivers: stream set-up per
// file, the work-area layouts for packing and decoding, flushing, and the hand-over by
// which a paused decoder feeds the compressor while a solid archive is repacked.
#include "update/codec_link.h"

#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/stream_driver.h"
#include "console/progress.h"
#include "format/archive_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/pending_headers.h"
#include "update/solid_pieces.h"

namespace {
// Points the stream at the areas of a work-area layout.
void UseLayout(int use) {
  // The work area is allocated on first use, so a caller needs no set-up of its own before picking
  // a layout.
  if (memory.work_area == nullptr) AllocateMemory();
  PrepareWorkArea(use);
  stream.window = codec_areas.window;
  stream.input = codec_areas.input_buffer;
  // Layout 0 is the packing layout and the only one that sets the match-finder tables and token
  // buffer; after another layout those stream pointers keep their earlier values.
  if (use == 0) {
    stream.chain_low = reinterpret_cast<uint16_t*>(codec_areas.chain_low);
    stream.chain_high = reinterpret_cast<uint16_t*>(codec_areas.chain_high);
    stream.hash_heads = reinterpret_cast<uint16_t*>(codec_areas.hash_heads);
    stream.hash_mask = codec_areas.hash_mask;
    stream.token_buffer = codec_areas.token_buffer;
  }
}

// Wrapped without arguments so that RepackEntry can install it as the stream's
// prepare_handover_layout callback.
void HandoverLayout() { UseLayout(2); }

// Progress of the file being packed (its pending entry counts the bytes read) and of the
// run; both check for a user break.
void CountProgress(int kind, uint32_t bytes) {
  // Only source reads move the display, and the newest pending entry stands for the file being
  // packed. The break check below runs for every kind of progress.
  if (kind == PROGRESS_SOURCE_READ && packing.pending_mode && packing.pending_count > 0) {
    const PendingHeader& p = packing.pending[packing.pending_count - 1];
    ShowPackProgress(static_cast<int32_t>(bytes), static_cast<int32_t>(p.bytes_read),
                     static_cast<int32_t>(p.fixed_header.unp_size));
    ShowTotalProgress();
  }
  CheckUserBreak();
}

// PackMemoryTo clears these hooks, so the entry points that pack or decode archive members set
// them again instead of relying on an earlier call.
void ConnectWriter() {
  stream.write_archive = WriteArchiveData;
  stream.record_source = RecordSourceRead;
  stream.progress = CountProgress;
  packed_output.file_boundary = FileBoundary;
  packed_output.first_pending_flags = FirstPendingFlags;
}
}  // namespace

// Must come before SetPackMemorySource, because it resets pack_source to null.
void SetPackSource(int handle) {
  ResetStreamFile();
  ConnectWriter();
  stream.file_handle = handle;
  stream.pack_source = nullptr;
  stream.decoder_feeds = false;
  stream.source_left = SOURCE_NO_LIMIT;
  stream.source_crc = 0xFFFFFFFFu;
}
// Keeps only the pointer, so the data must stay alive until it is packed. Null data also forces
// the count to 0.
void SetPackMemorySource(const uint8_t* data, uint32_t count) {
  stream.pack_source = data;
  stream.pack_source_count = data != nullptr ? count : 0;
}
void RewindPackSource() { RewindSource(); }
// The raw CRC register, started at 0xFFFFFFFF; it is not complemented here.
uint32_t SourceCrc() { return stream.source_crc; }
void ResetSourceCrc() { stream.source_crc = 0xFFFFFFFFu; }

int PackSource(int solid, int chain_limit) {
  UseLayout(0);
  // In a solid archive the piecewise packer gets the first try; when it returns false, the file is
  // packed in one go below.
  if (packing.archive_solid && PackSolidFileInPieces(solid != 0, chain_limit)) return 0;
  StartCompression(solid != 0, chain_limit);  // ends with "Write error" itself on failure
  return 0;
}

// Packs one memory block as a non-solid stream directly to handle and returns its packed size.
// source_crc receives the raw register, which the caller has to complement.
uint32_t PackMemoryTo(int handle, const uint8_t* data, uint32_t count, int chain_limit, uint32_t* source_crc) {
  ResetStreamFile();
  stream.write_archive = nullptr;  // straight to the handle: no volume cut, no header bookkeeping
  stream.record_source = nullptr;
  stream.progress = nullptr;
  packed_output.file_boundary = nullptr;
  packed_output.first_pending_flags = nullptr;
  stream.archive_handle = handle;
  stream.file_handle = -1;
  stream.decoder_feeds = false;
  stream.pack_source = data;
  stream.pack_source_count = count;
  stream.source_left = SOURCE_NO_LIMIT;
  stream.source_crc = 0xFFFFFFFFu;
  UseLayout(0);
  StartCompression(false, chain_limit);
  if (EncodeTokens() < 0 || FinishPackedOutput() < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  // Read only after both flush steps, since buffered tokens and output would otherwise be missing
  // from the count.
  uint32_t written = stream.packed_written;
  *source_crc = stream.source_crc;
  // Drops the pointer to the caller's buffer, which may be a local array as in AddAuthenticity.
  stream.pack_source = nullptr;
  stream.archive_handle = -1;
  ConnectWriter();
  return written;
}

void FlushPacker() {
  ConnectWriter();
  if (EncodeTokens() < 0 || FinishPackedOutput() < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
}
int EncodeBufferedTokens() { return EncodeTokens(); }
uint32_t PackerBufferedBytes() { return TokenBufferFill(); }
bool PackerLastBlockAudio() { return LastBlockAudio(); }
void ResetPacker(int solid) {
  ConnectWriter();
  ResetEncoder(solid != 0);
}

// Selects the packing layout as a side effect, because the mask is known only once the areas are
// laid out.
uint16_t PackLayoutHashMask() {
  UseLayout(0);
  return stream.hash_mask;
}

// A level outside 0 to 5 falls back to 3: both -1 and 7 give LevelChainLimit[3].
int ChainLimitOf(int level) { return LevelChainLimit[level >= 0 && level <= 5 ? level : 3]; }

long ReadSourceData(void* buffer, size_t count) {
  return ReadSource(static_cast<uint8_t*>(buffer), static_cast<int>(count));
}
long WritePackedData(uint8_t* buffer, size_t count) { return WritePacked(buffer, static_cast<int>(count)); }

int CipherVersion() { return cipher.cipher_version; }
void SetCipherVersion(int version) { cipher.cipher_version = version; }
void RestartCipherKey() { SetPasswordKey(options.password); }

// Takes sizes and method version from arc.file_header, so the entry's header must already be
// loaded there.
static void SetDecoderInput(int handle) {
  ResetStreamFile();
  ConnectWriter();
  stream.archive_handle = handle;
  stream.packed_left = arc.file_header.pack_size;
  stream.remaining_size = arc.file_header.unp_size;
  stream.unp_ver = arc.file_header.unp_ver;
  stream.unpacked_crc = 0xFFFFFFFFu;
  stream.old_format = false;
  stream.crc_suspended = false;
  stream.pack_source = nullptr;
  stream.unpack_source = nullptr;
  stream.next_volume = nullptr;
  stream.pause_after_flush = false;
  // Overrides any version set earlier through SetCipherVersion.
  cipher.cipher_version = 0;
}

// form is the work-area layout to decode in. The result is the finished CRC, the complement of the
// register that SetDecoderInput started at 0xFFFFFFFF.
uint32_t DecodeEntryQuietly(int handle, int solid, bool method20, int output_mode, int form) {
  SetDecoderInput(handle);
  stream.decoder_feeds = false;
  stream.output_mode = output_mode;
  UseLayout(form);
  StartDecompression(solid != 0, method20);
  return ~stream.unpacked_crc;
}

// The compressor drives the work: with decoder_feeds set, its input comes from the decoder instead
// of a file, hence file_handle -1.
int RepackEntry(int handle, int solid_decoder, int solid, int chain_limit) {
  SetDecoderInput(handle);  // the decoder is chosen from the entry's unp_ver
  stream.output_mode = OUTPUT_QUIET;
  stream.decoder_feeds = true;
  stream.handover_solid = solid_decoder != 0;
  stream.prepare_handover_layout = HandoverLayout;
  stream.file_handle = -1;
  stream.source_left = SOURCE_NO_LIMIT;
  stream.source_crc = 0xFFFFFFFFu;
  UseLayout(0);
  StartCompression(solid != 0, chain_limit);
  // Cleared so that the next file packed does not take its input from the decoder.
  stream.decoder_feeds = false;
  stream.pause_after_flush = false;
  return 0;
}

// The layout must be selected first, since RehashWindow works on the stream pointers it sets. The
// last argument is the mask's high byte, so a mask of 0x3FFF would pass 0x3F.
void TakeOverDecodedWindow() {
  UseLayout(0);
  TakeOverDecoderState();
  RehashWindow(stream.window, stream.chain_low, stream.chain_high, stream.hash_heads,
               static_cast<uint8_t>(stream.hash_mask >> 8));
}
