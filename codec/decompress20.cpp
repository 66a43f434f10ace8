// decompress20.cpp - the method 2.0 decoder over one 64 KB window: LZ matches with
// Huffman-coded literals, lengths and distances, and the audio predictor mode.
//
// Output leaves the window whenever the decoding position comes within 270 bytes behind
// the write position (so no step can overrun unwritten bytes) and at the end of the file.
// After such a flush the decoder can pause (analysis hand-over, viewer) and later resume.
// The hot loop keeps its position, count and bit input in locals and writes them back to
// `dec` around every call that needs them (refill, table read, flush).
#include "codec/decompress20.h"

#include <algorithm>
#include <cstring>

#include "codec/audio_decode.h"
#include "codec/decode20_input.h"
#include "codec/hot_bits.h"
#include "codec/stream_driver.h"
#include "codec/window_copy.h"

ZOK_PER_THREAD DecodeIo decode_io = {ReadPacked, WriteUnpacked};  // per thread: decode workers have their own
ZOK_PER_THREAD Decode20State dec ZOK_PER_THREAD_ZERO;
ZOK_PER_THREAD WindowFlags window_flags ZOK_PER_THREAD_ZERO;

constexpr uint32_t FLUSH_DISTANCE = 270;

static void FlushWindow() {
  uint8_t* window = dec.window;
  uint32_t unp = dec.unp_ptr, wr = dec.wr_ptr;
  if (unp < wr) {
    decode_io.write_unpacked(window + wr, static_cast<int>(WINDOW_SIZE - wr));
    decode_io.write_unpacked(window, static_cast<int>(unp));
    window_flags.window_wrapped = true;
  } else {
    decode_io.write_unpacked(window + wr, static_cast<int>(unp - wr));
  }
  if (unp != wr) window_flags.window_used = true;
  dec.wr_ptr = unp;
}

enum LoopEnd { LOOP_DONE, LOOP_PAUSE, LOOP_SWITCH };

