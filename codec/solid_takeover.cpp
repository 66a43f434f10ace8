// solid_takeover.cpp - TakeOverDecoderState: after Decompress20 has decoded an existing
// solid stream into the compressor's window, the compressor continues that stream from
// the decoder's position, code lengths, tables and audio state.
#include <cstring>

#include "codec/compress20.h"
#include "codec/decompress20.h"
#include "codec/encode_tokens.h"
#include "codec/huffman_encode.h"

void TakeOverDecoderState() {
  Compress20State& s = compress20;
  EncoderState& e = encoder;
  s.pos = dec.wr_ptr & 0xFFFF;
  s.fill = s.pos;
  std::memcpy(e.old_lengths, dec.old_lengths, sizeof(e.old_lengths));

  // The code of the new-table symbol under the decoder's current tables: the current
  // channel's table in audio mode, else the main table.
  static_assert(AUDIO_SYMBOLS <= MAIN_SYMBOLS);
  const int n = dec.audio ? AUDIO_SYMBOLS : MAIN_SYMBOLS;
  const int new_table = dec.audio ? AUDIO_NEW_TABLE : SYM_NEW_TABLE;
  const uint8_t* table = dec.audio ? dec.old_lengths + AUDIO_SYMBOLS * dec.cur_channel : dec.old_lengths;
  uint8_t lengths[MAIN_SYMBOLS];
  uint16_t codes[MAIN_SYMBOLS];
  for (int i = 0; i < n; i++) lengths[i] = table[i] & 15;
  CanonicalCodes(n, lengths, codes);
  e.new_table_length = lengths[new_table];
  e.new_table_code = codes[new_table];
  e.table_code_saved = true;
  e.audio = dec.audio;
  e.channels = dec.channels;
  e.cur_channel = dec.cur_channel;

  std::memcpy(s.audio_state, dec.audio_state, sizeof(s.audio_state));
  s.cur_channel = dec.cur_channel;
  s.channel_delta = dec.channel_delta;
  s.channels = dec.channels;
}
