// encode_tokens.cpp - the compressor's back end: frequencies, Huffman tables, the table
// header (WriteCodeTables) and the codes of every token of a block (EncodeTokens), plus
// the packed-output buffer (FinishPackedOutput). A block's tables and token codes are built
// by the parts in codec/encode_block.h, which the parallel back end shares.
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
#include "codec/encode_block.h"
#include "codec/huffman_encode.h"
#include "codec/stream_driver.h"
#include "format/blocks.h"
#include "update/pending_headers.h"

ZOK_PER_THREAD PackedOutputHooks packed_output = {WritePacked, FileBoundary, FirstPendingFlags};
ZOK_PER_THREAD EncoderState encoder{};  // per thread: each pack worker has its own

using namespace encode_block;

namespace {

ZOK_PER_THREAD BlockTables tables{};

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

// Builds the codes of one table of the block (see GiveLoneSymbolAPartner).
// new_table: the table's new-table symbol, kept off the all-zero code in enciphered output.
void BuildTable(BlockTables& t, int at, int n, int new_table, bool enciphered) {
  uint32_t* f = t.freq + at;
  GiveLoneSymbolAPartner(f, n);
  BuildHuffmanCode(n, f, t.len + at, t.code + at);
  if (new_table >= 0 && enciphered) KeepNewTableOffTheZeroCode(t.len + at, t.code + at, n, new_table);
}

ZOK_PER_THREAD SymbolCode symbol_code[MAX_TABLE_SIZE] = {};

// Pre-code symbols of one table header, with their extra bits.
struct PreSymbol {
  uint8_t sym;
  uint8_t extra;
};

// The token codes of a block on the encoder's thread, straight into its output: the
// bits in locals (LocalBits), the file boundaries finishing the packed data there.
struct OutputSink {
  LocalBits bits{encoder};
  const uint8_t* lengths;
  int cur_channel = encoder.cur_channel;
  int channels = encoder.channels;

  [[gnu::always_inline]] void Put(int n, uint32_t value) { bits.Put(n, value); }
  void FileStart(bool first) {
    bits.Store(encoder);
    BlockFileStart(first, lengths);
    bits.Load(encoder);
  }
  void FileEnd() {
    bits.Store(encoder);
    BlockFileEnd();
    bits.Load(encoder);
  }
  [[gnu::always_inline]] void Audio(int ch) { cur_channel = ch + 1 < channels ? ch + 1 : 0; }
};

// Encodes the block that starts at begin (ending as CountBlock finds); returns its end.
uint32_t EncodeBlock(uint8_t* buf, uint32_t begin, uint32_t fill) {
  EncoderState& e = encoder;
  bool starts_file = false;
  uint32_t t = StartBlock(buf, begin, &starts_file);
  const uint32_t end = CountBlock(buf, t, fill, e.audio, cipher.cipher_version == CIPHER_BLOCK, tables);
  if (!starts_file) AnnounceBlock(tables.len);
  MakeSymbolCodes(tables, e.audio, symbol_code);
  OutputSink sink;
  sink.lengths = tables.len;
  EncodeTokenRun(buf, t, end, symbol_code, sink);
  sink.bits.Store(e);
  e.cur_channel = sink.cur_channel;
  EndBlock(tables.len, tables.code, end - begin);
  return end;
}

}  // namespace

