// decompress20.h - the method 2.0 decoders: Decompress20 (64 KB window, can pause after a
// flush and resume) and Decompress20Large (dictionaries up to 1 MB with history slots).
//
// Both read packed bytes through decode_io.read_packed and hand decoded bytes to
// decode_io.write_unpacked (the drivers' ReadPacked and WriteUnpacked unless a caller
// installs others), and count down stream.remaining_size (codec/stream_driver.h), which
// the caller sets to the file's unp_size. The decoder state in `dec` carries from file
// to file of a solid archive.
//
// Corrupt input is decoded without complaint: invalid codes give the first sorted symbol,
// reading past the buffered input yields stale bytes inside the buffer, and the size
// count ends the file. The caller's CRC test reports the damage.
#pragma once

#include <cstdint>
#include "codec/per_thread.h"

#include "codec/bit_reader.h"
#include "codec/huffman_decode.h"
#include "codec/method20_tables.h"

// The packed-data source and decoded-data sink of the decoders.
struct DecodeIo {
  // Fills buffer with up to count packed bytes; returns the number read, 0 or less at the end.
  int (*read_packed)(uint8_t* buffer, int count);
  // Takes count decoded bytes (count may be 0).
  int (*write_unpacked)(const uint8_t* buffer, int count);
};
extern ZOK_PER_THREAD DecodeIo decode_io;

// Decoder state, kept between the files of a solid archive. Distances are 32-bit here;
// Decompress20 keeps them to 16 bits.
struct Decode20State {
  BitInput in;
  bool first_read = true;       // the next refill is the file's first read
  uint32_t data_end = 0;        // end of the packed data in the input buffer
  uint8_t* window = nullptr;    // 64 KB
  uint32_t unp_ptr = 0;         // 16-bit positions
  uint32_t wr_ptr = 0;
  uint32_t old_dist[4] = {};
  uint32_t old_dist_index = 0;
  uint32_t last_length = 0;
  uint32_t last_dist = 0;
  uint8_t old_lengths[MAX_TABLE_SIZE] = {};

  bool audio = false;
  int channels = 1;             // 1..4
  int cur_channel = 0;
  int16_t channel_delta = 0;
  AudioChannelState audio_state[MAX_AUDIO_CHANNELS] = {};

  int64_t count = 0;            // Decompress20's private remaining count (paused file)
  bool large = false;           // the 1 MB decoder has been used in this archive

  HuffDecodeTable main_table, dist_table, repeat_table;
  HuffDecodeTable audio_table[MAX_AUDIO_CHANNELS];
  // 32-bit lookups of main_table and dist_table, built with them (codec/decode20_input.h).
  uint32_t fast_main[1u << HUFF_LOOKUP_BITS] = {};
  uint32_t fast_dist[1u << HUFF_LOOKUP_BITS] = {};
};
extern ZOK_PER_THREAD Decode20State dec;

// Decodes one file into `window` (64 KB, owned by the caller) reading through `input`
// (DECODE_INPUT_BYTES bytes, owned by the caller). solid: continue the state of the
// previous file. Called with stream.pause_after_flush already set, it resumes the paused
// file instead. Returns when the file is done, after a flush when pause_after_flush is
// set, or when the output callback set stream.remaining_size to VIEW_STOP_SIZE; the
// remaining count is then in stream.remaining_size (negative when the file is complete).
void Decompress20(uint8_t* window, uint8_t* input, bool solid);

// Decodes one file with a dictionary of up to 1 MB, using `work` (work_bytes bytes from
// the work area, owned by the caller) for its input buffer, window and conventional
// history blocks; further history goes to expanded memory, then to a swap file. Counts
// stream.remaining_size down directly. When the work memory has no room for one history
// block it shows "Not enough memory to extract" and ends with exit code 8.
void Decompress20Large(uint8_t* work, uint32_t work_bytes, bool solid);

// End of an archive (and exit, and the critical-error path): deletes the history swap
// file unless keep_swap_file, frees the history's expanded-memory blocks and forgets the
// work-memory layout of Decompress20Large.
void ReleaseHistory(bool keep_swap_file);

// Reads a table block at the current input position (refilling as needed) into dec.
void ReadCodeTables();

// Bytes before a history block that Decompress20Large leaves unused in the work memory
// (the shell's view command uses 0).
extern uint32_t large_reserve_bytes;
