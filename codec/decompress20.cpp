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
#include "codec/stream_driver.h"

DecodeIo decode_io = {ReadPacked, WriteUnpacked};
Decode20State dec;
WindowFlags window_flags;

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

static inline void Copy16(uint8_t* d, const uint8_t* p) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(d, &a, 8);
  std::memcpy(d + 8, &b, 8);
}

static inline void Copy8(uint8_t* d, const uint8_t* p) {
  uint64_t a;
  std::memcpy(&a, p, 8);
  std::memcpy(d, &a, 8);
}

// Copies a match inside the 64 KB window as a forward byte copy would; positions wrap
// at 65,536. Nothing is written outside [unp, unp + len): the bytes ahead of unp are
// the oldest history. A source ahead of the destination (a distance that wrapped) is
// read before it is overwritten, which a forward copy does.
static inline void CopyMatch(uint8_t* window, uint32_t unp, uint32_t dist, uint32_t len) {
  uint32_t src = (unp - dist) & 0xFFFF;
  if (src + len <= WINDOW_SIZE && unp + len <= WINDOW_SIZE) {
    uint8_t* d = window + unp;
    const uint8_t* p = window + src;
    // How far the source runs ahead of or behind the destination.
    uint32_t gap = src < unp ? unp - src : src - unp;
    if (gap >= 16 || (src < unp && dist >= len)) {
      if (len <= 16) {
        // Apart: two overlapping moves cover the match exactly, each loaded first.
        if (len >= 8) {
          uint64_t a, b;
          std::memcpy(&a, p, 8);
          std::memcpy(&b, p + len - 8, 8);
          std::memcpy(d, &a, 8);
          std::memcpy(d + len - 8, &b, 8);
        } else if (len >= 4) {
          uint32_t a, b;
          std::memcpy(&a, p, 4);
          std::memcpy(&b, p + len - 4, 4);
          std::memcpy(d, &a, 4);
          std::memcpy(d + len - 4, &b, 4);
        } else {
          uint8_t a = p[0], b = p[1], c = p[len - 1];
          d[0] = a;
          d[1] = b;
          d[len - 1] = c;
        }
        return;
      }
      // gap >= 16 here (len > 16 and dist >= len, or a wrapped source far enough
      // ahead): every 16-byte block reads bytes already final, and the last block,
      // ending exactly at len, reads bytes no earlier block changed.
      uint32_t i = 0;
      do {
        Copy16(d + i, p + i);
        i += 16;
      } while (i + 16 < len);
      Copy16(d + len - 16, p + len - 16);
      return;
    }
    if (src < unp) {  // overlapping: the copy repeats the last dist bytes
      if (dist == 1) {
        std::memset(d, *p, len);
        return;
      }
      if (dist >= 8) {
        uint32_t i = 0;
        do {
          Copy8(d + i, p + i);
          i += 8;
        } while (i + 8 < len);
        Copy8(d + len - 8, p + len - 8);
        return;
      }
      for (uint32_t i = 0; i < len; i++) d[i] = p[i];
      return;
    }
    std::memmove(d, p, len);  // wrapped source less than 16 bytes ahead
    return;
  }
  for (uint32_t i = 0; i < len; i++) window[(unp + i) & 0xFFFF] = window[(src + i) & 0xFFFF];
}

// Main and distance entries with everything one step needs, indexed like the lookup of
// HuffDecodeTable: the code length in bits 0-3, then
//   main: FAST_LITERAL with the byte in bits 8-15; FAST_LENGTH with the extra-bit count
//         in bits 4-7 and LengthBase + 3 in bits 16-27; otherwise the symbol in bits 16-27;
//   distance: the extra-bit count in bits 4-8 and DistBase + 1 from bit 9 on.
// 0 = a code longer than the lookup (the limit search gives the entry instead). Rebuilt
// from the decoding tables at a start or after a table block when any table was built
// since the last time.
constexpr uint32_t FAST_LITERAL = 1u << 31;
constexpr uint32_t FAST_LENGTH = 1u << 30;

