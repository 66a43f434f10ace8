// method20_tables.h - the fixed symbol alphabets, length/distance tables and sizes of the
// method 2.0 bit stream, shared by the compressor and both decoders.
//
// Every value here is part of the stored format: changing one makes existing archives
// unreadable.
#pragma once

#include <cstdint>
#include "codec/per_thread.h"

// ---- Alphabets -------------------------------------------------------------------------
// Main table (LZ mode):
//   0..255   literal byte
//   256      repeat the last match (length and distance)
//   257..260 one of the four last distances (257 = most recent) + a repeat-length symbol
//   261..268 length-2 match with a short distance
//   269      new tables follow
//   270..297 match: length symbol 0..27, then a distance symbol
constexpr int MAIN_SYMBOLS = 298;
constexpr int DIST_SYMBOLS = 48;         // the 64 KB decoder uses codes 0..31 only
constexpr int DIST_SYMBOLS_64K = 32;
constexpr int REPEAT_SYMBOLS = 28;       // lengths of the old-distance matches
constexpr int AUDIO_SYMBOLS = 257;       // 0..255 delta symbol, 256 new tables follow
constexpr int PRECODE_SYMBOLS = 19;      // 0..15 length delta, 16 repeat, 17/18 zero runs

constexpr int SYM_REPEAT_LAST = 256;
constexpr int SYM_OLD_DIST = 257;        // 257..260
constexpr int SYM_SHORT = 261;           // 261..268
constexpr int SYM_NEW_TABLE = 269;
constexpr int SYM_LENGTH = 270;          // 270..297
constexpr int AUDIO_NEW_TABLE = 256;

constexpr int PRE_REPEAT = 16;           // 2 bits n: previous length 3+n times
constexpr int PRE_ZEROS_SHORT = 17;      // 3 bits n: 3+n zeros
constexpr int PRE_ZEROS_LONG = 18;       // 7 bits n: 11+n zeros

// Code lengths of one table block: main, distance and repeat-length tables in LZ mode
// (298 + 48 + 28), or one 257-symbol table per channel in audio mode.
constexpr int LZ_TABLE_SIZE = MAIN_SYMBOLS + DIST_SYMBOLS + REPEAT_SYMBOLS;  // 374
constexpr int MAX_AUDIO_CHANNELS = 4;
constexpr int MAX_TABLE_SIZE = AUDIO_SYMBOLS * MAX_AUDIO_CHANNELS;              // 1028
constexpr int MAX_CODE_LENGTH = 15;

// ---- Window and limits -------------------------------------------------------------------
constexpr uint32_t WINDOW_SIZE = 65536;
constexpr int MAX_MATCH_LENGTH = 258;    // as the compressor emits them
constexpr int MAX_DECODED_MATCH = 260;   // longest a decoder can produce in one step
// A viewer that has seen enough sets remaining_size to this value in the output callback.
constexpr int32_t VIEW_STOP_SIZE = -20000;

// ---- Length and distance codes ---------------------------------------------------------
constexpr uint8_t LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint8_t DistExtra[DIST_SYMBOLS] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                             5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                             11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
// DistBase[0] = 0, DistBase[i+1] = DistBase[i] + 2^DistExtra[i].
constexpr uint32_t DistBase[DIST_SYMBOLS] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};

constexpr uint8_t ShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortDistExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Length corrections: the stored length of a match omits these additions.
constexpr uint32_t DIST_LONGER_1 = 0x2000;   // length + 1 at this distance and beyond
constexpr uint32_t DIST_LONGER_2 = 0x40000;  // + 1 more (large dictionaries only)
constexpr uint32_t OLD_DIST_LONGER = 0x101;  // old-distance matches: + 1 from here

// ---- Audio predictor state ---------------------------------------------------------------
// One per channel; all fields are 16-bit, error sums compared unsigned.
struct AudioChannelState {
  int16_t weight[5];
  int16_t delta[4];
  int16_t last_delta;
  uint16_t error_sum[11];
  uint16_t byte_count;
  uint8_t last_byte;
};

// Flags of the compressor's window that the 64 KB decoder's flushes set when it decodes
// into that window (solid update): used when a flush had bytes to write, wrapped when
// the flushed range ran past the window end.
struct WindowFlags {
  bool window_used = false;
  bool window_wrapped = false;
};
extern ZOK_PER_THREAD WindowFlags window_flags;