namespace encode_block {

void GiveLoneSymbolAPartner(uint32_t* freq, int n) {
  int used = 0, which = 0;
  for (int s = 0; s < n; s++)
    if (freq[s]) {
      used++;
      which = s;
    }
  if (used == 1) freq[which == 0 ? 1 : 0] = 1;
}

uint32_t CountBlock(uint8_t* buf, uint32_t begin, uint32_t fill, bool audio, bool enciphered, BlockTables& tab) {
  std::memset(tab.freq, 0, sizeof(tab.freq));
  uint32_t* f = tab.freq;
  if (!audio) {
    f[MAIN_AT + SYM_NEW_TABLE] = 1;
  } else {
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) f[c * AUDIO_SYMBOLS + AUDIO_NEW_TABLE] = 1;
  }
  uint32_t t = begin;
  for (; t < fill; t += TokenSize(buf[t])) {
    const uint8_t kind = buf[t];
    if (kind == TOKEN_TO_LZ || kind == TOKEN_TO_AUDIO || (kind == TOKEN_FILE_START && audio)) break;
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
      case TOKEN_FILE_START:
      case TOKEN_FILE_END: break;
      default:  // a match coded by an earlier count
        f[MAIN_AT + SYM_LENGTH + kLengthCode.code[buf[t + 1]]]++;
        f[DIST_AT + (kind - TOKEN_MATCH_CODED)]++;
        break;
    }
  }
  if (!audio) {
    BuildTable(tab, MAIN_AT, MAIN_SYMBOLS, SYM_NEW_TABLE, enciphered);
    BuildTable(tab, DIST_AT, DIST_SYMBOLS, -1, enciphered);
    BuildTable(tab, REPEAT_AT, REPEAT_SYMBOLS, -1, enciphered);
  } else {
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++)
      BuildTable(tab, c * AUDIO_SYMBOLS, AUDIO_SYMBOLS, AUDIO_NEW_TABLE, enciphered);
  }
  return t;
}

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

uint32_t StartBlock(const uint8_t* buf, uint32_t begin, bool* starts_file) {
  EncoderState& e = encoder;
  *starts_file = false;
  switch (buf[begin]) {
    case TOKEN_FILE_START:
      e.audio = false;
      e.force_reset = true;
      *starts_file = true;
      return begin;
    case TOKEN_TO_LZ:
      e.audio = false;
      e.force_reset = true;
      return begin + 1;
    case TOKEN_TO_AUDIO:
      e.audio = true;
      e.channels = buf[begin + 1];
      if (e.cur_channel >= e.channels) e.cur_channel = 0;
      e.force_reset = true;
      return begin + 2;
    default: return begin;
  }
}

void AnnounceBlock(const uint8_t* lengths) {
  PutNewTableSymbol();
  WriteCodeTables(lengths, TableSize(encoder.audio, encoder.channels));
}

void BlockFileStart(bool first, const uint8_t* lengths) {
  FinishPackedOutput();
  FileBoundaryHook(BOUNDARY_BEGIN);
  if (first) {
    if (FileStartIsSolid()) PutNewTableSymbol();
    WriteCodeTables(lengths, TableSize(encoder.audio, encoder.channels));
  }
}

void BlockFileEnd() {
  FinishPackedOutput();
  FileBoundaryHook(BOUNDARY_END);
}

void EndBlock(const uint8_t* lengths, const uint16_t* codes, uint32_t fill_used) {
  EncoderState& e = encoder;
  e.prev_fill = fill_used;
  int sym = NewTableAt(e.audio, e.cur_channel);
  e.new_table_length = lengths[sym];
  e.new_table_code = codes[sym];
  e.table_code_saved = true;
  std::memcpy(e.old_lengths, lengths, LengthsKept(e.audio));
  e.force_reset = false;
}

}  // namespace encode_block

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

void PutBitString(const uint8_t* bits, uint64_t from, uint64_t to) {
  LocalBits out(encoder);
  for (; from + 32 <= to; from += 32) {
    uint64_t w;
    std::memcpy(&w, bits + (from >> 3), 8);
    out.Put(32, static_cast<uint32_t>((__builtin_bswap64(w) << (from & 7)) >> 32));
  }
  if (from < to) {
    int n = static_cast<int>(to - from);
    uint64_t w;
    std::memcpy(&w, bits + (from >> 3), 8);
    out.Put(n, static_cast<uint32_t>((__builtin_bswap64(w) << (from & 7)) >> (64 - n)));
  }
  out.Store(encoder);
}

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