// The entry parts that depend on the symbol alone, per symbol (code length 0).
struct FastSymbolParts {
  uint32_t main[MAIN_SYMBOLS];
  uint32_t dist[DIST_SYMBOLS];
  FastSymbolParts() {
    for (uint32_t s = 0; s < MAIN_SYMBOLS; s++) {
      if (s < 256) {
        main[s] = FAST_LITERAL | s << 8;
      } else if (s >= SYM_LENGTH) {
        uint32_t i = s - SYM_LENGTH;
        main[s] = FAST_LENGTH | (LengthBase[i] + 3u) << 16 | static_cast<uint32_t>(LengthExtra[i]) << 4;
      } else {
        main[s] = s << 16;
      }
    }
    for (uint32_t d = 0; d < DIST_SYMBOLS; d++)
      dist[d] = (DistBase[d] + 1u) << 9 | static_cast<uint32_t>(DistExtra[d]) << 4;
  }
};
static const FastSymbolParts fast_parts;

static inline uint32_t FastMainEntry(uint32_t entry) {
  return fast_parts.main[entry & HUFF_SYMBOL_MASK] | entry >> HUFF_LENGTH_SHIFT;
}

static inline uint32_t FastDistEntry(uint32_t entry) {
  return fast_parts.dist[entry & HUFF_SYMBOL_MASK] | entry >> HUFF_LENGTH_SHIFT;
}

static uint32_t fast_main[1u << HUFF_LOOKUP_BITS];
static uint32_t fast_dist[1u << HUFF_LOOKUP_BITS];

static void BuildFastTables() {
  static bool built = false;
  static uint32_t built_at = 0;  // decode_tables_built when last built
  if (built && built_at == decode_tables_built) return;
  built = true;
  built_at = decode_tables_built;
  for (uint32_t j = 0; j < (1u << HUFF_LOOKUP_BITS); j++) {
    // An entry 0 (long code) gives symbol 0 with length 0: masked back to 0.
    uint32_t m = dec.main_table.lookup[j], d = dec.dist_table.lookup[j];
    fast_main[j] = FastMainEntry(m) & (m != 0 ? ~0u : 0u);
    fast_dist[j] = FastDistEntry(d) & (d != 0 ? ~0u : 0u);
  }
}

enum LoopEnd { LOOP_DONE, LOOP_PAUSE, LOOP_SWITCH };

// The main loop for one mode (LZ or audio), from and back to the state in `dec`. Ends
// when the count runs out or the packed data is used up (LOOP_DONE), after a flush that
// must pause (LOOP_PAUSE), or after a table block that switched the mode (LOOP_SWITCH).
// One instance per mode keeps each loop's state in registers.
template <bool AUDIO>
static LoopEnd DecodeLoop(uint8_t* const window, uint8_t* const buf) {
  // Hot loop state in locals. The input is read through a 64-bit bit buffer (next bit at
  // bit 63) refilled without branches from the 8 KB buffer; bits past the valid count
  // are already the stream's next bits, so a refill that loads them again changes
  // nothing. The stream position (in_addr, in_bit) is derived from the buffer
  // pointer and the valid count whenever it is needed, and the bit buffer is rebuilt from
  // it after every refill of the 8 KB buffer and every table block. A refill reads at
  // most 15 bytes beyond in_addr, inside the buffer and its padding.
  // The match history and the audio state live in locals too (window stores could alias
  // `dec`) and go back to `dec` before every call that may look at them.
  const uint8_t* in_next = nullptr;
  uint64_t bitbuf = 0;
  uint32_t bitsleft = 0;
  uint32_t unp = dec.unp_ptr, wr = dec.wr_ptr;
  int32_t count = dec.count;
  bool audio = dec.audio;
  uint32_t old_dist[4];
  std::memcpy(old_dist, dec.old_dist, sizeof(old_dist));
  uint32_t old_dist_index = dec.old_dist_index;
  uint32_t last_length = dec.last_length, last_dist = dec.last_dist;
  AudioChannelState audio_state[MAX_AUDIO_CHANNELS];
  std::memcpy(audio_state, dec.audio_state, sizeof(audio_state));
  int cur_channel = dec.cur_channel, channels = dec.channels;
  int16_t channel_delta = dec.channel_delta;
  const HuffDecodeTable* const main_table = &dec.main_table;
  const HuffDecodeTable* const dist_table = &dec.dist_table;
  const HuffDecodeTable* const repeat_table = &dec.repeat_table;
#define REFILL_BITS()                                                  \
  do {                                                                 \
    uint64_t w_;                                                       \
    std::memcpy(&w_, in_next, 8);                                      \
    bitbuf |= __builtin_bswap64(w_) >> bitsleft;                       \
    in_next += (63 - bitsleft) >> 3;                                   \
    bitsleft |= 56;                                                    \
  } while (0)
#define BIT_POS() (static_cast<uint32_t>(in_next - buf) * 8 - bitsleft)
#define START_BITS()                                                   \
  do {                                                                 \
    in_next = buf + dec.in.in_addr;                                    \
    bitbuf = 0;                                                        \
    bitsleft = 0;                                                      \
    REFILL_BITS();                                                     \
    bitbuf <<= dec.in.in_bit;                                          \
    bitsleft -= dec.in.in_bit;                                         \
  } while (0)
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
    std::memcpy(dec.audio_state, audio_state, sizeof(audio_state));    \
    dec.cur_channel = cur_channel;                                     \
    dec.channel_delta = channel_delta;                                 \
  } while (0)
