// encode_tokens.cpp - the compressor's back end: frequencies, Huffman tables, the table
// header (WriteCodeTables) and the codes of every token of a block (EncodeTokens), plus
// the packed-output buffer (FinishPackedOutput).
//
// A block is the token buffer's content, split where a mode change begins a new block.
// Its first token decides how it starts: TOKEN_FILE_START and TOKEN_TO_LZ select LZ mode,
// TOKEN_TO_AUDIO audio mode, each with the remembered code lengths forgotten; any other
// token continues the mode of the previous block. Every block but the first of a
// non-solid file is announced by the new-table symbol of the tables in force before it.
#include "codec/encode_tokens.h"

#include <cstring>

#include "codec/bit_writer.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/huffman_encode.h"
#include "codec/stream_driver.h"
#include "format/blocks.h"
#include "update/pending_headers.h"

ZOK_PER_THREAD PackedOutputHooks packed_output = {WritePacked, FileBoundary, FirstPendingFlags};
ZOK_PER_THREAD EncoderState encoder{};  // per thread: each pack worker has its own

namespace {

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
constexpr LengthCodeTable kLengthCode;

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
constexpr DistCodeTable kDistCode;

inline int DistCodeOf(uint32_t d1) { return d1 < 256 ? kDistCode.low[d1] : kDistCode.high[d1 >> 7]; }

// The code tables of one block.
struct BlockTables {
  uint32_t freq[MAX_TABLE_SIZE];
  uint8_t len[MAX_TABLE_SIZE];
  uint16_t code[MAX_TABLE_SIZE];
};
ZOK_PER_THREAD BlockTables tables{};

// Offsets of the tables inside BlockTables (LZ mode; audio channel c at 257 * c).
constexpr int MAIN_AT = 0;
constexpr int DIST_AT = MAIN_SYMBOLS;
constexpr int REPEAT_AT = MAIN_SYMBOLS + DIST_SYMBOLS;

// Enciphered packed data ends in up to 15 zero bytes of padding, and the reader's
// end-of-file look-ahead decodes one symbol from them when at least 5 bytes are left:
// the symbol with the all-zero code, which is the lowest-numbered symbol of the shortest
// length. Were that the new-table symbol, the reader would take "tables" out of the
// padding, all zero and without a defined meaning, and decode the next solid file with
// them. So in enciphered output the new-table symbol (new_table, in table position) never
// holds that code: it swaps lengths with the lowest-numbered symbol of the next longer
// length, or, when every used symbol has the same length, shares its code space with the
// lowest unused symbol (both one bit longer). The Kraft sum stays full, and the table
// depends on the frequencies alone, as before.
void KeepNewTableOffTheZeroCode(uint8_t* len, uint16_t* code, int n, int new_table) {
  int shortest = 16, first = -1;
  for (int s = 0; s < n; s++)
    if (len[s] != 0 && len[s] < shortest) {
      shortest = len[s];
      first = s;
    }
  if (first != new_table) return;
  int next = 16, other = -1;
  for (int s = 0; s < n; s++)
    if (len[s] > shortest && len[s] < next) {
      next = len[s];
      other = s;
    }
  if (other >= 0) {
    len[other] = static_cast<uint8_t>(shortest);
    len[new_table] = static_cast<uint8_t>(next);
  } else {
    // All used symbols come after the unused ones below new_table (it is the first used).
    int unused = 0;
    while (unused < new_table && len[unused] != 0) unused++;
    if (unused == new_table) return;
    len[new_table] = len[unused] = static_cast<uint8_t>(shortest + 1);
  }
  CanonicalCodes(n, len, code);
}

// A code needs two used symbols: when only one of freq[0..n) is used, symbol 0 (or 1,
// when 0 is the used one) joins it with a count of 1.
void GiveLoneSymbolAPartner(uint32_t* freq, int n) {
  int used = 0, which = 0;
  for (int s = 0; s < n; s++)
    if (freq[s]) {
      used++;
      which = s;
    }
  if (used == 1) freq[which == 0 ? 1 : 0] = 1;
}

// Builds the codes of one table of the block (see GiveLoneSymbolAPartner).
// new_table: the table's new-table symbol, kept off the all-zero code in enciphered output.
void BuildTable(int at, int n, int new_table) {
  uint32_t* f = tables.freq + at;
  GiveLoneSymbolAPartner(f, n);
  BuildHuffmanCode(n, f, tables.len + at, tables.code + at);
  if (new_table >= 0 && cipher.cipher_version == CIPHER_BLOCK)
    KeepNewTableOffTheZeroCode(tables.len + at, tables.code + at, n, new_table);
}

// The bit output of the token loop, held in locals: the same bits and bytes as
// PutBitsInline (codec/bit_writer.h), with encoder's fields loaded once per block and
// stored back before anything else touches them. Up to 32 bits go in at once, so a code
// and its extra bits are one call.
struct LocalBits {
  uint64_t buf;
  int count;
  int out_count;
  uint8_t* out;

