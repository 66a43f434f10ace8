// parallel_parse.h - Compress20 for one large file with the parse in pieces on helper
// threads, giving exactly the tokens (and so the packed bytes) of Compress20: a file that
// starts a window of its own (an archive that is not solid, or the first file of a solid
// one), or a file that goes on in a solid stream from the state the file before left.
//
// The parse (the sequence of literals, matches (B, D) and one-byte audio steps) is a
// function of the data, the position and the last match's distance (codec/
// compress20_steps.h). So:
//  - a pre-pass thread reads the file, runs the audio analyser over the reads that
//    Compress20 makes, and inserts every position into match tables of its own (cheap:
//    no search); at every piece start it saves the tables (links, heads, pair table,
//    rolling hash);
//  - helper threads parse the pieces from those tables, each guessing 0 for the last
//    distance at its start, and go on a little past the piece's end; they record only
//    the decisions;
//  - a replay thread stitches: piece k's record is the true parse from where it met piece
//    k-1's; the next switch is the first position past piece k+1's start where both
//    records start a token and piece k+1's record decides as the truth would (the same
//    last distance, or its guess not looked at since: codec/piece_records.h). When no such
//    position comes before piece k's record ends, the replay thread parses on from the
//    true position and distance (piece k+1's saved tables plus the positions up to there)
//    until it meets piece k+1's record;
//  - the stitched decisions are replayed through Compress20's own loop, which writes the
//    tokens and makes every read and every block cut in Compress20's order; the caller's
//    thread takes the reads (on_read) and the blocks, in that order: with EncodeTokens as
//    the encoder, the blocks' tables and codes are made on the helper threads and joined
//    on the caller's thread (codec/parallel_encode.h).
// A read error of the pre-pass ends the file with PIECES_READ_FAILED where the replay
// reaches it: no question is asked here; the caller packs the file again on one thread,
// where the read is made (and its question asked) in the order of a run without pieces.
//
// A file of a solid stream starts at the window position where the last one ended, with
// the match tables, the last distances and the audio predictors as they were; its first
// read goes up to the next 2 KB boundary, and the analyser starts afresh. The pre-pass
// and the first piece start from a copy of that state; the pieces after it start at least
// 128 KB into the file, where nothing of the earlier files is left in the window. Once
// the file is packed, the caller's state is what Compress20 leaves: the replay's
// compressor state, the window it read into, and the pre-pass's tables, which hold every
// position of the file inserted as Compress20 inserts it (the bytes past the file's end
// still those of 64 KB before). The pieces never reach into the next file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/compress20.h"

struct PieceSource {
  // Reads up to count bytes at offset; the count, 0 at the end, -1 on failure. Called
  // on the pre-pass thread.
  long (*read_at)(void* context, uint8_t* buffer, size_t count, int64_t offset);
  // The bytes of every read Compress20 makes, in order, on the calling thread (the
  // running check value, the record of reads). false: stop (the job was cancelled).
  bool (*on_read)(void* context, const uint8_t* data, int count);
  // True when the caller gives up (checked while the file's thread waits).
  bool (*cancelled)(void* context);
  void* context;
  uint64_t order;  // pieces of files with a lower order are parsed first
  int threads;     // helper threads (the pool is made once, by the first caller)
};

// The piece size: ZOK_PIECE_SIZE (bytes, rounded to 2 KB, at least 8 KB; for tests),
// else PIECE_BYTES.
constexpr size_t PIECE_BYTES = 256 * 1024;
size_t ParsePieceSize();
// Whether a file of this size is parsed in pieces (at least two pieces).
bool ParseInPieces(int64_t size);

constexpr int PIECES_READ_FAILED = -2;

// Packs one non-solid file like Compress20 (same arguments, the source given by
// `source`); returns 0, -1 when a callback failed, or PIECES_READ_FAILED when a read of
// the pre-pass failed (the reads and blocks handed over until then are those of
// Compress20).
int Compress20Pieces(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
                     uint8_t hash_mask_high, EncodeTokensFn encode_tokens, int chain_limit,
                     uint8_t* token_buffer, const PieceSource& source);

// Packs one file of a solid archive like Compress20 with these arguments on the calling
// thread, whose compressor state (compress20, the window and the tables) the file starts
// from when solid (the stream goes on) and which is left as Compress20 leaves it, ready for
// the next file. The pieces of a file never reach into the next one. Returns 0, -1 as
// Compress20Pieces, or -2 when the memory is not laid out for it (nothing was done).
int Compress20PiecesSolid(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
                          uint8_t hash_mask_high, EncodeTokensFn encode_tokens, bool solid, int chain_limit,
                          uint8_t* token_buffer, const PieceSource& source);
// Stops the threads of Compress20PiecesSolid runs (the program ends while one is at work:
// an error or a break in a callback).
void StopCallerPieceRuns();

// Statistics of the last Compress20Pieces on this thread (for tests and benchmarks).
struct PieceStats {
  uint32_t pieces = 0;
  uint32_t reparsed = 0;       // pieces parsed again from the true state
  uint64_t overlap_bytes = 0;  // bytes parsed twice before the records met
  size_t peak_bytes = 0;       // most memory held by the file's pieces at once
  bool read_failed = false;    // a read of the pre-pass failed
};
PieceStats LastPieceStats();
