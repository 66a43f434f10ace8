// code_tables.cpp - reading the method 2.0 table blocks (ReadCodeTables), the input
// refill and the per-file restart of the bit input, shared by both decoders.
#include <cstring>

#include "codec/decode20_input.h"
#include "codec/per_thread.h"

static constexpr FastSymbolParts MakeFastParts() {
  FastSymbolParts p{};
  for (uint32_t s = 0; s < MAIN_SYMBOLS; s++) {
    if (s < 256) {
      p.main[s] = FAST_LITERAL | s << 8;
    } else if (s >= SYM_LENGTH) {
      uint32_t i = s - SYM_LENGTH, extra = LengthExtra[i];
      p.main[s] = FAST_LENGTH | (LengthBase[i] + 3u) << 16 | extra << 8 | extra;
    } else {
      p.main[s] = s << 16;
    }
  }
  for (uint32_t d = 0; d < DIST_SYMBOLS; d++) {
    uint32_t extra = DistExtra[d];
    p.dist[d] = ((DistBase[d] + 1u) & 0xFFFF) << 16 | extra << 8 | extra;
  }
  return p;
}
constinit const FastSymbolParts fast_parts = MakeFastParts();

void RefillInput() {
  BitInput& in = dec.in;
  int n;
  if (dec.first_read) {
    dec.first_read = false;
    n = decode_io.read_packed(in.buffer, static_cast<int>(DECODE_INPUT_SIZE));
    in.in_addr = 0;
    in.in_bit = 0;
    in.read_top = n > 0 ? static_cast<uint32_t>(n) : 0;
    dec.data_end = in.read_top;
    return;
  }
  // Bits consumed beyond the packed data: the stream is corrupt and its input is used up,
  // so the file ends here instead of decoding stale bytes up to a (possibly lying) size.
  // The buffer still moves, so a table being read stays inside it.
  bool exhausted = in.in_addr * 8 + in.in_bit > dec.data_end * 8;
  if (exhausted) dec.count = -1;
  std::memmove(in.buffer, in.buffer + DECODE_INPUT_SIZE - 32, 32);
  in.in_addr &= 31;
  n = exhausted ? 0 : decode_io.read_packed(in.buffer + 32, static_cast<int>(DECODE_INPUT_SIZE - 32));
  in.read_top = n > 0 ? static_cast<uint32_t>(n) + 32 : in.in_addr;
  uint32_t kept = dec.data_end > DECODE_INPUT_SIZE - 32 ? dec.data_end - (DECODE_INPUT_SIZE - 32) : 0;
  dec.data_end = n > 0 ? static_cast<uint32_t>(n) + 32 : kept;
}

void ResetDecodeState() {
  dec.unp_ptr = dec.wr_ptr = 0;
  std::memset(dec.old_dist, 0, sizeof(dec.old_dist));
  dec.old_dist_index = 0;
  dec.last_length = dec.last_dist = 0;
  std::memset(dec.old_lengths, 0, sizeof(dec.old_lengths));
  dec.audio = false;
  dec.channels = 1;
  dec.cur_channel = 0;
  dec.channel_delta = 0;
  std::memset(dec.audio_state, 0, sizeof(dec.audio_state));
}

void StartDecodeInput() {
  dec.in.in_addr = dec.in.in_bit = 0;
  dec.in.read_top = 0;
  dec.first_read = true;
  RefillInput();
}

void ReadCodeTables() {
  BitInput& in = dec.in;
  if (in.in_addr > TABLE_START_REFILL_AT) RefillInput();
  uint32_t header = in.Peek16();
  dec.audio = (header & 0x8000) != 0;
  if ((header & 0x4000) == 0) std::memset(dec.old_lengths, 0, sizeof(dec.old_lengths));
  in.Skip(2);

  int size = LZ_TABLE_SIZE;
  if (dec.audio) {
    dec.channels = static_cast<int>(in.Get(2)) + 1;
    if (dec.cur_channel >= dec.channels) dec.cur_channel = 0;
    size = AUDIO_SYMBOLS * dec.channels;
  }

  uint8_t pre_lengths[PRECODE_SYMBOLS];
  for (int i = 0; i < PRECODE_SYMBOLS; i++) pre_lengths[i] = static_cast<uint8_t>(in.Get(4));
  static ZOK_PER_THREAD HuffDecodeTable pre_table ZOK_PER_THREAD_ZERO;
  BuildDecodeTable(pre_table, pre_lengths, PRECODE_SYMBOLS);

  // The lengths are read in place: a position's old length is used before it is replaced.
  uint8_t* lengths = dec.old_lengths;
  for (int i = 0; i < size;) {
    if (in.in_addr > TABLE_REFILL_AT) RefillInput();
    uint32_t s = DecodeSymbol(in, pre_table);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + lengths[i]) & 15);
      i++;
    } else if (s == PRE_REPEAT) {
      int n = static_cast<int>(in.Get(2)) + 3;
      uint8_t previous = i > 0 ? lengths[i - 1] : 0;  // a repeat in front has no meaning: zeros
      for (; n > 0 && i < size; n--) lengths[i++] = previous;
    } else {
      int n = s == PRE_ZEROS_SHORT ? static_cast<int>(in.Get(3)) + 3 : static_cast<int>(in.Get(7)) + 11;
      for (; n > 0 && i < size; n--) lengths[i++] = 0;
    }
  }

  if (dec.audio) {
    for (int c = 0; c < dec.channels; c++)
      BuildDecodeTable(dec.audio_table[c], lengths + AUDIO_SYMBOLS * c, AUDIO_SYMBOLS);
  } else {
    BuildDecodeTable(dec.main_table, lengths, MAIN_SYMBOLS, fast_parts.main, dec.fast_main);
    BuildDecodeTable(dec.dist_table, lengths + MAIN_SYMBOLS, DIST_SYMBOLS, fast_parts.dist, dec.fast_dist);
    BuildDecodeTable(dec.repeat_table, lengths + MAIN_SYMBOLS + DIST_SYMBOLS, REPEAT_SYMBOLS);
  }
}

// Runs whenever at least 5 bytes of the file's packed data are still unread. The refill
// sets read_top to in_addr when it reads nothing, which would skip the look-ahead for a
// file whose data ends exactly with a full input buffer (8,192 + k x 8,160 bytes) even
// though the 32 bytes moved to the front may still hold a new-table symbol and tables;
// data_end keeps where the data really ends, so such files (as older writers made them)
// hand their tables on to the next solid file as every other file does.
void DecodeEndLookAhead() {
  BitInput& in = dec.in;
  if (in.in_addr + 5 > dec.data_end) return;
  bool audio = dec.audio;
  uint32_t s = DecodeSymbol(in, audio ? dec.audio_table[dec.cur_channel] : dec.main_table);
  if (s == static_cast<uint32_t>(audio ? AUDIO_NEW_TABLE : SYM_NEW_TABLE)) ReadCodeTables();
}