  explicit LocalBits(EncoderState& e)
      : buf(e.bit_buffer), count(e.bit_count), out_count(e.out_count), out(e.out) {}
  void Store(EncoderState& e) const {
    e.bit_buffer = buf;
    e.bit_count = count;
    e.out_count = out_count;
  }
  void Load(const EncoderState& e) {
    buf = e.bit_buffer;
    count = e.bit_count;
    out_count = e.out_count;
  }
  // n <= 32 bits of value (already cut to n bits).
  [[gnu::always_inline]] void Put(int n, uint32_t value) {
    buf = (buf << n) | value;
    count += n;
    if (count < 32) return;
    count -= 32;
    uint32_t word = __builtin_bswap32(static_cast<uint32_t>(buf >> count));
    std::memcpy(out + out_count, &word, 4);
    out_count += 4;
    if (out_count >= PACKED_OUTPUT_BYTES) {
      Store(encoder);
      WritePackedBuffer();
      Load(encoder);
    }
  }
};

// Code (cut to its length, as PutBitsInline cuts it) and length of every symbol of the
// block's tables, side by side for the token loop.
struct SymbolCode {
  uint16_t code;
  uint8_t len;
};
ZOK_PER_THREAD SymbolCode symbol_code[MAX_TABLE_SIZE] = {};

// Token sizes by kind byte (kinds 20.. are coded matches).
inline int TokenSize(uint8_t kind) {
  static constexpr uint8_t kSize[13] = {2, 4, 2, 1, 3, 1, 1, 1, 2, 2, 2, 2, 2};
  return kind >= TOKEN_MATCH_CODED ? 4 : kSize[kind];
}

// Pre-code symbols of one table header, with their extra bits.
struct PreSymbol {
  uint8_t sym;
  uint8_t extra;
};

// The table header: mode bits, pre-code lengths, then the code lengths of the block as
// pre-code symbols (differences to old_lengths, repeats and zero runs).
void WriteCodeTables(const uint8_t* lengths, int size) {
  EncoderState& e = encoder;
  PutBitsInline(1, e.audio ? 1 : 0);
  bool keep = e.prev_fill >= KEEP_LENGTHS_MIN_FILL && !e.force_reset;
  PutBitsInline(1, keep ? 1 : 0);
  if (!keep) std::memset(e.old_lengths, 0, sizeof(e.old_lengths));
  if (e.audio) PutBitsInline(2, static_cast<uint32_t>(e.channels - 1));

  static ZOK_PER_THREAD PreSymbol seq[MAX_TABLE_SIZE] = {};
  int nseq = 0;
  uint32_t pre_freq[PRECODE_SYMBOLS] = {};
  for (int i = 0; i < size;) {
    if (i < size - 2 && lengths[i] == 0 && lengths[i + 1] == 0 && lengths[i + 2] == 0) {
      int n = 0;
      while (i + 3 + n < size && lengths[i + 3 + n] == 0 && n < 135) n++;
      if (n <= 7) seq[nseq++] = {PRE_ZEROS_SHORT, static_cast<uint8_t>(n)};
      else seq[nseq++] = {PRE_ZEROS_LONG, static_cast<uint8_t>(n - 8)};
      i += 3 + n;
    } else if (i > 0 && i < size - 2 && lengths[i] == lengths[i - 1] && lengths[i + 1] == lengths[i - 1] &&
               lengths[i + 2] == lengths[i - 1]) {
      int n = 0;
      while (i + 3 + n < size && lengths[i + 3 + n] == lengths[i - 1] && n < 3) n++;
      seq[nseq++] = {PRE_REPEAT, static_cast<uint8_t>(n)};
      i += 3 + n;
    } else {
      seq[nseq++] = {static_cast<uint8_t>((lengths[i] - e.old_lengths[i]) & 15), 0};
      i++;
    }
    pre_freq[seq[nseq - 1].sym]++;
  }

  uint8_t pre_len[PRECODE_SYMBOLS];
  uint16_t pre_code[PRECODE_SYMBOLS];
  GiveLoneSymbolAPartner(pre_freq, PRECODE_SYMBOLS);
  BuildHuffmanCode(PRECODE_SYMBOLS, pre_freq, pre_len, pre_code);
  for (int s = 0; s < PRECODE_SYMBOLS; s++) PutBitsInline(4, pre_len[s]);
  for (int k = 0; k < nseq; k++) {
    int s = seq[k].sym;
    PutBitsInline(pre_len[s], pre_code[s]);
    if (s == PRE_REPEAT) PutBitsInline(2, seq[k].extra);
    else if (s == PRE_ZEROS_SHORT) PutBitsInline(3, seq[k].extra);
    else if (s == PRE_ZEROS_LONG) PutBitsInline(7, seq[k].extra);
  }
}

void PutNewTableSymbol() {
  if (encoder.table_code_saved) PutBitsInline(encoder.new_table_length, encoder.new_table_code);
}

// Counts the frequencies of the block's tokens from begin for the current mode and builds
// the codes; returns the block's end: the next mode token, a file start met in audio mode
// (which must begin an LZ block of its own), or fill. Coded matches get their distance
// code in the kind byte.
uint32_t CountBlock(uint8_t* buf, uint32_t begin, uint32_t fill) {
  EncoderState& e = encoder;
  std::memset(tables.freq, 0, sizeof(tables.freq));
  uint32_t* f = tables.freq;
  if (!e.audio) {
    f[MAIN_AT + SYM_NEW_TABLE] = 1;
  } else {
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) f[c * AUDIO_SYMBOLS + AUDIO_NEW_TABLE] = 1;
  }
  uint32_t t = begin;
  for (; t < fill; t += TokenSize(buf[t])) {
    const uint8_t kind = buf[t];
    if (kind == TOKEN_TO_LZ || kind == TOKEN_TO_AUDIO || (kind == TOKEN_FILE_START && e.audio)) break;
    switch (kind) {
      case TOKEN_LITERAL: f[MAIN_AT + buf[t + 1]]++; break;
      case TOKEN_MATCH: {
        uint32_t d1 = buf[t + 2] | (buf[t + 3] << 8);
        int dc = DistCodeOf(d1);
        buf[t] = static_cast<uint8_t>(TOKEN_MATCH_CODED + dc);
        f[MAIN_AT + SYM_LENGTH + kLengthCode.code[buf[t + 1]]]++;
        f[DIST_AT + dc]++;
        break;
      }
      case TOKEN_SHORT: f[MAIN_AT + SYM_SHORT + kDistCode.short_code[buf[t + 1]]]++; break;
      case TOKEN_REPEAT: f[MAIN_AT + SYM_REPEAT_LAST]++; break;
      case TOKEN_OLD_DIST:
        f[MAIN_AT + SYM_OLD_DIST + buf[t + 1]]++;
        f[REPEAT_AT + kLengthCode.code[buf[t + 2]]]++;
        break;
      case TOKEN_AUDIO:
      case TOKEN_AUDIO + 1:
      case TOKEN_AUDIO + 2:
      case TOKEN_AUDIO + 3: f[(kind - TOKEN_AUDIO) * AUDIO_SYMBOLS + buf[t + 1]]++; break;
      default: break;  // file start and end, already coded matches
    }
  }
  if (!e.audio) {
    BuildTable(MAIN_AT, MAIN_SYMBOLS, SYM_NEW_TABLE);
    BuildTable(DIST_AT, DIST_SYMBOLS, -1);
    BuildTable(REPEAT_AT, REPEAT_SYMBOLS, -1);
  } else {
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) BuildTable(c * AUDIO_SYMBOLS, AUDIO_SYMBOLS, AUDIO_NEW_TABLE);
  }
  return t;
}

