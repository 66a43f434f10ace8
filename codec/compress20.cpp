// compress20.cpp - Compress20, the method 2.0 compressor's front end: the reading
// schedule, mode switches from the audio analyser, the LZ step (pair table, chain walk,
// lazy evaluation, token choice), the audio step, and the solid-stream entry points
// ResetEncoder and RehashWindow.
//
// The window is read ahead of the current position: one large first read into an empty
// window, then reads up to the next 2 KB boundary whenever fewer than 297 bytes are left,
// so a match (at most 257 bytes) never reaches unread data. Tokens go into the token
// buffer, which the back end encodes when it is full, at every mode switch and when a
// file ends in audio mode.
#include "codec/compress20.h"

#include <cstring>

#include "codec/compress20_steps.h"
#include "codec/encode_tokens.h"

ZOK_PER_THREAD Compress20State compress20{};  // per thread: each pack worker has its own
// window_flags (codec/method20_tables.h) is defined beside the decoder, whose flushes set it too.

using namespace compress20_steps;

void ResetEncoder(bool solid) {
  compress20.analyser_last_audio = false;
  compress20.analyser_audio_run = 0;
  encoder.failed = false;
  if (solid) return;
  compress20.token_fill = 0;
  encoder.bit_buffer = 0;
  encoder.bit_count = 0;
  encoder.out_count = 0;
  encoder.prev_fill = 0;
  encoder.table_code_saved = false;
  encoder.cur_channel = 0;
  std::memset(encoder.old_lengths, 0, sizeof(encoder.old_lengths));
}

int Compress20(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
               uint8_t hash_mask_high, ReadSourceFn read_source, EncodeTokensFn encode_tokens, bool solid,
               int chain_limit, uint8_t* token_buffer) {
  Compress20State& s = compress20;
  SetMemory(s, window, chain_low, chain_high, hash_heads, hash_mask_high);
  s.read_source = read_source;
  s.encode_tokens = encode_tokens;
  s.token_buffer = token_buffer;

  SearchPolicy policy;
  if (!StartFile(s, solid, chain_limit)) return -1;
  if (ReadWindow(s, policy) < 0) return -1;
  if (RunMainLoop(s, policy) < 0) return -1;
  return FinishFile(s);
}

void RehashWindow(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
                  uint8_t hash_mask_high) {
  Compress20State& s = compress20;
  SetMemory(s, window, chain_low, chain_high, hash_heads, hash_mask_high);
  // The window flags stay: they tell the next file that the window holds the old data.
  ClearMatchState(s);
  const uint32_t cur = s.pos;
  std::memset(s.pair_table, 0xC0, sizeof(s.pair_table));
  for (uint32_t i = 256; i >= 1; i--) {
    uint32_t p = (cur - i) & POS_MASK;
    s.pair_table[PairIndex(s, p)] = static_cast<uint8_t>(p);
  }
  s.hash = 0;
  for (uint32_t i = 0; i < 65534; i++) InsertIntoChain(s, cur + i);
  s.fill = cur;
}
