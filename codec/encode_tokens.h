// encode_tokens.h - the method 2.0 compressor's back end: EncodeTokens turns one block of
// the token buffer into code tables and codes, FinishPackedOutput ends a file's packed
// data on a whole byte (padded to 16 bytes for the cipher).
//
// Packed bytes leave through packed_output.write_packed in pieces of PACKED_OUTPUT_BYTES
// (a multiple of 16) and a last, padded piece; the archive writer's hooks are told about
// every file boundary and every block. The state in `encoder` carries from file to file
// of a solid archive.
#pragma once

#include <cstdint>
#include "codec/per_thread.h"

#include "codec/method20_tables.h"

constexpr int PACKED_OUTPUT_BYTES = 8176;
// A new block keeps the previous code lengths only when the previous block filled at
// least this much of the token buffer.
constexpr uint32_t KEEP_LENGTHS_MIN_FILL = 1000;

// Where the back end's output goes. Defaults: WritePacked (codec/stream_driver.h),
// FileBoundary and FirstPendingFlags (update/pending_headers.h).
struct PackedOutputHooks {
  // count bytes at buffer, which has zero padding up to the next multiple of 16; returns
  // the result of the write, -1 on failure.
  int (*write_packed)(uint8_t* buffer, int count);
  void (*file_boundary)(int kind);    // BOUNDARY_* of update/pending_headers.h
  uint16_t (*first_pending_flags)();  // head_flags of the first pending file, or 0
};
extern ZOK_PER_THREAD PackedOutputHooks packed_output;

struct EncoderState {
  uint64_t bit_buffer = 0;       // pending bits in the low bit_count bits
  int bit_count = 0;             // below 32 between calls
  uint8_t out[PACKED_OUTPUT_BYTES + 16];
  int out_count = 0;
  uint8_t old_lengths[MAX_TABLE_SIZE] = {};
  bool audio = false;            // mode of the current (last) block
  int channels = 1;
  int cur_channel = 0;           // the decoder's channel after the last audio token
  bool force_reset = false;
  uint32_t prev_fill = 0;        // token-buffer fill of the previous block
  bool table_code_saved = false; // the next block must be announced
  uint8_t new_table_length = 0;  // the new-table symbol under the tables just used
  uint16_t new_table_code = 0;
  bool failed = false;           // an output write failed
};
extern ZOK_PER_THREAD EncoderState encoder;

// Encodes the tokens in compress20.token_buffer (compress20.token_fill bytes) as one or
// more blocks and empties the buffer. Returns 0, or -1 when an output write failed.
int EncodeTokens();
// Completes the pending bits to whole bytes, pads the buffer with zeros to a multiple of
// 16 and writes it out. Returns 0 or -1.
int FinishPackedOutput();
// Appends the low n bits (n <= 16) of value to the bit stream, most significant first.
void PutBits(int n, uint32_t value);

// Bytes waiting in the token buffer.
uint32_t TokenBufferFill();
// The last file packed ended in audio mode (its tokens are then already encoded, and the
// caller finishes its output even in a solid archive). False before any file.
bool LastBlockAudio();