inline int TableSize() { return encoder.audio ? AUDIO_SYMBOLS * encoder.channels : LZ_TABLE_SIZE; }

// Does the file that starts this block continue a solid stream (and so expect the
// new-table symbol first)? Only then can a new-table code be saved, because ResetEncoder
// forgets it for every non-solid file; the archive writer's pending header has the last word.
bool FileStartIsSolid() {
  if (!encoder.table_code_saved) return false;
  if (packed_output.first_pending_flags) {
    uint16_t flags = packed_output.first_pending_flags();
    if (flags != 0 && !(flags & FILE_SOLID)) return false;
  }
  return true;
}

void FileBoundaryHook(int kind) {
  if (packed_output.file_boundary) packed_output.file_boundary(kind);
}

// Encodes the block that starts at begin (ending as CountBlock finds); returns its end.
uint32_t EncodeBlock(uint8_t* buf, uint32_t begin, uint32_t fill) {
  EncoderState& e = encoder;
  uint32_t t = begin;
  bool starts_file = false;
  switch (buf[t]) {
    case TOKEN_FILE_START:
      e.audio = false;
      e.force_reset = true;
      starts_file = true;
      break;
    case TOKEN_TO_LZ:
      e.audio = false;
      e.force_reset = true;
      t += 1;
      break;
    case TOKEN_TO_AUDIO:
      e.audio = true;
      e.channels = buf[t + 1];
      if (e.cur_channel >= e.channels) e.cur_channel = 0;
      e.force_reset = true;
      t += 2;
      break;
    default: break;
  }
  const uint32_t end = CountBlock(buf, t, fill);
  const int size = TableSize();
  if (!starts_file) {
    PutNewTableSymbol();
    WriteCodeTables(tables.len, size);
  }

  const int coded = e.audio ? AUDIO_SYMBOLS * MAX_AUDIO_CHANNELS : LZ_TABLE_SIZE;
  for (int i = 0; i < coded; i++)
    symbol_code[i] = {static_cast<uint16_t>(tables.code[i] & ((1u << tables.len[i]) - 1)), tables.len[i]};
  const SymbolCode* sc = symbol_code;
  LocalBits bits(e);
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
      bits.Put(a.len + le, (static_cast<uint32_t>(a.code) << le) | (lv & ((1u << le) - 1)));
      const SymbolCode& d = sc[DIST_AT + dc];
      int de = DistExtra[dc];
      bits.Put(d.len + de, (static_cast<uint32_t>(d.code) << de) | (d1 & ((1u << de) - 1)));
      t += 4;
    } else if (kind == TOKEN_LITERAL) {
      const SymbolCode& a = sc[MAIN_AT + buf[t + 1]];
      bits.Put(a.len, a.code);
      t += 2;
    } else {
      switch (kind) {
        case TOKEN_SHORT: {
          uint32_t v = buf[t + 1];
          int c = kDistCode.short_code[v];
          const SymbolCode& a = sc[MAIN_AT + SYM_SHORT + c];
          int x = ShortDistExtra[c];
          bits.Put(a.len + x, (static_cast<uint32_t>(a.code) << x) | (v & ((1u << x) - 1)));
          break;
        }
        case TOKEN_REPEAT: {
          const SymbolCode& a = sc[MAIN_AT + SYM_REPEAT_LAST];
          bits.Put(a.len, a.code);
          break;
        }
        case TOKEN_OLD_DIST: {
          uint32_t v = buf[t + 2];
          int rc = kLengthCode.code[v];
          const SymbolCode& a = sc[MAIN_AT + SYM_OLD_DIST + buf[t + 1]];
          bits.Put(a.len, a.code);
          const SymbolCode& r = sc[REPEAT_AT + rc];
          int x = LengthExtra[rc];
          bits.Put(r.len + x, (static_cast<uint32_t>(r.code) << x) | (v & ((1u << x) - 1)));
          break;
        }
        case TOKEN_FILE_START:
          bits.Store(e);
          FinishPackedOutput();
          FileBoundaryHook(BOUNDARY_BEGIN);
          if (first) {
            if (FileStartIsSolid()) PutNewTableSymbol();
            WriteCodeTables(tables.len, size);
          }
          bits.Load(e);
          break;
        case TOKEN_FILE_END:
          bits.Store(e);
          FinishPackedOutput();
          FileBoundaryHook(BOUNDARY_END);
          bits.Load(e);
          break;
        case TOKEN_AUDIO:
        case TOKEN_AUDIO + 1:
        case TOKEN_AUDIO + 2:
        case TOKEN_AUDIO + 3: {
          int ch = kind - TOKEN_AUDIO;
          const SymbolCode& a = sc[ch * AUDIO_SYMBOLS + buf[t + 1]];
          bits.Put(a.len, a.code);
          e.cur_channel = ch + 1 < e.channels ? ch + 1 : 0;
          break;
        }
        default: break;
      }
      t += TokenSize(kind);
    }
    first = false;
  }
  bits.Store(e);

  e.prev_fill = end - begin;
  int sym = e.audio ? e.cur_channel * AUDIO_SYMBOLS + AUDIO_NEW_TABLE : MAIN_AT + SYM_NEW_TABLE;
  e.new_table_length = tables.len[sym];
  e.new_table_code = tables.code[sym];
  e.table_code_saved = true;
  std::memcpy(e.old_lengths, tables.len, e.audio ? MAX_TABLE_SIZE : LZ_TABLE_SIZE);
  e.force_reset = false;
  return end;
}

}  // namespace

