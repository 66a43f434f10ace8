// stream_driver.h - the codec drivers and data streams: the per-file stream state, the
// routines that start a coder for one file, and the four callbacks that move data
// between the coders, files, the archive and its volumes, the ciphers, the checksums and
// the progress display.
//
// The calling command sets the stream state for a file, then calls StartDecompression
// (or Decompress20Large) or StartCompression. What the drivers need from other parts
// (next volume, archive output with volume cuts, pending header updates, progress,
// memory layouts) comes through the hooks in the state record; a null hook does nothing
// or falls back to the plain file operation, as stated per hook.
#pragma once

#include <cstddef>
#include "codec/per_thread.h"
#include <cstdint>

// output_mode values.
enum OutputMode : int {
  OUTPUT_WRITE = 0,     // write the decoded data
  OUTPUT_TEST = 1,      // no writing, progress shown
  OUTPUT_QUIET = 2,     // no writing, no progress
};

// What a progress hook is told about.
enum StreamProgress : int {
  PROGRESS_PACKED_READ = 0,     // packed bytes read from the archive
  PROGRESS_UNPACKED = 1,        // decoded bytes produced
  PROGRESS_SOURCE_READ = 2,     // source bytes read by the compressor
  PROGRESS_PACKED_WRITTEN = 3,  // packed bytes written to the archive
};

constexpr uint32_t SOURCE_NO_LIMIT = 0xFFFFFFFFu;

struct HandoverBlock {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
};

struct StreamState {
  // ---- per file, set by the command before a coder starts ----
  // 64-bit: a file of the format may hold up to 4 GB - 1 bytes, past any 32-bit signed count.
  int64_t packed_left = 0;        // packed bytes of the file still in the current volume
  int64_t remaining_size = 0;     // unpacked bytes still to produce (negative when done)
  uint32_t source_left = SOURCE_NO_LIMIT;  // bytes the compressor may still read
  uint32_t source_crc = 0xFFFFFFFFu;       // running CRC of the compressor's input
  uint32_t unpacked_crc = 0xFFFFFFFFu;     // running check of the decoded data (0 for old format)
  bool old_format = false;        // decoded data is checked with CHECKSUM_OLD
  bool crc_suspended = false;     // unpacked_crc is not updated (decoder feeding the compressor)
  int output_mode = OUTPUT_WRITE;
  int archive_handle = -1;        // packed data in (decoding) or out (encoding); -1 none
  int file_handle = -1;           // the extracted file, or the source file being packed
  bool pause_after_flush = false; // a paused Decompress20 resumes (analysis hand-over)
  int unp_ver = 20;               // method of the file being decoded (15 or 20)

  // Memory sources used instead of files (comments, authenticity data).
  const uint8_t* pack_source = nullptr;    // for compression
  uint32_t pack_source_count = 0;
  const uint8_t* unpack_source = nullptr;  // packed bytes for decompression
  uint32_t unpack_source_count = 0;
  // Decoded data kept in memory (comments, authenticity data): when memory_sink is set,
  // WriteUnpacked copies what fits into its memory_sink_room bytes and counts memory_sink_fill.
  uint8_t* memory_sink = nullptr;
  uint32_t memory_sink_room = 0;
  uint32_t memory_sink_fill = 0;
  // The last piece of decoded output (for callers that take it from memory).
  const uint8_t* last_output = nullptr;
  int last_output_count = 0;

  // Analysis hand-over: a paused Decompress20 feeds Compress20.
  bool decoder_feeds = false;
  bool handover_solid = false;    // the old file continues a solid stream
  HandoverBlock handover_blocks[2];
  int handover_count = 0;
  int handover_next = 0;
  uint32_t handover_offset = 0;   // bytes of handover_blocks[handover_next] already served

  // Memory given to the coders (laid out by the work-area code).
  uint8_t* window = nullptr;      // 64 KB
  uint8_t* input = nullptr;       // decoder input buffer (DECODE_INPUT_BYTES)
  uint16_t* chain_low = nullptr;  // compressor: chain links of positions 0..32,767
  uint16_t* chain_high = nullptr; // and 32,768..65,535
  uint16_t* hash_heads = nullptr;
  uint16_t hash_mask = 0xFFFF;    // 0xFFFF or 0x7FFF
  uint8_t* token_buffer = nullptr;

  // Totals of the file (reset by the caller).
  uint32_t packed_read = 0, unpacked_total = 0, source_total = 0, packed_written = 0;

  // ---- hooks ----
  // Reading: packed_left reached 0 in a multi-volume archive. Opens the next volume,
  // sets archive_handle and packed_left; false when there is none. Null: no volumes.
  bool (*next_volume)() = nullptr;
  // Writing: takes enciphered packed bytes for the archive (cutting volumes as needed);
  // returns count or -1. Null: SafeWrite to archive_handle.
  long (*write_archive)(const void* buffer, size_t count) = nullptr;
  // After every source read: the running source_crc and the bytes just read.
  void (*record_source)(uint32_t running_crc, uint32_t count) = nullptr;
  // Progress display; it may stop the command (CheckUserBreak).
  void (*progress)(int kind, uint32_t bytes) = nullptr;
  // Analysis hand-over: selects the memory layout in which the paused decoder runs.
  void (*prepare_handover_layout)() = nullptr;
};
extern ZOK_PER_THREAD StreamState stream;

// Packs one file: ResetEncoder(solid), then Compress20 over ReadSource with EncodeTokens.
// A failing callback ends the program with "Write error" (exit code 5).
void StartCompression(bool solid, int chain_limit);
// Decodes (or resumes) one file into stream.window through stream.input: Decompress20
// for method 2.0, else Decompress15, both through decode_io's callbacks.
void StartDecompression(bool solid, bool is_method_20);

// Reads up to count packed bytes (crossing volumes, deciphered); returns the number
// read (0 at the end) or -1 on a failed read. The buffer must hold count rounded up to 16.
int ReadPacked(uint8_t* buffer, int count);
// Takes count decoded bytes: hand-over, writing per output_mode, check value, progress.
// Returns count. A failed write ends the program with "Write error" (exit code 5).
int WriteUnpacked(const uint8_t* buffer, int count);
// The compressor's input: up to count bytes; 0 at the end, -1 on failure. A source file
// is read ahead, so count bytes come back unless the file ends first, as with SafeRead;
// whoever moves file_handle's position must call RewindSource or ResetStreamFile.
int ReadSource(uint8_t* buffer, int count);
// What ReadSource does with count bytes it read (the read limit, totals, CRC, the record
// of reads, progress), for a source read elsewhere; returns the count within the limit.
int CountSourceRead(const uint8_t* data, int count);
// Starts the source file over from its first byte (seek to 0, read-ahead dropped).
void RewindSource();
// The compressor's output: enciphers in 16-byte blocks when cipher_version is 20 (count
// is raised to a multiple of 16; the buffer must have room for that zero padding), then
// writes. Returns the result of the last write (count, or -1).
int WritePacked(uint8_t* buffer, int count);

// Clears the per-file totals, hand-over pieces and the source read-ahead; keeps hooks
// and memory pointers.
void ResetStreamFile();
