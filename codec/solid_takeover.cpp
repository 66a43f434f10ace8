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

  // The code of the new-table symbol under the decoder's current tables.
  uint16_t codes[AUDIO_SYMBOLS];
  uint8_t lengths[MAIN_SYMBOLS];
  if (dec.audio) {
    const uint8_t* table = dec.old_lengths + AUDIO_SYMBOLS * dec.cur_channel;
    for (int i = 0; i < AUDIO_SYMBOLS; i++) lengths[i] = table[i] & 15;
    CanonicalCodes(AUDIO_SYMBOLS, lengths, codes);
    e.new_table_length = lengths[AUDIO_NEW_TABLE];
    e.new_table_code = codes[AUDIO_NEW_TABLE];
  } else {
    uint16_t main_codes[MAIN_SYMBOLS];
    for (int i = 0; i < MAIN_SYMBOLS; i++) lengths[i] = dec.old_lengths[i] & 15;
    CanonicalCodes(MAIN_SYMBOLS, lengths, main_codes);
    e.new_table_length = lengths[SYM_NEW_TABLE];
    e.new_table_code = main_codes[SYM_NEW_TABLE];
  }
  e.table_code_saved = true;
  e.audio = dec.audio;
  e.channels = dec.channels;
  e.cur_channel = dec.cur_channel;

  std::memcpy(s.audio_state, dec.audio_state, sizeof(s.audio_state));
  s.cur_channel = dec.cur_channel;
  s.channel_delta = dec.channel_delta;
  s.channels = dec.channels;
}
