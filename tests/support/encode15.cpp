// encode15.cpp - the test-side method 1.5 encoder (see encode15.h).
//
// The decoder reads a flag byte (a place in the flag rank list) before the first of its
// eight flag bits is used, when the encoder does not yet know them. So the output is
// kept as a list of bit fields in which each flag byte is a placeholder, filled in (and
// its rank list updated) as soon as its eight bits are known or the file ends: the flag
// ranks are used by nothing else, and groups complete in order.
#include "tests/support/encode15.h"

#include <cstdlib>
#include <random>

namespace zoktest {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Fixed codes, transcribed from the format's tables ---------------------------------

struct FixedDef {
  // Length in bits of the shortest codes; each limit the input passes adds one bit.
  int s;
  // Exclusive upper bounds for a 16-bit input that holds the code in its top bits. A repeated
  // limit leaves a length without codes, and the closing 0xFFFF ends the search, as the largest
  // input tried is 0xFFF0.
  std::vector<uint16_t> limits;
  // Indexed by code length: the value of the first code that long. In kLen1 the input 0xA000
  // passes two limits, so n is 4 and the value is 0 + bases[4] = 3.
  uint8_t bases[13];
};

const FixedDef kLen1 = {2, {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF200, 0xFFFF},
                        {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
const FixedDef kLen2 = {3, {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240, 0xFFFF},
                        {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
const FixedDef kPlace[5] = {
    {4, {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF}, {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}},
    {5, {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF}, {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}},
    {5, {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}},
    {6, {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}},
    {8, {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}},
};

struct Code {
  uint32_t bits = 0;
  int n = 0;
};

// The shortest code of every value 0..255, found by running the decoding rule over every
// 16-bit input.
struct FixedEncoder {
  Code code[256];
  explicit FixedEncoder(const FixedDef& t) {
    bool has[256] = {};
    // No code is longer than 12 bits, so the low four bits never matter and steps of 16 reach
    // every code.
    for (uint32_t v = 0; v < 0x10000; v += 16) {
      int n = t.s;
      size_t i = 0;
      while (t.limits[i] <= v) {
        i++;
        n++;
      }
      uint32_t value = ((v - (i == 0 ? 0 : t.limits[i - 1])) >> (16 - n)) + t.bases[n];
      if (value > 255) continue;  // 256 also reads as 0 where the value is cut to a byte
      // The inputs rise, so of several codes of equal length the lowest is kept.
      if (!has[value] || n < code[value].n) {
        has[value] = true;
        code[value] = {v >> (16 - n), n};
      }
    }
    for (bool h : has)
      if (!h) std::abort();
  }
};

// Short-match codes: the code of index L is the first 8-bit input whose first matching
// entry is L. [set B][toggle][L]; n = 0 where an index cannot be reached.
const uint8_t kShortLen[2][15] = {{1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4}, {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4}};
const uint8_t kShortPrefix[2][15] = {{0x00, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0},
                                     {0x00, 0x40, 0x60, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0}};
// The index in each set whose code is one bit longer while toggle is 1. This is what makes index
// 14 (prefix 0xB0) reachable: with toggle 0 the three-bit code of 0xA0 takes all inputs from 0xA0
// to 0xBF first.
const int kToggled[2] = {1, 3};

struct ShortCodes {
  Code code[2][2][15];
  ShortCodes() {
    for (int set = 0; set < 2; set++)
      for (int t = 0; t < 2; t++)
        for (uint32_t b = 256; b-- > 0;) {  // downwards: the lowest input wins
          for (int i = 0; i < 15; i++) {
            int n = kShortLen[set][i] + (i == kToggled[set] ? t : 0);
            if (((b ^ kShortPrefix[set][i]) & ~(0xFFu >> n) & 0xFF) == 0) {
              code[set][t][i] = {b >> (8 - n), n};
              break;
            }
          }
        }
  }
};

// ---- Rank lists ----------------------------------------------------------------------

struct Ranks {
  // The value in the high byte, its use count in the low byte.
  uint16_t r[256];
  // For each count, the first place of the values with that count.
  uint8_t c[256];
  uint8_t pos[256];  // the place of every value
  uint32_t limit = 0xFF;
  uint64_t* resets = nullptr;

  void Init(int kind) {  // 0 values i, 1 values (256 - i) & 255
    for (int i = 0; i < 256; i++) {
      r[i] = static_cast<uint16_t>((kind == 0 ? i : (256 - i) & 0xFF) << 8);
      pos[r[i] >> 8] = static_cast<uint8_t>(i);
      c[i] = 0;
    }
  }
  void ResetCounts() {
    // The order stays and only the counts are dealt anew: 7 for places 0 to 31, down to 0 for
    // places 224 to 255. c then holds the start of each run, 224 for count 0 and 0 for count 7.
    for (int i = 0; i < 256; i++) r[i] = static_cast<uint16_t>((r[i] & 0xFF00) | (7 - i / 32));
    for (int i = 0; i < 256; i++) c[i] = i < 7 ? static_cast<uint8_t>(224 - 32 * i) : 0;
  }
  // Raises the count of the value at place k and swaps it with the first value of its old count,
  // which keeps the list sorted by falling count. On a list fresh from Init, Take(5) swaps places
  // 5 and 0. Places move here, so the code for k must be looked up before.
  void Take(int k) {
    uint32_t e = r[k];
    // Without the limit a count could carry into the value byte. A reset keeps the value at k but
    // changes its count, so the entry is read again.
    if ((e & 0xFF) + 1 > limit) {
      ResetCounts();
      if (resets) (*resets)++;
      e = r[k];
    }
    int j = c[e & 0xFF]++;
    r[k] = r[j];
    r[j] = static_cast<uint16_t>(e + 1);
    pos[r[k] >> 8] = static_cast<uint8_t>(k);
    pos[r[j] >> 8] = static_cast<uint8_t>(j);
  }
};

// ---- Bit output ----------------------------------------------------------------------

struct Field {
  uint32_t bits;
  int n;
};

}  // namespace

struct Encoder15::Impl {
  Encode15Options opt;
  Encode15Stats stats;
  std::mt19937 rng;
  FixedEncoder len1{kLen1}, len2{kLen2};
  FixedEncoder place[5] = {FixedEncoder(kPlace[0]), FixedEncoder(kPlace[1]), FixedEncoder(kPlace[2]),
                           FixedEncoder(kPlace[3]), FixedEncoder(kPlace[4])};
  ShortCodes shorts;

  // The model.
  Ranks byte_ranks, long_ranks, flag_ranks;
  uint8_t short_ranks[256];
  // The averages are scaled means, by 256 for places, 16 for short_len_avg and 32 for
  // long_len_avg, each updated as a + x - ((a + x) >> shift). The 37 tested in ShortPrefix is thus
  // a mean of about 2.3.
  uint32_t place_avg, long_place_avg, short_len_avg, long_len_avg, zero_len_stat;
  uint32_t literal_count, literal_mode, literal_weight, match_weight, far_limit, toggle, repeat_state;
  uint32_t last_dist, last_len, old_dist[4], old_index;
  int flag_count;
  // The flag group being filled and its placeholder.
  size_t group_field = 0;
  uint32_t group_bits = 0;
  int group_count = 0;
  bool group_open = false;

  std::vector<Field> out;
  Bytes hist;                          // the whole solid stream so far
  std::vector<int32_t> head, chain;    // hash chains over hist

  explicit Impl(const Encode15Options& o) : opt(o), rng(o.seed) { Reset(); }

  // Counters in stats and the state of rng carry on through a reset. The rank lists point into
  // stats, so an Impl must stay at the address where it was built.
  void Reset() {
    byte_ranks.Init(0);
    byte_ranks.limit = 0xA1;
    byte_ranks.resets = &stats.byte_resets;
    long_ranks.Init(0);
    long_ranks.ResetCounts();
    long_ranks.resets = &stats.long_resets;
    flag_ranks.Init(1);
    flag_ranks.resets = &stats.flag_resets;
    for (int i = 0; i < 256; i++) short_ranks[i] = static_cast<uint8_t>(i);
    place_avg = 0x3500;
    far_limit = 0x2001;
    literal_weight = match_weight = 0x80;
    long_place_avg = short_len_avg = long_len_avg = zero_len_stat = 0;
    literal_count = literal_mode = toggle = repeat_state = 0;
    last_dist = last_len = old_index = 0;
    for (auto& d : old_dist) d = 0;
    hist.clear();
    head.assign(1 << 16, -1);
    chain.clear();
  }

  // Without vary this is false and draws nothing from rng.
  bool Chance(int one_in) { return opt.vary && static_cast<int>(rng() % static_cast<uint32_t>(one_in)) == 0; }

  void Put(uint32_t bits, int n) {
    if (n > 0) out.push_back({bits & ((1u << n) - 1), n});
  }
  void Put(const Code& c) {
    if (c.n == 0) std::abort();  // a code the current state cannot send
    Put(c.bits, c.n);
  }

  // ---- flags ----
  void CloseGroup() {
    if (!group_open) return;
    // A group cut short by the end of the file is filled with zero bits: the flags 1, 0, 1 give
    // 0xA0.
    uint32_t byte = (group_bits << (8 - group_count)) & 0xFF;
    int k = flag_ranks.pos[byte];
    const Code& c = place[2].code[k];
    out[group_field] = {c.bits, c.n};
    flag_ranks.Take(k);
    group_open = false;
  }
  void OpenGroup() {
    CloseGroup();
    out.push_back({0, 0});
    group_field = out.size() - 1;
    group_bits = 0;
    group_count = 0;
    group_open = true;
  }
  // The eighth flag brings flag_count to 0, but only the ninth opens a new group, so that the
  // placeholder stands exactly where the decoder fetches the next byte. It leaves 7 because this
  // flag already uses one.
  void Flag(uint32_t bit) {
    if (--flag_count < 0) {
      OpenGroup();
      flag_count = 7;
    }
    group_bits = (group_bits << 1) | bit;
    group_count++;
  }

  // The choice rests on the mean before the current literal, so Literal sends its code first and
  // updates place_avg after. The initial 0x3500 gives 53 and therefore place[1].
  const FixedEncoder& LiteralTable() const {
    uint32_t hi = place_avg >> 8;
    return place[hi < 14 ? 0 : hi < 54 ? 1 : hi < 94 ? 2 : hi < 118 ? 3 : 4];
  }

  // ---- history and matching ----
  static uint32_t Hash(const uint8_t* p) { return ((p[0] << 8) ^ (p[1] << 4) ^ p[2]) & 0xFFFF; }
  // chain[i] belongs to hist[i], so from must equal chain.size() and every sent byte must pass
  // through here once, in order. Positions with fewer than three bytes after them stay unlinked,
  // even when another file follows.
  void Append(size_t from, size_t count) {  // the bytes hist[from, from + count) have been sent
    for (size_t i = from; i < from + count; i++) {
      chain.push_back(-1);
      if (i + 3 <= hist.size()) {
        uint32_t h = Hash(&hist[i]);
        chain[i] = head[h];
        head[h] = static_cast<int32_t>(i);
      }
    }
  }
  // hist holds the sent bytes followed by the file's rest; sent = the number sent.
  uint32_t MatchLen(size_t sent, uint32_t dist, uint32_t max_len) const {
    // Distance 0 is a slot not yet filled. The source may overlap the bytes being matched, so
    // distance 1 covers a run of one value.
    if (dist == 0 || dist > sent || dist > 0xFFFF) return 0;
    uint32_t n = 0;
    while (n < max_len && sent + n < hist.size() && hist[sent + n] == hist[sent + n - dist]) n++;
    return n;
  }
  void FindMatch(size_t sent, uint32_t max_len, uint32_t* len, uint32_t* dist) {
    *len = 0;
    *dist = 0;
    if (sent + 3 > hist.size()) return;
    int32_t p = head[Hash(&hist[sent])];
    for (int tries = 0; p >= 0 && tries < opt.chain_limit; tries++) {
      uint32_t d = static_cast<uint32_t>(sent - static_cast<size_t>(p));
      // The chain leads to ever older positions, so all further distances would be too large as
      // well.
      if (d > 0xFFFF) break;
      uint32_t n = MatchLen(sent, d, max_len);
      if (n > *len) {
        *len = n;
        *dist = d;
      }
      p = chain[static_cast<size_t>(p)];
    }
  }

  // ---- steps ----
  void Literal(uint8_t b) {
    // The heavier of the two kinds gets the one-bit flag 1 and the other gets 01, while 00 starts
    // the short forms. LongMatch makes the mirrored test; both must do so before they change the
    // weights.
    if (!literal_mode) {
      if (match_weight > literal_weight) {
        Flag(0);
        Flag(1);
      } else {
        Flag(1);
      }
    }
    int k = byte_ranks.pos[b];
    // Code 0 is the escape in this mode, so places shift up by one and place 255 has no code.
    if (literal_mode) {
      Put(LiteralTable().code[k + 1]);
      stats.literal_mode_literals++;
    } else {
      Put(LiteralTable().code[k]);
      // At least 16 literals must have been counted before this one, and the flag byte must be
      // used up, since literals in literal mode send no flags.
      if (literal_count >= 16 && flag_count == 0) {
        literal_mode = 1;
        stats.literal_mode_entries++;
      }
      literal_count = (literal_count + 1) & 0xFF;
    }
    stats.literals++;
    place_avg = place_avg + k - ((place_avg + k) >> 8);
    literal_weight += 16;
    // From 0x80, eight literals reach 256: the weight becomes 0x90 and the other side is halved.
    if (literal_weight > 255) {
      literal_weight = 0x90;
      match_weight >>= 1;
    }
    byte_ranks.Take(k);
  }
  // Sends no byte of the file; EncodeBody tries the same position again in normal mode.
  void EscapeExit() {
    Put(LiteralTable().code[0]);
    Put(1, 1);
    literal_count = 0;
    literal_mode = 0;
    stats.escape_exits++;
  }
  // Needs len 3 or 4 and dist up to 8191, which keeps dist >> 5 within the 256 places. Averages,
  // rank lists and remembered distances stay as they are.
  void EscapeCopy(uint32_t len, uint32_t dist) {
    Put(LiteralTable().code[0]);
    Put(0, 1);
    Put(len - 3, 1);
    Put(place[2].code[dist >> 5]);
    Put(dist & 31, 5);
    stats.escape_copies++;
  }
  void SetMatch(uint32_t dist, uint32_t len, bool push) {
    if (push) {
      old_dist[old_index & 3] = dist;
      old_index = (old_index + 1) & 3;
    }
    last_dist = dist;
    last_len = len;
    literal_count = 0;
  }
  void ShortPrefix(int L) {
    int set = short_len_avg >= 37;
    if (set) stats.short_set_b++;
    Put(shorts.code[set][toggle][L]);
  }
  void ShortFlags() {
    Flag(0);
    Flag(0);
  }
  // The first two repeats send the full prefix 9 and bring repeat_state to 2; from then on a
  // single 1 bit is enough. Other short forms clear the state, literals and long matches do not.
  void Repeat() {
    ShortFlags();
    if (repeat_state == 2) {
      Put(1, 1);
      stats.one_bit_repeats++;
    } else {
      ShortPrefix(9);
      repeat_state = (repeat_state + 1) & 0xFF;
    }
    stats.repeats++;
    literal_count = 0;
  }
  void ShortStart() {
    ShortFlags();
    // In this state a bit comes before the prefix, and 0 says that it is no repeat. Callers may
    // therefore clear repeat_state only after this.
    if (repeat_state == 2) Put(0, 1);
  }
  // Borrows the prefix of the newest old distance with length value 255, which is why SendMatch
  // caps that form at 254. The prefix must go out under the old toggle.
  void ToggleFlip() {
    ShortStart();
    ShortPrefix(10);
    repeat_state = 0;
    Put(len1.code[255]);
    toggle ^= 1;
    stats.toggle_flips++;
  }
  void OldDistMatch(int j, uint32_t len) {  // j = 1..4 places back
    uint32_t dist = old_dist[(old_index - static_cast<uint32_t>(j)) & 3];
    ShortStart();
    ShortPrefix(9 + j);
    repeat_state = 0;
    // The decoder adds these extras back, so they must match the current far_limit: len 5 at dist
    // 300 sends 2.
    uint32_t n = len - 2 - (dist >= 257) - (dist >= far_limit);
    Put(len1.code[n]);
    SetMatch(dist, len, true);
    stats.old_dist_matches++;
  }
  // Needs toggle 1, as prefix 14 has no code otherwise, and dist from 0x8000 to 0xFFFF, since the
  // top bit is not sent. The distance does not enter old_dist.
  void FarMatch(uint32_t len, uint32_t dist) {
    ShortStart();
    ShortPrefix(14);
    repeat_state = 0;
    Put(len2.code[len - 5]);
    Put(dist & 0x7FFF, 15);
    SetMatch(dist, len, false);
    stats.far_matches++;
  }
  void ShortMatch(uint32_t len, uint32_t dist) {
    ShortStart();
    uint32_t L = len - 2;
    ShortPrefix(static_cast<int>(L));
    repeat_state = 0;
    short_len_avg = short_len_avg + L - ((short_len_avg + L) >> 4);
    int k = 0;
    while (short_ranks[k] != dist - 1) k++;
    Put(place[2].code[k]);
    if (k > 0) std::swap(short_ranks[k], short_ranks[k - 1]);
    SetMatch(dist, len, true);
    stats.short_matches++;
  }
  // The raw length a long match of len at dist sends, or -1 when it cannot.
  int LongRaw(uint32_t len, uint32_t dist) const {
    if (dist > 32767) return -1;
    // A near match needs 11 bytes: len 11 at dist 100 gives 0, and len 10 cannot be sent this way.
    int l = static_cast<int>(len) - 3 - (dist >= far_limit) - (dist <= 256 ? 8 : 0);
    return l >= 0 && l <= 255 ? l : -1;
  }
  void LongMatch(uint32_t len, uint32_t dist) {
    if (match_weight > literal_weight) {
      Flag(1);
    } else {
      Flag(0);
      Flag(1);
    }
    match_weight += 16;
    if (match_weight > 255) {
      match_weight = 0x90;
      literal_weight >>= 1;
    }
    // The update of far_limit below tests these old values, not the new ones. LongRaw must also
    // run before far_limit changes.
    uint32_t a = long_len_avg, z = zero_len_stat;
    uint32_t l = static_cast<uint32_t>(LongRaw(len, dist));
    if (a >= 122) {
      Put(len2.code[l]);
      stats.long_len_code2++;
    } else if (a >= 64) {
      Put(len1.code[l]);
      stats.long_len_code1++;
    } else {
      // Up to 7 goes out as that many zeros and a 1, so 3 is 0001. The 16-bit form starts with
      // eight zero bits, as l is at most 255, and so cannot be mistaken for it.
      if (l < 8 && !Chance(4)) {
        Put(0, static_cast<int>(l));
        Put(1, 1);
      } else {
        Put(l, 16);
      }
      stats.long_len_unary++;
    }
    long_len_avg = a + l - ((a + l) >> 5);
    uint32_t hi = long_place_avg;
    const FixedEncoder& table = place[hi > 0x28FF ? 2 : hi > 0x6FF ? 1 : 0];
    // The distance is split into a ranked high part and seven plain bits: 1000 becomes 7 and 104.
    int k = long_ranks.pos[dist >> 7];
    Put(table.code[k]);
    long_place_avg = long_place_avg + k - ((long_place_avg + k) >> 8);
    long_ranks.Take(k);
    Put(dist & 127, 7);
    if (l != 1 && l != 4) {
      if (l == 0 && dist <= far_limit) zero_len_stat = z + 1 - ((z + 1) >> 8);
      else if (z > 0) zero_len_stat = z - 1;
    }
    // Takes effect from the next match. The first long match of a stream can already raise it,
    // since place_avg starts with 0x35 in its high byte and a is 0.
    far_limit = (z > 0xB0 || ((place_avg >> 8) >= 0x2A && a < 64)) ? 0x7F00 : 0x2001;
    if (far_limit == 0x7F00) stats.far_limit_raised++;
    SetMatch(dist, len, true);
    stats.long_matches++;
  }

  // ---- choosing ----
  // Tries to send a match of up to len bytes at dist; returns the bytes sent (0: none).
  uint32_t SendMatch(uint32_t len, uint32_t dist) {
    if (len < 2) return 0;
    // The ways this match can go, as (form, length).
    struct Option {
      int form;
      uint32_t len;
    };
    Option options[8];
    int count = 0;
    // A repeat has no length of its own, so it fits only if at least last_len bytes match.
    if (last_len > 0 && dist == last_dist && len >= last_len) options[count++] = {0, last_len};
    for (int j = 1; j <= 4; j++) {
      // If a distance stands in several slots, the most recent one is used.
      if (old_dist[(old_index - static_cast<uint32_t>(j)) & 3] != dist) continue;
      uint32_t extra = 2 + (dist >= 257) + (dist >= far_limit);
      uint32_t max_n = j == 1 ? 254 : 255;
      if (len >= extra) options[count++] = {j, std::min(len, extra + max_n)};
      break;
    }
    if (dist <= 256 && (len <= 10 || Chance(3))) options[count++] = {5, std::min(len, 10u)};
    if (dist >= 0x8000 && len >= 5) options[count++] = {6, std::min(len, 260u)};
    if (dist <= 32767) {
      uint32_t l = len;
      while (l > 0 && LongRaw(l, dist) > 255) l--;
      if (LongRaw(l, dist) >= 0) options[count++] = {7, l};
    }
    if (count == 0) return 0;
    Option pick = options[0];
    if (opt.vary) {
      pick = options[rng() % static_cast<uint32_t>(count)];
    } else {
      // Only a longer match replaces the pick, so on a tie the form listed first wins.
      for (int i = 1; i < count; i++)
        if (options[i].len > pick.len) pick = options[i];
    }
    switch (pick.form) {
      case 0: Repeat(); break;
      case 5: ShortMatch(pick.len, dist); break;
      case 6:
        // The flip changes no distances, so the chosen option still holds after it.
        if (!toggle) ToggleFlip();
        FarMatch(pick.len, dist);
        break;
      case 7: LongMatch(pick.len, dist); break;
      default: OldDistMatch(pick.form, pick.len); break;
    }
    return pick.len;
  }

  void EncodeBody(size_t start) {
    size_t sent = start;
    while (sent < hist.size()) {
      uint32_t max_len = static_cast<uint32_t>(std::min<size_t>(hist.size() - sent, 258));
      uint32_t len = 0, dist = 0;
      FindMatch(sent, max_len, &len, &dist);
      // The last match and the old distances may give a longer match.
      for (uint32_t d : {last_dist, old_dist[0], old_dist[1], old_dist[2], old_dist[3]}) {
        uint32_t n = MatchLen(sent, d, max_len);
        // On a tie last_dist is preferred, because it may allow a repeat. These distances can also
        // give two-byte matches, which the three-byte hash cannot find.
        if (n > len || (n == len && n > 0 && d == last_dist)) {
          len = n;
          dist = d;
        }
      }
      if (opt.vary && len > 3 && Chance(4)) len = 3 + rng() % (len - 2);  // shorter matches too
      uint32_t done = 0;
      if (literal_mode) {
        int k = byte_ranks.pos[hist[sent]];
        // A longer match is worth leaving the mode for, and place 255 forces it. No byte has been
        // sent yet, hence the continue without Append.
        if (len >= 5 || k == 255 || Chance(24)) {
          EscapeExit();
          continue;
        }
        if (len >= 3 && dist <= 8191) {
          done = std::min(len, 4u);
          EscapeCopy(done, dist);
        }
      } else {
        if (Chance(200)) ToggleFlip();
        if (len >= 2) done = SendMatch(len, dist);
      }
      if (done == 0) {
        Literal(hist[sent]);
        done = 1;
      }
      Append(sent, done);
      sent += done;
    }
  }

  Bytes EncodeFile(const Bytes& data) {
    // An empty file leaves model and history untouched.
    if (data.empty()) return {};
    out.clear();
    // These start anew with every file; averages, rank lists, old distances and history carry
    // over.
    flag_count = 8;
    literal_mode = 0;
    repeat_state = 0;
    group_open = false;
    OpenGroup();  // the decoder reads a flag byte first
    flag_count = 8;
    size_t start = hist.size();
    hist.insert(hist.end(), data.begin(), data.end());
    EncodeBody(start);
    CloseGroup();
    Bytes bytes;
    uint64_t acc = 0;
    int acc_bits = 0;
    for (const Field& f : out) {
      // Fewer than 8 bits wait here and a field has at most 16, so acc cannot lose unsent bits.
      // Bits already written may stay above them, as the cast to a byte cuts them off.
      acc = (acc << f.n) | f.bits;
      acc_bits += f.n;
      while (acc_bits >= 8) {
        bytes.push_back(static_cast<uint8_t>(acc >> (acc_bits - 8)));
        acc_bits -= 8;
      }
    }
    if (acc_bits > 0) bytes.push_back(static_cast<uint8_t>(acc << (8 - acc_bits)));
    return bytes;
  }
};

Encoder15::Encoder15(const Encode15Options& options) : impl_(new Impl(options)) {}
Encoder15::~Encoder15() { delete impl_; }
std::vector<uint8_t> Encoder15::EncodeFile(const std::vector<uint8_t>& data) { return impl_->EncodeFile(data); }
void Encoder15::Reset() { impl_->Reset(); }
const Encode15Stats& Encoder15::stats() const { return impl_->stats; }

std::vector<uint8_t> Encode15(const std::vector<uint8_t>& data, const Encode15Options& options) {
  Encoder15 e(options);
  return e.EncodeFile(data);
}

}  // namespace zoktest
