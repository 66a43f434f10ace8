// decompress15.cpp - the method 1.5 decoder (see decompress15.h).
//
// Table-driven: every fixed code is decoded with one lookup on the next 12 bits (a
// code's value depends on no more than 12 bits), and the short-match prefixes with one
// lookup on the next 8 bits per prefix set and toggle state. The bit input is a 64-bit
// buffer refilled without branches once per step (a step takes at most 48 bits), and
// the model's scalars live in a local copy while the loop runs, since stores into the
// window could otherwise alias them.
#include "codec/decompress15.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decompress20.h"
#include "codec/hot_bits.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "codec/window_copy.h"

Decode15State dec15;

namespace {

// ---- Fixed code tables ------------------------------------------------------------------

// A fixed code: start bit count s, limits D (the last is 0xFFFF) and bases P by bit count.
struct FixedCode {
  int s;
  int limit_count;
  uint16_t limits[12];
  uint8_t bases[13];
};

constexpr FixedCode LEN_CODE1 = {2, 11, {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF200, 0xFFFF},
                                 {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr FixedCode LEN_CODE2 = {3, 10, {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240, 0xFFFF},
                                 {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr FixedCode PLACE_CODE0 = {4, 9, {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF},
                                   {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr FixedCode PLACE_CODE1 = {5, 8, {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF},
                                   {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr FixedCode PLACE_CODE2 = {5, 8, {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF},
                                   {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr FixedCode PLACE_CODE3 = {6, 7, {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF},
                                   {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr FixedCode PLACE_CODE4 = {8, 6, {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// Lookup entries: the value in bits 0-11, the bit count in bits 12-15.
constexpr int FIXED_LOOKUP_BITS = 12;
constexpr uint32_t FIXED_VALUE_MASK = 0xFFF;
constexpr int FIXED_LENGTH_SHIFT = 12;
using FixedLookup = std::array<uint16_t, 1u << FIXED_LOOKUP_BITS>;

// DecodeFixed as defined, on the next 16 bits v: the value and the bits it takes.
constexpr uint32_t SlowDecodeFixed(const FixedCode& t, uint32_t v, uint32_t* bits) {
  v &= 0xFFF0;
  int n = t.s, i = 0;
  while (i < t.limit_count && t.limits[i] <= v) {
    i++;
    n++;
  }
  uint32_t below = i == 0 ? 0 : t.limits[i - 1];
  *bits = static_cast<uint32_t>(n);
  return ((v - below) >> (16 - n)) + t.bases[n];
}

constexpr FixedLookup BuildFixedLookup(const FixedCode& t) {
  FixedLookup table{};
  for (uint32_t top = 0; top < table.size(); top++) {
    uint32_t bits = 0;
    uint32_t value = SlowDecodeFixed(t, top << (16 - FIXED_LOOKUP_BITS), &bits);
    table[top] = static_cast<uint16_t>(value | (bits << FIXED_LENGTH_SHIFT));
  }
  return table;
}

constexpr FixedLookup LEN1 = BuildFixedLookup(LEN_CODE1);
constexpr FixedLookup LEN2 = BuildFixedLookup(LEN_CODE2);
constexpr FixedLookup PLACE0 = BuildFixedLookup(PLACE_CODE0);
constexpr FixedLookup PLACE1 = BuildFixedLookup(PLACE_CODE1);
constexpr FixedLookup PLACE2 = BuildFixedLookup(PLACE_CODE2);
constexpr FixedLookup PLACE3 = BuildFixedLookup(PLACE_CODE3);
constexpr FixedLookup PLACE4 = BuildFixedLookup(PLACE_CODE4);

// Short-match codes: index L (0..14) by the next 8 bits; the first matching entry wins.
constexpr uint8_t SHORT_LEN_A[15] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4};
constexpr uint8_t SHORT_PREFIX_A[15] = {0x00, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0};
constexpr uint8_t SHORT_LEN_B[15] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4};
constexpr uint8_t SHORT_PREFIX_B[15] = {0x00, 0x40, 0x60, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0};
// The entry whose bit length short_toggle lengthens by one, per set.
constexpr int SHORT_TOGGLED_A = 1;
constexpr int SHORT_TOGGLED_B = 3;
constexpr int SHORT_REPEAT = 9;
constexpr int SHORT_OLD_DIST = 10;   // 10..13
constexpr int SHORT_FAR = 14;

// Entries: L in bits 0-3, the bit count in bits 4-7. Inputs no entry matches (none in
// valid data) take the last entry.
using ShortLookup = std::array<uint8_t, 256>;
constexpr ShortLookup BuildShortLookup(const uint8_t* lens, const uint8_t* prefixes, int toggled, int toggle) {
  ShortLookup table{};
  for (uint32_t b = 0; b < 256; b++) {
    int found = 14;
    for (int i = 0; i < 15; i++) {
      uint32_t bits = lens[i] + (i == toggled ? toggle : 0);
      if (((b ^ prefixes[i]) & ~(0xFFu >> bits) & 0xFF) == 0) {
        found = i;
        break;
      }
    }
    uint32_t bits = lens[found] + (found == toggled ? toggle : 0);
    table[b] = static_cast<uint8_t>(found | (bits << 4));
  }
  return table;
}
// [set B][short_toggle]
constexpr ShortLookup SHORT_CODES[2][2] = {
    {BuildShortLookup(SHORT_LEN_A, SHORT_PREFIX_A, SHORT_TOGGLED_A, 0),
     BuildShortLookup(SHORT_LEN_A, SHORT_PREFIX_A, SHORT_TOGGLED_A, 1)},
    {BuildShortLookup(SHORT_LEN_B, SHORT_PREFIX_B, SHORT_TOGGLED_B, 0),
     BuildShortLookup(SHORT_LEN_B, SHORT_PREFIX_B, SHORT_TOGGLED_B, 1)},
};

// The literal table by the high byte of place_avg.
struct LiteralTables {
  const uint16_t* table[256];
};
constexpr LiteralTables BuildLiteralTables() {
  LiteralTables t{};
  for (int hi = 0; hi < 256; hi++)
    t.table[hi] = hi < 14 ? PLACE0.data() : hi < 54 ? PLACE1.data() : hi < 94 ? PLACE2.data() : hi < 118 ? PLACE3.data()
                                                                                                       : PLACE4.data();
  return t;
}
constexpr LiteralTables LITERAL_TABLES = BuildLiteralTables();

// ---- Rank lists -----------------------------------------------------------------------

constexpr uint32_t BYTE_COUNTER_LIMIT = 0xA1;
constexpr uint32_t COUNTER_LIMIT = 0xFF;

// Counters by position: 7 for entries 0..31 down to 0 for 224..255.
void ResetRankCounts(RankList& r) {
  for (int i = 0; i < 256; i++) r.ranks[i] = static_cast<uint16_t>((r.ranks[i] & 0xFF00) | (7 - (i >> 5)));
  std::memset(r.counts, 0, sizeof r.counts);
  for (int c = 0; c < 7; c++) r.counts[c] = static_cast<uint8_t>((7 - c) * 32);
}

// The value at place k, moved to the front of its counter group with the counter raised.
inline uint32_t TakeRank(RankList& r, uint32_t k, uint32_t limit) {
  uint32_t entry = r.ranks[k];
  if ((entry & 0xFF) + 1 > limit) {
    ResetRankCounts(r);
    entry = r.ranks[k];
  }
  uint32_t j = r.counts[entry & 0xFF]++;
  r.ranks[k] = r.ranks[j];
  r.ranks[j] = static_cast<uint16_t>(entry + 1);
  return entry >> 8;
}

void InitRanks(Decode15State& s) {
  for (int i = 0; i < 256; i++) {
    s.byte_ranks.ranks[i] = static_cast<uint16_t>(i << 8);
    s.long_dist_ranks.ranks[i] = static_cast<uint16_t>(i << 8);
    s.flag_ranks.ranks[i] = static_cast<uint16_t>(((256 - i) & 0xFF) << 8);
    s.short_dist_ranks[i] = static_cast<uint8_t>(i);
  }
  std::memset(s.byte_ranks.counts, 0, sizeof s.byte_ranks.counts);
  std::memset(s.flag_ranks.counts, 0, sizeof s.flag_ranks.counts);
  ResetRankCounts(s.long_dist_ranks);
}

// The state of a non-solid start.
void ResetModel(Decode15State& s) {
  s.m = Model15{};
  s.m.place_avg = 0x3500;
  s.m.far_limit = 0x2001;
  s.m.literal_weight = s.m.match_weight = 0x80;
  s.unp_ptr = s.wr_ptr = 0;
  InitRanks(s);
}

// ---- Input and output -----------------------------------------------------------------

struct Io15 {
  int (*read)(uint8_t* buffer, int count);
  int (*write)(const uint8_t* buffer, int count);
  bool (*stop_after_flush)();  // a paused or stopped file: the call returns after a flush
};

// The input is refilled when the position passes this byte: a step reads at most 8
// bytes beyond it, and the bit buffer's refill 8 more.
constexpr uint32_t REFILL_AT = INPUT15_SIZE - 64;
constexpr uint32_t FLUSH_DISTANCE15 = 272;

// Moves the unread bytes to the front and fills the buffer up again; the bytes after the
// data are zeros. False when a read failed.
bool FillInput(Decode15State& s, uint8_t* buf, const Io15& io) {
  uint32_t keep = s.in_addr < s.data_end ? s.data_end - s.in_addr : 0;
  if (keep > 0) std::memmove(buf, buf + s.in_addr, keep);
  s.in_addr = 0;
  s.data_end = keep;
  while (!s.input_done && s.data_end < INPUT15_SIZE) {
    int got = io.read(buf + s.data_end, static_cast<int>(INPUT15_SIZE - s.data_end));
    if (got < 0) return false;
    if (got == 0) s.input_done = true;
    s.data_end += static_cast<uint32_t>(got);
  }
  std::memset(buf + s.data_end, 0, DECODE_INPUT_PAD);
  return true;
}

// Writes the window from wr_ptr to unp_ptr, leaving out the last `cut` bytes (the part
// of a last match beyond the file's end).
void Flush(Decode15State& s, const uint8_t* window, const Io15& io, uint32_t cut) {
  uint32_t unp = s.unp_ptr, wr = s.wr_ptr;
  bool wrapped = unp < wr;
  uint32_t first = wrapped ? WINDOW_SIZE - wr : unp - wr;
  uint32_t total = first + (wrapped ? unp : 0);
  uint32_t keep = total > cut ? total - cut : 0;
  uint32_t n = keep < first ? keep : first;
  io.write(window + wr, static_cast<int>(n));
  if (wrapped) io.write(window, static_cast<int>(keep - n));
  s.wr_ptr = unp;
}

// ---- The decoder ----------------------------------------------------------------------

enum CallEnd { CALL_DONE, CALL_PAUSED, CALL_FAILED };

// The main loop, from and back to the state in s. read_flags: the file's first flag byte
// is still to be read.
CallEnd DecodeLoop(Decode15State& s, uint8_t* const window, uint8_t* const buf, const Io15& io, bool read_flags) {
  Model15 m = s.m;
  uint32_t unp = s.unp_ptr;
  uint32_t wr = s.wr_ptr;
  int64_t count = s.count;
  RankList& byte_ranks = s.byte_ranks;
  RankList& long_dist_ranks = s.long_dist_ranks;
  RankList& flag_ranks = s.flag_ranks;
  uint8_t* const short_dist_ranks = s.short_dist_ranks;

  // Bit input (codec/hot_bits.h): the next bit at bit 63 of bitbuf, at least 56 valid bits
  // after a refill.
  const uint8_t* in_next = nullptr;
  uint64_t bitbuf = 0;
  uint32_t bitsleft = 0;
  const uint8_t* in_stop = buf;
#define START_BITS()                                                                   \
  do {                                                                                 \
    START_BITS_AT(s.in_addr, s.in_bit);                                                \
    in_stop = buf + (s.input_done && s.data_end < REFILL_AT ? s.data_end : REFILL_AT); \
  } while (0)
#define SAVE_STATE()                 \
  do {                               \
    uint32_t p_ = BIT_POS();         \
    s.in_addr = p_ >> 3;             \
    s.in_bit = p_ & 7;               \
    s.m = m;                         \
    s.unp_ptr = unp;                 \
    s.count = count;                 \
  } while (0)
#define TAKE(n, out) ((out) = static_cast<uint32_t>(bitbuf >> (64 - (n))), CONSUME(n))
#define DECODE_FIXED(table, out)                                       \
  do {                                                                 \
    uint32_t e_ = (table)[bitbuf >> (64 - FIXED_LOOKUP_BITS)];         \
    CONSUME(e_ >> FIXED_LENGTH_SHIFT);                                 \
    (out) = e_ & FIXED_VALUE_MASK;                                     \
  } while (0)
#define READ_FLAGS()                                                   \
  do {                                                                 \
    uint32_t k_;                                                       \
    DECODE_FIXED(PLACE2, k_);                                          \
    m.flag_byte = TakeRank(flag_ranks, k_ & 0xFF, COUNTER_LIMIT);      \
  } while (0)
#define FLAG_BIT(out)                                                  \
  do {                                                                 \
    if (--m.flag_count < 0) {                                          \
      READ_FLAGS();                                                    \
      m.flag_count = 7;                                                \
    }                                                                  \
    (out) = (m.flag_byte >> 7) & 1;                                    \
    m.flag_byte = (m.flag_byte << 1) & 0xFF;                           \
  } while (0)
#define COPY(dist, len)                                                \
  do {                                                                 \
    CopyMatch(window, unp, (dist), (len));                             \
    unp = (unp + (len)) & 0xFFFF;                                      \
    count -= static_cast<int64_t>(len);                                \
  } while (0)
#define PUSH_DIST(dist)                                                \
  do {                                                                 \
    m.old_dist[m.old_dist_index & 3] = static_cast<uint16_t>(dist);    \
    m.old_dist_index = (m.old_dist_index + 1) & 3;                     \
  } while (0)
#define MATCH(dist, len)                                               \
  do {                                                                 \
    m.last_dist = static_cast<uint16_t>(dist);                         \
    m.last_length = static_cast<uint16_t>(len);                        \
    m.literal_count = 0;                                               \
    COPY(dist, len);                                                   \
  } while (0)
#define REPEAT_LAST()                                                  \
  do {                                                                 \
    m.literal_count = 0;                                               \
    COPY(m.last_dist, m.last_length);                                  \
  } while (0)

  // The steps run without the exact checks while the count stays at or above count_stop:
  // then the file is not done and no flush is due (a step moves the window position by
  // exactly what it takes off the count). Otherwise the exact checks run.
  int64_t count_stop = 0;
#define SET_COUNT_STOP()                                                            \
  do {                                                                              \
    int32_t room_ = static_cast<int32_t>((wr - unp - 1) & 0xFFFF) - static_cast<int32_t>(FLUSH_DISTANCE15); \
    count_stop = std::max<int64_t>(0, count - std::max<int32_t>(room_, 0));         \
  } while (0)

  START_BITS();
  if (read_flags) {
    READ_FLAGS();
    m.flag_count = 8;
  }
  SET_COUNT_STOP();
  for (;;) {
    if (__builtin_expect(count < count_stop || in_next > in_stop, 0)) {
      if (count < 0) break;
      if (in_next > in_stop) {
        if (s.input_done) {
          if (BIT_POS() > s.data_end * 8) {  // corrupt: past the end of the packed data
            count = -1;
            break;
          }
        } else {
          SAVE_STATE();
          if (!FillInput(s, buf, io)) return CALL_FAILED;
          START_BITS();
        }
      }
      if (((wr - unp - 1) & 0xFFFF) < FLUSH_DISTANCE15) {
        SAVE_STATE();
        Flush(s, window, io, 0);
        wr = s.wr_ptr;
        if (io.stop_after_flush()) return CALL_PAUSED;
      }
      SET_COUNT_STOP();
    }
    REFILL_BITS();

    uint32_t bit;
    bool literal;
    bool short_match = false;
    if (__builtin_expect(m.literal_mode, 0)) {
      literal = true;
    } else {
      FLAG_BIT(bit);
      if (bit) {
        literal = m.match_weight <= m.literal_weight;
      } else {
        FLAG_BIT(bit);
        short_match = bit == 0;
        literal = bit != 0 && m.match_weight > m.literal_weight;
      }
    }

    if (literal) {
      const uint16_t* table = LITERAL_TABLES.table[m.place_avg >> 8];
      uint32_t k;
      DECODE_FIXED(table, k);
      k &= 0xFF;
      if (m.literal_mode) {
        if (k == 0) {  // escape: leave literal mode, or a short copy
          TAKE(1, bit);
          if (bit) {
            m.literal_count = 0;
            m.literal_mode = 0;
            continue;
          }
          uint32_t len, place, low;
          TAKE(1, len);
          len += 3;
          DECODE_FIXED(PLACE2.data(), place);
          TAKE(5, low);
          COPY(((place & 0xFF) << 5) + low, len);
          continue;
        }
        k--;
      } else {
        if (m.literal_count >= 16 && m.flag_count == 0) m.literal_mode = 1;
        m.literal_count++;
      }
      m.place_avg = static_cast<uint16_t>(m.place_avg + k - ((m.place_avg + k) >> 8));
      uint32_t weight = m.literal_weight + 16u;
      if (weight > 255) {
        weight = 0x90;
        m.match_weight >>= 1;
      }
      m.literal_weight = static_cast<uint8_t>(weight);
      window[unp] = static_cast<uint8_t>(TakeRank(byte_ranks, k, BYTE_COUNTER_LIMIT));
      unp = (unp + 1) & 0xFFFF;
      count--;
      continue;
    }

    if (short_match) {
      if (m.repeat_state == 2) {
        TAKE(1, bit);
        if (bit) {
          REPEAT_LAST();
          continue;
        }
      }
      const ShortLookup& codes = SHORT_CODES[m.short_len_avg >= 37][m.short_toggle];
      uint32_t e = codes[bitbuf >> 56];
      CONSUME(e >> 4);
      uint32_t L = e & 15;
      if (L == SHORT_REPEAT) {
        m.repeat_state++;
        REPEAT_LAST();
        continue;
      }
      m.repeat_state = 0;
      if (L == SHORT_FAR) {
        uint32_t len, dist;
        DECODE_FIXED(LEN2.data(), len);
        len += 5;
        TAKE(15, dist);
        dist |= 0x8000;
        MATCH(dist, len);
        continue;
      }
      uint32_t dist, len;
      if (L >= SHORT_OLD_DIST) {
        dist = m.old_dist[(m.old_dist_index - (L - 9)) & 3];
        uint32_t n;
        DECODE_FIXED(LEN1.data(), n);
        if (L == SHORT_OLD_DIST && n == 255) {
          m.short_toggle ^= 1;
          continue;
        }
        len = n + 2 + (dist >= 257) + (dist >= m.far_limit);
      } else {
        m.short_len_avg = static_cast<uint16_t>(m.short_len_avg + L - ((m.short_len_avg + L) >> 4));
        uint32_t k;
        DECODE_FIXED(PLACE2.data(), k);
        k &= 0xFF;
        uint32_t d = short_dist_ranks[k];
        if (k > 0) {
          short_dist_ranks[k] = short_dist_ranks[k - 1];
          short_dist_ranks[k - 1] = static_cast<uint8_t>(d);
        }
        len = L + 2;
        dist = d + 1;
      }
      PUSH_DIST(dist);
      MATCH(dist, len);
      continue;
    }

    // Long match.
    {
      uint32_t weight = m.match_weight + 16u;
      if (weight > 255) {
        weight = 0x90;
        m.literal_weight >>= 1;
      }
      m.match_weight = static_cast<uint8_t>(weight);
      uint32_t a = m.long_len_avg, z = m.zero_len_stat;
      uint32_t len;
      if (a >= 122) {
        DECODE_FIXED(LEN2.data(), len);
      } else if (a >= 64) {
        DECODE_FIXED(LEN1.data(), len);
      } else {
        uint32_t v = static_cast<uint32_t>(bitbuf >> 48);
        if (v < 256) {
          len = v;
          CONSUME(16);
        } else {
          len = static_cast<uint32_t>(__builtin_clz(v)) - 16;
          CONSUME(len + 1);
        }
      }
      m.long_len_avg = static_cast<uint16_t>(a + len - ((a + len) >> 5));
      const uint16_t* table = m.long_place_avg > 0x28FF ? PLACE2.data() : m.long_place_avg > 0x6FF ? PLACE1.data()
                                                                                                      : PLACE0.data();
      uint32_t k;
      DECODE_FIXED(table, k);
      k &= 0xFF;
      m.long_place_avg = static_cast<uint16_t>(m.long_place_avg + k - ((m.long_place_avg + k) >> 8));
      uint32_t h = TakeRank(long_dist_ranks, k, COUNTER_LIMIT);
      uint32_t dist = ((h << 8) | static_cast<uint32_t>(bitbuf >> 56)) >> 1;
      CONSUME(7);
      if (len != 1 && len != 4) {
        if (len == 0 && dist <= m.far_limit) m.zero_len_stat = static_cast<uint16_t>(z + 1 - ((z + 1) >> 8));
        else if (z > 0) m.zero_len_stat = static_cast<uint16_t>(z - 1);
      }
      len += 3 + (dist >= m.far_limit) + (dist <= 256 ? 8 : 0);
      m.far_limit = (z > 0xB0 || ((m.place_avg >> 8) >= 0x2A && a < 64)) ? 0x7F00 : 0x2001;
      PUSH_DIST(dist);
      MATCH(dist, len);
    }
  }
  SAVE_STATE();
  return CALL_DONE;
#undef START_BITS
#undef SAVE_STATE
#undef TAKE
#undef DECODE_FIXED
#undef READ_FLAGS
#undef FLAG_BIT
#undef COPY
#undef PUSH_DIST
#undef MATCH
#undef REPEAT_LAST
#undef SET_COUNT_STOP
}

// One call: start (or resume) a file, run the loop, and flush at the end. remaining is
// the file's size on entry and the remaining count on return.
void DecodeCall(Decode15State& s, uint8_t* window, uint8_t* buf, const Io15& io, bool solid, bool resume,
                int64_t& remaining) {
  bool read_flags = false;
  if (resume) {
    s.unp_ptr = s.wr_ptr;
    s.count = remaining;
  } else {
    if (!solid) {
      ResetModel(s);
      std::memset(window, 0, WINDOW_SIZE);
    }
    s.m.flag_count = 8;
    s.m.flag_byte = 0;
    s.m.literal_mode = 0;
    s.m.repeat_state = 0;
    s.in_addr = s.in_bit = 0;
    s.data_end = 0;
    s.input_done = false;
    s.count = remaining - 1;
    if (s.count < 0) {
      remaining = s.count;
      return;
    }
    if (!FillInput(s, buf, io)) {
      remaining = s.count;
      return;
    }
    s.unp_ptr = s.wr_ptr;
    read_flags = true;
  }
  CallEnd end = DecodeLoop(s, window, buf, io, read_flags);
  remaining = s.count;
  if (end != CALL_DONE) return;
  // A last match that ran past the file's end is cut there.
  uint32_t cut = s.count < -1 ? static_cast<uint32_t>(-1 - s.count) : 0;
  Flush(s, window, io, cut);
}

bool StreamStop() { return stream.pause_after_flush || stream.remaining_size == VIEW_STOP_SIZE; }

// Decode15Memory's source and sink.
struct MemoryIo {
  const uint8_t* in = nullptr;
  uint32_t in_left = 0;
  uint8_t* out = nullptr;
  uint32_t out_left = 0;
  uint32_t produced = 0;
};
MemoryIo memory_io;

int MemoryRead(uint8_t* buffer, int count) {
  uint32_t n = memory_io.in_left < static_cast<uint32_t>(count) ? memory_io.in_left : static_cast<uint32_t>(count);
  if (n == 0) return 0;
  std::memcpy(buffer, memory_io.in, n);
  memory_io.in += n;
  memory_io.in_left -= n;
  return static_cast<int>(n);
}

int MemoryWrite(const uint8_t* buffer, int count) {
  uint32_t n = static_cast<uint32_t>(count) < memory_io.out_left ? static_cast<uint32_t>(count) : memory_io.out_left;
  if (n == 0) return count;
  std::memcpy(memory_io.out, buffer, n);
  memory_io.out += n;
  memory_io.out_left -= n;
  memory_io.produced += n;
  return count;
}

bool NeverStop() { return false; }

}  // namespace

void Decompress15(uint8_t* window, uint8_t* input, int (*read_packed)(uint8_t* buffer, int count),
                  int (*write_unpacked)(const uint8_t* buffer, int count), bool solid) {
  Io15 io = {read_packed, write_unpacked, StreamStop};
  DecodeCall(dec15, window, input, io, solid, stream.pause_after_flush, stream.remaining_size);
}

void Decompress15Stream(uint8_t* window, uint8_t* input, bool solid) {
  Decompress15(window, input, decode_io.read_packed, decode_io.write_unpacked, solid);
}

uint32_t Decode15Memory(const uint8_t* packed, uint32_t packed_size, uint8_t* out, uint32_t unp_size) {
  if (unp_size == 0) return 0;
  auto state = std::make_unique<Decode15State>();
  std::vector<uint8_t> window(WINDOW_SIZE), input(DECODE_INPUT_BYTES);
  memory_io = MemoryIo{packed, packed_size, out, unp_size, 0};
  Io15 io = {MemoryRead, MemoryWrite, NeverStop};
  int64_t remaining = unp_size;
  DecodeCall(*state, window.data(), input.data(), io, false, false, remaining);
  return memory_io.produced;
}
