// compress20.h - the method 2.0 compressor's front end: Compress20 reads a file into the
// 64 KB window, finds matches (hash chains, pair table, lazy evaluation) or runs the
// audio predictor, and writes Token records into the token buffer that EncodeTokens
// (codec/encode_tokens.h) turns into the bit stream.
//
// All memory is the caller's (the work-area layout): the window (64 KB), two chain-link
// tables of 32,768 16-bit entries (positions 0..32,767 and 32,768..65,535), the hash
// heads (32,768 entries for hash mask 0xFFFF, 16,384 for 0x7FFF) and the token buffer
// (TOKEN_BUFFER_BYTES). Nothing is allocated here. The front-end state in `compress20`
// carries from file to file of a solid archive.
#pragma once

#include <cstdint>
#include "codec/per_thread.h"

#include "codec/method20_tables.h"

// Token kinds in the token buffer (kind byte first, then its contents).
enum TokenKind : uint8_t {
  TOKEN_LITERAL = 0,     // 2 bytes: the byte
  TOKEN_MATCH = 1,       // 4 bytes: length value, distance - 1 (16-bit little-endian)
  TOKEN_SHORT = 2,       // 2 bytes: distance - 1 (0..255), length 2
  TOKEN_REPEAT = 3,      // 1 byte: the last match again
  TOKEN_OLD_DIST = 4,    // 3 bytes: index 0..3 (0 = most recent), length value
  TOKEN_FILE_START = 5,  // 1 byte
  TOKEN_FILE_END = 6,    // 1 byte
  TOKEN_TO_LZ = 7,       // 1 byte, first in its block
  TOKEN_TO_AUDIO = 8,    // 2 bytes: channel count 1..4, first in its block
  TOKEN_AUDIO = 9,       // 9..12: 2 bytes, the delta symbol for channel 0..3
};
// While counting frequencies the back end rewrites a TOKEN_MATCH kind byte to this plus
// the distance code.
constexpr uint8_t TOKEN_MATCH_CODED = 20;

// Chain limit of compression levels 0..5 (-m0 .. -m5).
constexpr int LevelChainLimit[6] = {0, 5, 15, 35, 250, 1500};

constexpr uint32_t TOKEN_BUFFER_FLUSH_BYTES = 32768;  // the block is encoded at this fill
constexpr uint32_t TOKEN_BUFFER_BYTES = 32784;        // room for the token crossing it and a file end
constexpr uint32_t CHAIN_TABLE_ENTRIES = 32768;       // per chain-link table
constexpr int SWITCH_LIST_ENTRIES = 31;               // plus the terminator

// Reads up to count source bytes into buffer; returns the number read, 0 at the end of
// the file, -1 on failure (the driver's ReadSource).
using ReadSourceFn = int (*)(uint8_t* buffer, int count);
// Encodes the tokens in the token buffer and empties it; 0, or -1 on an output failure
// (EncodeTokens).
using EncodeTokensFn = int (*)();

// One entry of the audio analyser's list: from window position `pos` on, mode 0 (LZ) or
// 1..4 (audio with that many channels). The list ends with pos 0xFFFF.
struct SwitchEntry {
  uint16_t pos;
  uint8_t mode;
};

// Front-end state, kept between the files of a solid archive.
struct Compress20State {
  // Memory of the current call (the caller's).
  uint8_t* window = nullptr;
  uint16_t* chain[2] = {nullptr, nullptr};
  uint16_t* links = nullptr;     // the chain links of all 65,536 positions as one table
  uint16_t* hash_heads = nullptr;
  uint16_t hash_mask = 0xFFFF;
  uint8_t* token_buffer = nullptr;
  uint32_t token_fill = 0;       // bytes in the token buffer
  ReadSourceFn read_source = nullptr;
  EncodeTokensFn encode_tokens = nullptr;

  uint32_t pos = 0;              // current position (16-bit)
  uint32_t fill = 0;             // end of the data read into the window (16-bit)
  uint8_t pair_table[4096];
  uint16_t hash = 0;             // rolling hash of the last inserted position
  uint16_t lazy_hash = 0;
  uint32_t last_dist = 0, last_length = 0;  // the last match
  uint32_t old_dist[4] = {};                // ring of the four last distances
  uint32_t old_dist_index = 0;
  uint32_t best_dist = 0;
  uint32_t max_length = MAX_MATCH_LENGTH;
  int chain_limit = 0;
  int lazy_limit = 0;
  // The node the last search reached along the next position's chain. Nothing reads it;
  // storing it keeps the loads of that walk (codec/match_finder.h, SearchMain).
  uint32_t warmed = 0;

  bool audio = false;            // audio mode on
  bool window_filled = false;    // every window position holds data
  bool first_read = true;        // the next read is the large first one
  bool source_done = false;      // the source returned 0 during this file
  bool solid = false;            // the current file continues a solid stream

  AudioChannelState audio_state[MAX_AUDIO_CHANNELS] = {};
  int channels = 1;
  int cur_channel = 0;
  int16_t channel_delta = 0;

  SwitchEntry switch_list[SWITCH_LIST_ENTRIES + 1];
  int switch_next = 0;           // next entry of switch_list to take
  bool analyser_last_audio = false;
  uint32_t analyser_audio_run = 0;  // consecutive audio chunks
  int multimedia = 0;            // 0 off, 1 detect (-mm), 2 force (-mmf)
};
extern ZOK_PER_THREAD Compress20State compress20;

// Packs one file. hash_mask_high is 0xFF (hash mask 0xFFFF) or 0x7F (0x7FFF). solid:
// continue the state of the previous file. chain_limit: LevelChainLimit[level].
// Multimedia detection follows compress20.multimedia (set by the caller; the driver
// copies setup.multimedia). Returns 0, or -1 as soon as a callback failed.
int Compress20(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high,
               uint16_t* hash_heads, uint8_t hash_mask_high, ReadSourceFn read_source,
               EncodeTokensFn encode_tokens, bool solid, int chain_limit,
               uint8_t* token_buffer);

// At the start of every file: clears the analyser's memory; when not solid also the
// token buffer, the bit accumulator, the packed-output buffer, the previous block's fill
// and the remembered code lengths.
void ResetEncoder(bool solid);

// Solid extension after Decompress20 decoded the old files into the compressor's window:
// takes the decoder's position, code lengths, new-table code and audio state (from `dec`).
void TakeOverDecoderState();
// Then rebuilds the match tables over the window contents before the current position.
void RehashWindow(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high,
                  uint16_t* hash_heads, uint8_t hash_mask_high);
