// solid_pieces.cpp - a large file of a solid archive packed in pieces: the file is read by
// the parse's pre-pass through its own positioned reads, and every read Compress20 makes
// is counted here in its order (CRC, pending header, progress) as ReadSource counts it.
#include "update/solid_pieces.h"

#include <algorithm>
#include <string>

#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/parallel_parse.h"
#include "codec/stream_driver.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "frame/thread_count.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "update/parallel_pack.h"
#include "update/pending_headers.h"

namespace {
// What one more thread of the parse holds: its window, chain links, hash heads and tokens.
constexpr size_t PIECE_THREAD_BYTES = 65536 + 4 * CHAIN_TABLE_ENTRIES + 65536 + TOKEN_BUFFER_BYTES;

long ReadAt(void* context, uint8_t* buffer, size_t count, int64_t offset) {
  return DosReadAt(*static_cast<int*>(context), buffer, count, offset);
}

bool OnRead(void*, const uint8_t* data, int count) {
  CountSourceRead(data, count);  // a break or Esc ends the program here, as in ReadSource
  return true;
}

bool NeverCancelled(void*) { return false; }
}  // namespace

bool PackSolidFileInPieces(bool solid, int chain_limit) {
  // The work area holds one packer's tables; further threads as far as it would hold theirs.
  int threads = std::min<int>(ThreadCount(), static_cast<int>(memory.work_size / PIECE_THREAD_BYTES));
  int handle = stream.file_handle;
  // A read error on a removable medium asks Abort/Retry/Ignore at the very read where one
  // thread meets it, with the blocks before it written; the stream goes on from the answer.
  // The pre-pass reads ahead of that point, so such files are packed on this thread.
  if (threads <= 1 || chain_limit == 0 || handle <= 4 || stream.decoder_feeds || stream.pack_source != nullptr ||
      stream.source_left != SOURCE_NO_LIMIT || DosFaultsMayAffectReads(handle) || DosHandleOnRemovable(handle))
    return false;
  int64_t size = DosSeek(handle, 0, DOS_SEEK_END);
  if (DosSeek(handle, 0, DOS_SEEK_SET) != 0 || size > 0xFFFFFFFFLL || !ParseInPieces(size)) return false;
  // The name for the statistics, before the file's header is written (at its end).
  std::string name = packing.pending_count > 0 ? packing.pending[packing.pending_count - 1].stored_name : "";
  ResetEncoder(solid);
  compress20.multimedia = setup.multimedia;
  PieceSource source{ReadAt, OnRead, NeverCancelled, &handle, 0, threads};
  int result = Compress20PiecesSolid(stream.window, stream.chain_low, stream.chain_high, stream.hash_heads,
                                     static_cast<uint8_t>(stream.hash_mask >> 8), EncodeTokens, solid, chain_limit,
                                     stream.token_buffer, source);
  if (result == -2) return false;
  NoteFilePieceStats(name.c_str());
  if (result < 0) ErrExit(LastPieceStats().read_failed ? ERR_READ : ERR_WRITE, LastPieceStats().read_failed ? EXIT_FATAL : EXIT_WRITE);
  return true;
}