#define LOAD_AUDIO()                                                   \
  do {                                                                 \
    cur_channel = dec.cur_channel;                                     \
    channels = dec.channels;                                           \
  } while (0)
// Reads the tables announced in the stream; leaves the loop when they switch the mode.
#define READ_NEW_TABLES()                                              \
  do {                                                                 \
    SAVE_STATE();                                                      \
    SAVE_HISTORY();                                                    \
    ReadCodeTables();                                                  \
    LOAD_STATE();                                                      \
    LOAD_AUDIO();                                                      \
    if (audio != AUDIO) {                                              \
      SAVE_HISTORY();                                                  \
      return LOOP_SWITCH;                                              \
    }                                                                  \
  } while (0)
#define CONSUME(n) (bitbuf <<= (n), bitsleft -= (n))
#define TAKE_BITS(n) (v = static_cast<uint32_t>((bitbuf >> 32) >> (32 - (n))), CONSUME(n), v)
#define DECODE(table, entry)                                           \
  do {                                                                 \
    entry = (table).lookup[bitbuf >> (64 - HUFF_LOOKUP_BITS)];         \
    if (__builtin_expect(entry == 0, 0))                               \
      entry = HuffSearch(table, static_cast<uint32_t>(bitbuf >> 48));  \
  } while (0)

  START_BITS();
  if constexpr (!AUDIO) BuildFastTables();
  // The slow path runs when a refill is due, the packed data is used up, or a flush is due.
  uint32_t limit_bits = std::min(MAIN_REFILL_AT * 8 + 7, dec.data_end * 8);
  while (count >= 0) {
    if (__builtin_expect(BIT_POS() > limit_bits || ((wr - unp - 1) & 0xFFFF) < FLUSH_DISTANCE - 1, 0)) {
      if (BIT_POS() > dec.data_end * 8) {  // corrupt: past the end of the packed data
        count = -1;
        break;
      }
      if ((BIT_POS() >> 3) > MAIN_REFILL_AT) {
        SAVE_STATE();
        RefillInput();
        LOAD_STATE();
        limit_bits = std::min(MAIN_REFILL_AT * 8 + 7, dec.data_end * 8);
        if (count < 0) break;
      }
      if (((wr - unp - 1) & 0xFFFF) < FLUSH_DISTANCE - 1) {
        SAVE_STATE();
        SAVE_HISTORY();
        FlushWindow();
        wr = dec.wr_ptr;
        if (stream.pause_after_flush || stream.remaining_size == VIEW_STOP_SIZE) return LOOP_PAUSE;
      }
    }
    REFILL_BITS();
    uint32_t v, entry;

    if constexpr (AUDIO) {
      const HuffDecodeTable& t = dec.audio_table[cur_channel];
      DECODE(t, entry);
      CONSUME(entry >> HUFF_LENGTH_SHIFT);
      uint32_t s = entry & HUFF_SYMBOL_MASK;
      if (s == AUDIO_NEW_TABLE) {
        READ_NEW_TABLES();
        limit_bits = std::min(MAIN_REFILL_AT * 8 + 7, dec.data_end * 8);
        continue;
      }
      window[unp] = DecodeAudioByte(audio_state[cur_channel], channel_delta, static_cast<uint8_t>(s));
      if (++cur_channel >= channels) cur_channel = 0;
      unp = (unp + 1) & 0xFFFF;
      count--;
      continue;
    } else {
      entry = fast_main[bitbuf >> (64 - HUFF_LOOKUP_BITS)];
      if (__builtin_expect(entry == 0, 0))
        entry = FastMainEntry(HuffSearch(*main_table, static_cast<uint32_t>(bitbuf >> 48)));
      CONSUME(entry & 15);
      if (entry & FAST_LITERAL) {
        window[unp] = static_cast<uint8_t>(entry >> 8);
        unp = (unp + 1) & 0xFFFF;
        count--;
        // A second literal from the same bits (at least 41 are left), when the next pass
        // would neither refill, flush nor stop.
        if (count < 0 || BIT_POS() > limit_bits || ((wr - unp - 1) & 0xFFFF) < FLUSH_DISTANCE - 1)
          continue;
        entry = fast_main[bitbuf >> (64 - HUFF_LOOKUP_BITS)];
        if (!(entry & FAST_LITERAL)) continue;  // decoded again with a full buffer next pass
        CONSUME(entry & 15);
        window[unp] = static_cast<uint8_t>(entry >> 8);
        unp = (unp + 1) & 0xFFFF;
        count--;
        continue;
      }
      uint32_t len, dist;
      if (entry & FAST_LENGTH) {
        len = ((entry >> 16) & 0xFFF) + TAKE_BITS((entry >> 4) & 15);
        uint32_t d = fast_dist[bitbuf >> (64 - HUFF_LOOKUP_BITS)];
        if (__builtin_expect(d == 0, 0))
          d = FastDistEntry(HuffSearch(*dist_table, static_cast<uint32_t>(bitbuf >> 48)));
        CONSUME(d & 15);
        dist = ((d >> 9) + TAKE_BITS((d >> 4) & 31)) & 0xFFFF;
        if (dist >= DIST_LONGER_1) len++;
      } else if (uint32_t s = entry >> 16; s == SYM_NEW_TABLE) {
        READ_NEW_TABLES();
        BuildFastTables();
        limit_bits = std::min(MAIN_REFILL_AT * 8 + 7, dec.data_end * 8);
        continue;
      } else if (s == SYM_REPEAT_LAST) {
        len = last_length;
        dist = last_dist;
      } else if (s < SYM_SHORT) {
        dist = old_dist[(old_dist_index - (s - 256)) & 3];
        uint32_t r;
        DECODE(*repeat_table, r);
        CONSUME(r >> HUFF_LENGTH_SHIFT);
        r &= HUFF_SYMBOL_MASK;
        len = LengthBase[r] + 2 + TAKE_BITS(LengthExtra[r]);
        if (dist >= OLD_DIST_LONGER) len++;
        if (dist >= DIST_LONGER_1) len++;
      } else {
        uint32_t i = s - SYM_SHORT;
        dist = ShortDistBase[i] + 1 + TAKE_BITS(ShortDistExtra[i]);
        len = 2;
      }
      old_dist[old_dist_index & 3] = dist;
      old_dist_index++;
      last_dist = dist;
      last_length = len;
      count -= static_cast<int32_t>(len);
      CopyMatch(window, unp, dist, len);
      unp = (unp + len) & 0xFFFF;
    }
  }
  SAVE_STATE();
  SAVE_HISTORY();
  return LOOP_DONE;
#undef REFILL_BITS
#undef BIT_POS
#undef START_BITS
#undef SAVE_STATE
#undef LOAD_STATE
#undef SAVE_HISTORY
#undef LOAD_AUDIO
#undef READ_NEW_TABLES
#undef CONSUME
#undef TAKE_BITS
#undef DECODE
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
    end = dec.audio ? DecodeLoop<true>(window, input) : DecodeLoop<false>(window, input);
  } while (end == LOOP_SWITCH);
  if (end == LOOP_PAUSE) {
    stream.remaining_size = dec.count;
    return;
  }
  DecodeEndLookAhead();
  stream.remaining_size = dec.count;
  FlushWindow();
}