void WritePackedBuffer() {
  EncoderState& e = encoder;
  int n = e.out_count < PACKED_OUTPUT_BYTES ? e.out_count : PACKED_OUTPUT_BYTES;
  if (n > 0 && packed_output.write_packed) {
    if (packed_output.write_packed(e.out, n) < 0) e.failed = true;
  }
  std::memmove(e.out, e.out + n, e.out_count - n);
  e.out_count -= n;
}

void PutBits(int n, uint32_t value) { PutBitsInline(n, value); }

int FinishPackedOutput() {
  EncoderState& e = encoder;
  // Pending bits completed with zeros to whole bytes.
  int pad = (8 - (e.bit_count & 7)) & 7;
  e.bit_buffer <<= pad;
  e.bit_count += pad;
  while (e.bit_count > 0) {
    e.bit_count -= 8;
    e.out[e.out_count++] = static_cast<uint8_t>(e.bit_buffer >> e.bit_count);
    if (e.out_count >= PACKED_OUTPUT_BYTES) WritePackedBuffer();
  }
  e.bit_buffer = 0;
  int padded = (e.out_count + 15) & ~15;
  std::memset(e.out + e.out_count, 0, padded - e.out_count);
  WritePackedBuffer();
  return e.failed ? -1 : 0;
}

int EncodeTokens() {
  uint8_t* buf = compress20.token_buffer;
  uint32_t fill = compress20.token_fill;
  if (fill == 0 || buf == nullptr) return encoder.failed ? -1 : 0;
  FileBoundaryHook(BOUNDARY_RESET);
  for (uint32_t begin = 0; begin < fill;) begin = EncodeBlock(buf, begin, fill);
  compress20.token_fill = 0;
  FileBoundaryHook(BOUNDARY_CARRY);
  return encoder.failed ? -1 : 0;
}

uint32_t TokenBufferFill() { return compress20.token_fill; }
bool LastBlockAudio() { return compress20.audio; }