// The main loop for one mode, from and back to the state in `dec`: LZ (CHANNELS 0) or
// audio with CHANNELS channels. Ends when the count runs out or the packed data is used
// up (LOOP_DONE), after a flush that must pause (LOOP_PAUSE), or after a table block
// that switched the mode or the channel count (LOOP_SWITCH). One instance per mode keeps
// each loop's state in registers.
template <int CHANNELS>
static LoopEnd DecodeLoop(uint8_t* const window, uint8_t* const buf) {
  constexpr bool AUDIO = CHANNELS != 0;
  // Hot loop state in locals. The input is read through a 64-bit bit buffer (next bit at
  // bit 63; codec/hot_bits.h) refilled without branches from the 8 KB buffer; bits past
  // the valid count are already the stream's next bits, so a refill that loads them again
  // changes nothing, and the top bits stay valid however many were consumed. The stream
  // position (in_addr, in_bit) is derived from the buffer pointer and the valid count
  // whenever it is needed, and the bit buffer is rebuilt from it after every refill of
  // the 8 KB buffer and every table block. A refill reads at most 15 bytes beyond
  // in_addr, inside the buffer and its padding; after one at least 56 bits are valid,
  // enough for a whole step (at most 51 bits).
  // The match history and the audio state live in locals too (window stores could alias
  // `dec`) and go back to `dec` before every call that may look at them.
  const uint8_t* in_next = nullptr;
  uint64_t bitbuf = 0;
  uint32_t bitsleft = 0;
  uint32_t unp = dec.unp_ptr, wr = dec.wr_ptr;
  int64_t count = dec.count;
  bool audio = dec.audio;
  uint32_t old_dist[4];
  std::memcpy(old_dist, dec.old_dist, sizeof(old_dist));
  uint32_t old_dist_index = dec.old_dist_index;
  uint32_t last_length = dec.last_length, last_dist = dec.last_dist;
  AudioLane lanes[CHANNELS > 0 ? CHANNELS : 1];
  if constexpr (AUDIO)
    for (int c = 0; c < CHANNELS; c++) lanes[c] = ToAudioLane(dec.audio_state[c]);
  // One channel: the channel is always 0 (a table block keeps it below the count).
  int cur_channel = CHANNELS == 1 ? 0 : dec.cur_channel;
  int32_t channel_delta = dec.channel_delta;
  const uint16_t* audio_lookup[CHANNELS > 0 ? CHANNELS : 1];
  for (int c = 0; c < CHANNELS; c++) audio_lookup[c] = dec.audio_table[c].lookup;
  const HuffDecodeTable* const main_table = &dec.main_table;
  const HuffDecodeTable* const dist_table = &dec.dist_table;
  const HuffDecodeTable* const repeat_table = &dec.repeat_table;
#define START_BITS() START_BITS_AT(dec.in.in_addr, dec.in.in_bit)
#define SAVE_STATE()                                                   \
  do {                                                                 \
    uint32_t p_ = BIT_POS();                                           \
    dec.in.in_addr = p_ >> 3;                                          \
    dec.in.in_bit = p_ & 7;                                            \
    dec.unp_ptr = unp;                                                 \
    dec.count = count;                                                 \
  } while (0)
#define LOAD_STATE()                                                   \
  do {                                                                 \
    START_BITS();                                                      \
    unp = dec.unp_ptr;                                                 \
    count = dec.count;                                                 \
    audio = dec.audio;                                                 \
  } while (0)
#define SAVE_HISTORY()                                                 \
  do {                                                                 \
    std::memcpy(dec.old_dist, old_dist, sizeof(old_dist));             \
    dec.old_dist_index = old_dist_index;                               \
    dec.last_length = last_length;                                     \
    dec.last_dist = last_dist;                                         \
    if constexpr (AUDIO) {                                             \
      for (int c_ = 0; c_ < CHANNELS; c_++)                            \
        FromAudioLane(lanes[c_], dec.audio_state[c_]);                 \
      dec.cur_channel = cur_channel;                                   \
      dec.channel_delta = static_cast<int16_t>(channel_delta);         \
    }                                                                  \
  } while (0)
#define LOAD_AUDIO() (cur_channel = CHANNELS == 1 ? 0 : dec.cur_channel)
// Reads the tables announced in the stream; leaves the loop when they switch the mode.
#define READ_NEW_TABLES()                                              \
  do {                                                                 \
    SAVE_STATE();                                                      \
    SAVE_HISTORY();                                                    \
    ReadCodeTables();                                                  \
    LOAD_STATE();                                                      \
    LOAD_AUDIO();                                                      \
    if (audio != AUDIO || (AUDIO && dec.channels != CHANNELS))         \
      return LOOP_SWITCH;                                              \
  } while (0)
#define TAKE_BITS(n) (v = static_cast<uint32_t>((bitbuf >> 32) >> (32 - (n))), CONSUME(n), v)
#define DECODE(table, entry)                                           \
  do {                                                                 \
    entry = (table).lookup[bitbuf >> (64 - HUFF_LOOKUP_BITS)];         \
    if (__builtin_expect(entry == 0, 0))                               \
      entry = HuffSearch(table, static_cast<uint32_t>(bitbuf >> 48));  \
  } while (0)
// The extra bits behind a code: the low (entry >> 8) & 31 bits of the entry's
// (entry & 31) bits at the top of `saved`.
#define EXTRA_BITS(saved, entry)                                       \
  (static_cast<uint32_t>((saved) >> (64 - ((entry) & 31))) & ((1u << (((entry) >> 8) & 31)) - 1))

  // The steps run without further checks while the input position stays at or below
  // in_stop and the count at or above count_stop: then no refill is due, the packed
  // data is not used up, no flush is due and the file is not done. Otherwise the
  // exact checks run, as the loop makes them before every step.
  uint32_t limit_bits = 0;
  const uint8_t* in_stop = buf;
  int64_t count_stop = 0;
#define SET_BOUNDS()                                                   \
  do {                                                                 \
    limit_bits = std::min(MAIN_REFILL_AT * 8 + 7, dec.data_end * 8);   \
    in_stop = buf + (limit_bits >> 3);                                 \
    int32_t room_ = static_cast<int32_t>(((wr - unp - 1) & 0xFFFF)) -  \
                    static_cast<int32_t>(FLUSH_DISTANCE - 1);          \
    count_stop = std::max<int64_t>(0, count - std::max(room_, 0));     \
  } while (0)

  START_BITS();
  SET_BOUNDS();
  // LZ mode looks up the next main entry as soon as the bits of a step are consumed,
  // before its bytes are stored: the top bits of the bit buffer are valid then and a
  // refill does not change them.
#define NEXT_MAIN() (next_main = fast_main[bitbuf >> (64 - HUFF_LOOKUP_BITS)])
  const uint32_t* const fast_main = dec.fast_main;
  const uint32_t* const fast_dist = dec.fast_dist;
  uint32_t next_main = 0;
  if constexpr (!AUDIO) NEXT_MAIN();
  for (;;) {
    if (__builtin_expect(count < count_stop || in_next > in_stop, 0)) {
      if (count < 0) break;
      if (BIT_POS() > dec.data_end * 8) {  // corrupt: past the end of the packed data
        count = -1;
        break;
      }
      if ((BIT_POS() >> 3) > MAIN_REFILL_AT) {
        SAVE_STATE();
        RefillInput();
        LOAD_STATE();
        if (count < 0) break;
      }
      if (((wr - unp - 1) & 0xFFFF) < FLUSH_DISTANCE - 1) {
        SAVE_STATE();
        SAVE_HISTORY();
        FlushWindow();
        wr = dec.wr_ptr;
        if (stream.pause_after_flush || stream.remaining_size == VIEW_STOP_SIZE) return LOOP_PAUSE;
      }
      SET_BOUNDS();
      if constexpr (!AUDIO) NEXT_MAIN();
    }
    // An audio step takes at most 15 bits: its refill can wait until fewer are left.
    if (!AUDIO || bitsleft < 16) REFILL_BITS();
    uint32_t v, entry;

    if constexpr (AUDIO) {
      // Two channels (the common case) name their lanes and tables: the channel
      // alternates, which predicts perfectly, and the lanes can stay in registers.
      const uint16_t* lookup = CHANNELS == 2 ? (cur_channel != 0 ? audio_lookup[1] : audio_lookup[0])
                                             : audio_lookup[cur_channel];
      entry = lookup[bitbuf >> (64 - HUFF_LOOKUP_BITS)];
      if (__builtin_expect(entry == 0, 0))
        entry = HuffSearch(dec.audio_table[cur_channel], static_cast<uint32_t>(bitbuf >> 48));
      CONSUME(entry >> HUFF_LENGTH_SHIFT);
      uint32_t s = entry & HUFF_SYMBOL_MASK;
      if (s == AUDIO_NEW_TABLE) {
        READ_NEW_TABLES();
        SET_BOUNDS();
        continue;
      }
      if constexpr (CHANNELS == 2) {
        if (cur_channel == 0) {
          window[unp] = DecodeAudioLane(lanes[0], channel_delta, s);
          cur_channel = 1;
        } else {
          window[unp] = DecodeAudioLane(lanes[1], channel_delta, s);
          cur_channel = 0;
        }
      } else {
        window[unp] = DecodeAudioLane(lanes[cur_channel], channel_delta, s);
        if (++cur_channel >= CHANNELS) cur_channel = 0;
      }
      unp = (unp + 1) & 0xFFFF;
      count--;
      continue;
    } else {
      entry = next_main;
      if (__builtin_expect(entry == 0, 0))
        entry = FastMainEntry(HuffSearch(*main_table, static_cast<uint32_t>(bitbuf >> 48)));
      if (entry & FAST_LITERAL) {
        CONSUME(entry & 31);
        NEXT_MAIN();
        window[unp] = static_cast<uint8_t>(entry >> 8);
        unp = (unp + 1) & 0xFFFF;
        count--;
        continue;
      }
      uint32_t len, dist;
      if (entry & FAST_LENGTH) {
        uint64_t saved = bitbuf;
        CONSUME(entry & 31);
        len = ((entry >> 16) & 0xFFF) + EXTRA_BITS(saved, entry);
        uint32_t d = fast_dist[bitbuf >> (64 - HUFF_LOOKUP_BITS)];
        if (__builtin_expect(d == 0, 0))
          d = FastDistEntry(HuffSearch(*dist_table, static_cast<uint32_t>(bitbuf >> 48)));
        saved = bitbuf;
        CONSUME(d & 31);
        dist = ((d >> 16) + EXTRA_BITS(saved, d)) & 0xFFFF;
        len += ((dist - DIST_LONGER_1) >> 31) ^ 1;  // + 1 from DIST_LONGER_1 on, without a branch
      } else if (uint32_t s = entry >> 16; s == SYM_NEW_TABLE) {
        CONSUME(entry & 31);
        READ_NEW_TABLES();
        SET_BOUNDS();
        NEXT_MAIN();
        continue;
      } else if (s == SYM_REPEAT_LAST) {
        CONSUME(entry & 31);
        len = last_length;
        dist = last_dist;
      } else if (s < SYM_SHORT) {
        CONSUME(entry & 31);
        dist = old_dist[(old_dist_index - (s - 256)) & 3];
        uint32_t r;
        DECODE(*repeat_table, r);
        CONSUME(r >> HUFF_LENGTH_SHIFT);
        r &= HUFF_SYMBOL_MASK;
        len = LengthBase[r] + 2 + TAKE_BITS(LengthExtra[r]);
        len += (((dist - OLD_DIST_LONGER) >> 31) ^ 1) + (((dist - DIST_LONGER_1) >> 31) ^ 1);
      } else {
        CONSUME(entry & 31);
        uint32_t i = s - SYM_SHORT;
        dist = ShortDistBase[i] + 1 + TAKE_BITS(ShortDistExtra[i]);
        len = 2;
      }
      old_dist[old_dist_index & 3] = dist;
      old_dist_index++;
      last_dist = dist;
      last_length = len;
      count -= static_cast<int64_t>(len);
      NEXT_MAIN();
      CopyMatch(window, unp, dist, len);
      unp = (unp + len) & 0xFFFF;
    }
  }
  SAVE_STATE();
  SAVE_HISTORY();
  return LOOP_DONE;
#undef START_BITS
#undef SAVE_STATE
#undef LOAD_STATE
#undef SAVE_HISTORY
#undef LOAD_AUDIO
#undef READ_NEW_TABLES
#undef TAKE_BITS
#undef DECODE
#undef EXTRA_BITS
#undef SET_BOUNDS
#undef NEXT_MAIN
}

void Decompress20(uint8_t* window, uint8_t* input, bool solid) {
  dec.window = window;
  dec.in.buffer = input;
  if (stream.pause_after_flush) {
    dec.unp_ptr = dec.wr_ptr;  // resume the paused file
    dec.count = stream.remaining_size;
  } else {
    if (!solid) {
      ResetDecodeState();
      std::memset(window, 0, WINDOW_SIZE);
    }
    dec.count = stream.remaining_size - 1;
    StartDecodeInput();
    if (!solid) ReadCodeTables();
  }

  LoopEnd end;
  do {
    if (!dec.audio) {
      end = DecodeLoop<0>(window, input);
    } else {
      switch (dec.channels) {
        case 1: end = DecodeLoop<1>(window, input); break;
        case 2: end = DecodeLoop<2>(window, input); break;
        case 3: end = DecodeLoop<3>(window, input); break;
        default: end = DecodeLoop<4>(window, input); break;
      }
    }
  } while (end == LOOP_SWITCH);
  if (end == LOOP_PAUSE) {
    stream.remaining_size = dec.count;
    return;
  }
  DecodeEndLookAhead();
  stream.remaining_size = dec.count;
  FlushWindow();
}
