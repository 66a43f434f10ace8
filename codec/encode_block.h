// encode_block.h - one block of the compressor's back end in the parts that the encoder's
// own thread (EncodeTokens, codec/encode_tokens.cpp) and the helpers of the parallel back
// end (codec/parallel_encode.cpp) share: the block's code tables from the frequencies of
// its tokens, and the codes of its tokens into a bit sink.
//
// Neither part touches the encoder state: a block's tables and the bits of its tokens
// depend on its tokens and its mode alone. What does depend on the blocks before it (the
// new-table symbol that announces it, the table header coded against the previous
// lengths, where its bits start in the output) is done in order on the encoder's thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/compress20.h"
#include "codec/method20_tables.h"

namespace encode_block {

// Length value (0..255) -> length code 0..27.
struct LengthCodeTable {
  uint8_t code[256];
  constexpr LengthCodeTable() : code() {
    for (int i = 0; i < 28; i++) {
      int end = i < 27 ? LengthBase[i + 1] : 256;
      for (int v = LengthBase[i]; v < end; v++) code[v] = static_cast<uint8_t>(i);
    }
  }
};
inline constexpr LengthCodeTable kLengthCode;

// distance - 1 -> distance code: below 256 directly, else by (distance - 1) >> 7.
struct DistCodeTable {
  uint8_t low[256];
  uint8_t high[512];
  uint8_t short_code[256];
  constexpr DistCodeTable() : low(), high(), short_code() {
    for (int i = 0; i < DIST_SYMBOLS_64K; i++) {
      uint32_t end = i + 1 < DIST_SYMBOLS_64K ? DistBase[i + 1] : 65536;
      for (uint32_t v = DistBase[i]; v < end; v++) {
        if (v < 256) low[v] = static_cast<uint8_t>(i);
        else if ((v & 127) == 0) high[v >> 7] = static_cast<uint8_t>(i);
      }
    }
    for (int i = 0; i < 8; i++) {
      int end = i < 7 ? ShortDistBase[i + 1] : 256;
      for (int v = ShortDistBase[i]; v < end; v++) short_code[v] = static_cast<uint8_t>(i);
    }
  }
};
inline constexpr DistCodeTable kDistCode;

inline int DistCodeOf(uint32_t d1) { return d1 < 256 ? kDistCode.low[d1] : kDistCode.high[d1 >> 7]; }

// Token sizes by kind byte (kinds 20.. are coded matches).
inline int TokenSize(uint8_t kind) {
  static constexpr uint8_t kSize[13] = {2, 4, 2, 1, 3, 1, 1, 1, 2, 2, 2, 2, 2};
  return kind >= TOKEN_MATCH_CODED ? 4 : kSize[kind];
}

// The code tables of one block, in table position: LZ mode main, distance and
// repeat-length tables; audio mode channel c at AUDIO_SYMBOLS * c.
struct BlockTables {
  uint32_t freq[MAX_TABLE_SIZE];
  uint8_t len[MAX_TABLE_SIZE];
  uint16_t code[MAX_TABLE_SIZE];
};
constexpr int MAIN_AT = 0;
constexpr int DIST_AT = MAIN_SYMBOLS;
constexpr int REPEAT_AT = MAIN_SYMBOLS + DIST_SYMBOLS;

inline int TableSize(bool audio, int channels) { return audio ? AUDIO_SYMBOLS * channels : LZ_TABLE_SIZE; }
// How many lengths a block leaves as the next block's previous lengths.
inline int LengthsKept(bool audio) { return audio ? MAX_TABLE_SIZE : LZ_TABLE_SIZE; }
// The position of the new-table symbol in the tables, in audio mode in the table of the
// channel that follows the block's last audio token.
inline int NewTableAt(bool audio, int channel) {
  return audio ? channel * AUDIO_SYMBOLS + AUDIO_NEW_TABLE : MAIN_AT + SYM_NEW_TABLE;
}

// A code needs two used symbols: when only one of freq[0..n) is used, symbol 0 (or 1,
// when 0 is the used one) joins it with a count of 1.
void GiveLoneSymbolAPartner(uint32_t* freq, int n);

// Counts the frequencies of the tokens from begin in the given mode and builds the
// block's tables into t (enciphered: the new-table symbols kept off the all-zero code);
// returns the block's end: the next mode token, a file start met in audio mode (which
// must begin an LZ block of its own), or fill. Coded matches get their distance code in
// the kind byte; a match coded before is counted the same, so a block can be counted
// again.
uint32_t CountBlock(uint8_t* buf, uint32_t begin, uint32_t fill, bool audio, bool enciphered, BlockTables& t);

// Code (cut to its length) and length of every symbol of a block's tables, side by side
// for the token loop.
struct SymbolCode {
  uint16_t code;
  uint8_t len;
};
inline void MakeSymbolCodes(const BlockTables& t, bool audio, SymbolCode* sc) {
  const int coded = audio ? AUDIO_SYMBOLS * MAX_AUDIO_CHANNELS : LZ_TABLE_SIZE;
  for (int i = 0; i < coded; i++)
    sc[i] = {static_cast<uint16_t>(t.code[i] & ((1u << t.len[i]) - 1)), t.len[i]};
}

// The codes of the tokens [t, end) of a block (counted by CountBlock) into sink:
//   sink.Put(n, value)      n <= 32 bits, value already cut to n bits;
//   sink.FileStart(first)   at TOKEN_FILE_START (first: it is the block's first token);
//   sink.FileEnd()          at TOKEN_FILE_END;
//   sink.Audio(channel)     after an audio token's code.
template <class Sink>
[[gnu::always_inline]] inline void EncodeTokenRun(const uint8_t* buf, uint32_t t, uint32_t end,
                                                  const SymbolCode* sc, Sink& sink) {
  bool first = true;
  while (t < end) {
    uint8_t kind = buf[t];
    if (kind >= TOKEN_MATCH_CODED) {
      int dc = kind - TOKEN_MATCH_CODED;
      uint32_t lv = buf[t + 1];
      int lc = kLengthCode.code[lv];
      uint32_t d1 = buf[t + 2] | (buf[t + 3] << 8);
      const SymbolCode& a = sc[MAIN_AT + SYM_LENGTH + lc];
      int le = LengthExtra[lc];
      sink.Put(a.len + le, (static_cast<uint32_t>(a.code) << le) | (lv & ((1u << le) - 1)));
      const SymbolCode& d = sc[DIST_AT + dc];
      int de = DistExtra[dc];
      sink.Put(d.len + de, (static_cast<uint32_t>(d.code) << de) | (d1 & ((1u << de) - 1)));
      t += 4;
    } else if (kind == TOKEN_LITERAL) {
      const SymbolCode& a = sc[MAIN_AT + buf[t + 1]];
      sink.Put(a.len, a.code);
      t += 2;
    } else {
      switch (kind) {
        case TOKEN_SHORT: {
          uint32_t v = buf[t + 1];
          int c = kDistCode.short_code[v];
          const SymbolCode& a = sc[MAIN_AT + SYM_SHORT + c];
          int x = ShortDistExtra[c];
          sink.Put(a.len + x, (static_cast<uint32_t>(a.code) << x) | (v & ((1u << x) - 1)));
          break;
        }
        case TOKEN_REPEAT: {
          const SymbolCode& a = sc[MAIN_AT + SYM_REPEAT_LAST];
          sink.Put(a.len, a.code);
          break;
        }
        case TOKEN_OLD_DIST: {
          uint32_t v = buf[t + 2];
          int rc = kLengthCode.code[v];
          const SymbolCode& a = sc[MAIN_AT + SYM_OLD_DIST + buf[t + 1]];
          sink.Put(a.len, a.code);
          const SymbolCode& r = sc[REPEAT_AT + rc];
          int x = LengthExtra[rc];
          sink.Put(r.len + x, (static_cast<uint32_t>(r.code) << x) | (v & ((1u << x) - 1)));
          break;
        }
        case TOKEN_FILE_START: sink.FileStart(first); break;
        case TOKEN_FILE_END: sink.FileEnd(); break;
        case TOKEN_AUDIO:
        case TOKEN_AUDIO + 1:
        case TOKEN_AUDIO + 2:
        case TOKEN_AUDIO + 3: {
          int ch = kind - TOKEN_AUDIO;
          const SymbolCode& a = sc[ch * AUDIO_SYMBOLS + buf[t + 1]];
          sink.Put(a.len, a.code);
          sink.Audio(ch);
          break;
        }
        default: break;
      }
      t += TokenSize(kind);
    }
    first = false;
  }
}

// ---- in order, on the encoder's thread (codec/encode_tokens.cpp) ---------------------------
// These read and change the encoder state and write into its output.

// The mode that the block's first token buf[begin] selects (file start and TOKEN_TO_LZ:
// LZ, TOKEN_TO_AUDIO: audio with its channel count, each forgetting the previous lengths;
// any other token keeps the mode). Returns where the block's codes begin (past a mode
// token); *starts_file: the block begins with TOKEN_FILE_START.
uint32_t StartBlock(const uint8_t* buf, uint32_t begin, bool* starts_file);
// The announcement of a block that does not start a file: the new-table symbol of the
// tables before it, then its table header.
void AnnounceBlock(const uint8_t* lengths);
// At a TOKEN_FILE_START: the previous file's packed data finished, the archive writer's
// start hook, and for the block's first token the announcement (the new-table symbol only
// in a solid stream). lengths: the block's code lengths.
void BlockFileStart(bool first, const uint8_t* lengths);
// At a TOKEN_FILE_END: the packed data finished, the archive writer's end hook.
void BlockFileEnd();
// After a block that filled fill_used bytes of the token buffer: its lengths become the
// previous lengths and its new-table symbol (under encoder.cur_channel, which the caller
// has moved past the block's last audio token) is saved.
void EndBlock(const uint8_t* lengths, const uint16_t* codes, uint32_t fill_used);
void FileBoundaryHook(int kind);

}  // namespace encode_block
