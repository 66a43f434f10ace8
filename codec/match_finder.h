// match_finder.h - the compressor's match tables and chain walk: the rolling hash of three
// bytes, the pair table of two-byte repeats within 256 bytes, hash chains through the two
// chain-link tables, and the walk that finds the longest usable earlier occurrence.
//
// Positions are 16-bit and wrap with the 64 KB window. A chain can run into positions
// whose data has since been replaced; the checks here (low hash bits of the head, the
// full hash when a chain crosses between the window halves, the low bits of the third
// byte after failed tests, the replaced-region rule) stop such walks early, and every
// candidate is verified byte by byte before it is used.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/compress20.h"

namespace match_finder {

constexpr uint32_t POS_MASK = 0xFFFF;
constexpr uint32_t FAR_DISTANCE = 0x8000;
constexpr uint32_t REPLACED_MARGIN = 272;
constexpr uint32_t LONG_DISTANCE = 0x2000;
constexpr int MAIN_COMPARE = 258, MAIN_LIMIT = 257;
constexpr int LAZY_COMPARE = 256;
constexpr uint32_t LAZY_FAR_DISTANCE = 63216;  // a lazy candidate this far ends the look-ahead

inline uint8_t At(const Compress20State& s, uint32_t p) { return s.window[p & POS_MASK]; }

// Adds b into the low 8 bits of v without a carry into the high bits.
inline uint32_t AddLow(uint32_t v, uint32_t b) { return (v & 0xFF00) | ((v + b) & 0xFF); }

// The hash of the three bytes at p computed from scratch.
inline uint16_t HashAt(const Compress20State& s, uint32_t p) {
  uint32_t t = static_cast<uint32_t>(At(s, p)) * 32;
  t = AddLow(t, At(s, p + 1));
  t = (t * 32) & 0xFFFF;
  t = AddLow(t, At(s, p + 2));
  return static_cast<uint16_t>((t * 2) & s.hash_mask);
}

// The hash of p from the hash of p - 1.
inline uint16_t RollHash(const Compress20State& s, uint16_t h, uint32_t p) {
  uint32_t t = AddLow((static_cast<uint32_t>(h) * 16) & 0xFFFF, At(s, p + 2));
  return static_cast<uint16_t>((t * 2) & s.hash_mask);
}

// The low 8 bits of the hash at c, from its bytes at offsets 1 and 2 only.
inline uint8_t LowHashAt(const Compress20State& s, uint32_t c) {
  return static_cast<uint8_t>(((At(s, c + 1) * 32 + At(s, c + 2)) * 2) & 0xFF);
}

inline uint32_t PairIndex(const Compress20State& s, uint32_t p) {
  uint32_t b0 = At(s, p), b1 = At(s, p + 1);
  return ((b0 & 0x0F) << 8) | (b0 ^ b1);
}

inline uint16_t& Link(Compress20State& s, uint32_t p) { return s.links[p & POS_MASK]; }

// Puts p at the head of its hash chain; s.hash becomes h(p).
inline void InsertIntoChain(Compress20State& s, uint32_t p) {
  s.hash = RollHash(s, s.hash, p);
  uint16_t& head = s.hash_heads[s.hash >> 1];
  Link(s, p) = head;
  head = static_cast<uint16_t>(p);
}

// Inserts p into the pair table and its hash chain (s.hash becomes h(p)); returns the
// pair table's previous entry.
inline uint8_t Insert(Compress20State& s, uint32_t p) {
  uint32_t idx = PairIndex(s, p);
  uint8_t old = s.pair_table[idx];
  s.pair_table[idx] = static_cast<uint8_t>(p);
  InsertIntoChain(s, p);
  return old;
}

// Eight 16-bit lanes; GCC and Clang turn the operations into SIMD instructions.
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Lanes8 __attribute__((vector_size(16)));

inline Lanes8 Load8(const uint8_t* x) {
  Bytes8 b;
  std::memcpy(&b, x, 8);
  return __builtin_convertvector(b, Lanes8);
}

// Inserts the n positions from p on, as Insert does one by one. Two rolling steps from
// any hash give the hash computed from scratch, so from the third position of the run on
// the hashes (and pair-table indexes) are computed eight at a time, and only the table
// updates, which must keep their order, go one by one.
inline void InsertRun(Compress20State& s, uint32_t p, uint32_t n) {
  p &= POS_MASK;
  if (n < 3 || p + n + 10 > 65536) {
    for (uint32_t i = 0; i < n; i++) Insert(s, p + i);
    return;
  }
  const uint8_t* x = s.window + p;
  uint8_t* __restrict pairs = s.pair_table;
  uint16_t* __restrict links = s.links + p;
  uint16_t* __restrict heads = s.hash_heads;
  uint16_t hs[MAX_MATCH_LENGTH + 8], pi[MAX_MATCH_LENGTH + 8];
  uint32_t h = s.hash;
  for (uint32_t i = 0; i < 2; i++) {
    h = RollHash(s, static_cast<uint16_t>(h), p + i);
    hs[i] = static_cast<uint16_t>(h);
    pi[i] = static_cast<uint16_t>(((x[i] & 0x0F) << 8) | (x[i] ^ x[i + 1]));
  }
  const Lanes8 mask = Lanes8{} + static_cast<uint16_t>(s.hash_mask);
  for (uint32_t i = 2; i < n; i += 8) {
    Lanes8 x0 = Load8(x + i), x1 = Load8(x + i + 1), x2 = Load8(x + i + 2);
    Lanes8 t = x0 << 5;
    t = (t & 0xFF00) | ((t + x1) & 0xFF);
    t = t << 5;
    t = (t & 0xFF00) | ((t + x2) & 0xFF);
    Lanes8 hv = (t << 1) & mask;
    Lanes8 pv = ((x0 & 0x0F) << 8) | (x0 ^ x1);
    std::memcpy(hs + i, &hv, sizeof hv);
    std::memcpy(pi + i, &pv, sizeof pv);
  }
  for (uint32_t i = 0; i < n; i++) {
    pairs[pi[i]] = static_cast<uint8_t>(p + i);
    uint16_t& head = heads[hs[i] >> 1];
    links[i] = head;
    head = static_cast<uint16_t>(p + i);
  }
  s.hash = hs[n - 1];
}

// Number of equal bytes at a and b, up to limit (at most 258).
inline int CompareAt(const Compress20State& s, uint32_t a, uint32_t b, int limit) {
  const uint8_t* w = s.window;
  a &= POS_MASK;
  b &= POS_MASK;
  if (a + limit <= 65536 && b + limit <= 65536) {
    int n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, w + a + n, 8);
      std::memcpy(&y, w + b + n, 8);
      uint64_t diff = x ^ y;
      if (diff) return n + (__builtin_ctzll(diff) >> 3);
      n += 8;
    }
    while (n < limit && w[a + n] == w[b + n]) n++;
    return n;
  }
  int n = 0;
  while (n < limit && w[(a + n) & POS_MASK] == w[(b + n) & POS_MASK]) n++;
  return n;
}

struct Match {
  uint32_t length;  // 1: none
  uint32_t dist;
};

// Moves c to the next older candidate of its chain; false when the walk ends there. A
// link into the other half of the window costs a step and needs the full hash again.
[[gnu::always_inline]] inline bool NextCandidate(const Compress20State& s, const uint16_t* links,
                                                 uint16_t h, uint32_t& c, int& steps) {
  uint32_t next = links[c];
  if (next == 0) return false;
  if ((next ^ c) & 0x8000) {
    if (--steps <= 0) return false;
    if (HashAt(s, next) != h) return false;
  }
  c = next;
  return true;
}

// The main search at p (already inserted) starting from the best found so far. head is
// the previous head of p's chain. fill_dist: bytes read ahead of p.
//
// Written for speed: the bytes of p that the one-byte tests need stay in registers and
// change only with the best length; the loop over candidates failing the first test is
// the tight part. Each step of a walk waits for its link to load; so that the searches
// from p + 1 (the look-ahead, or the next step after a literal) find their links in the
// cache, this walk follows p + 1's chain from next_head alongside, one node per
// candidate. That only loads memory and cannot change the result.
[[gnu::always_inline]] inline void SearchMain(Compress20State& s, uint32_t p, uint32_t head,
                                              uint32_t fill_dist, Match& best, uint32_t next_head) {
  const uint16_t h = s.hash;
  if (head == 0 || LowHashAt(s, head) != (h & 0xFF)) return;
  const uint8_t* w = s.window;
  const uint16_t* links = s.links;
  const uint32_t max_len = s.max_length;
  uint32_t B = best.length, best_dist = best.dist;
  uint8_t pB = w[(p + B) & POS_MASK], pB1 = w[(p + B - 1) & POS_MASK];
  const uint8_t p2 = w[(p + 2) & POS_MASK];
  int steps = s.chain_limit;
  int fails = 0;
  uint32_t c = head;
  uint32_t shadow = next_head;
  for (;;) {
    shadow = links[shadow];
    if (c == p) break;  // a stale link back to p itself: distance 0 is not a match
    if (w[(c + B) & POS_MASK] != pB) {
      // The same three-failures rule as in SearchLazy, written out in both on purpose:
      // a shared inline helper costs 1-3 % more instructions in the walk.
      if (++fails == 3) {
        fails = 0;
        if (--steps <= 0) break;
        if ((w[(c + 2) & POS_MASK] ^ p2) & 0x1F) break;
      }
    } else {
      fails = 0;
      if (w[(c + B - 1) & POS_MASK] != pB1) {
        if (--steps <= 0) break;
      } else {
        uint32_t L = static_cast<uint32_t>(CompareAt(s, c, p, MAIN_COMPARE));
        if (L > MAIN_LIMIT) L = MAIN_LIMIT;
        if (L > max_len) L = max_len;
        --steps;
        if (L > B) {
          uint32_t D = (p - c) & POS_MASK;
          if (D >= FAR_DISTANCE && ((c - p) & POS_MASK) <= fill_dist + REPLACED_MARGIN) break;
          bool reject = (D >= FAR_DISTANCE && best_dist <= FAR_DISTANCE && L == B + 1) ||
                        (D >= LONG_DISTANCE && L <= 3) || L <= 2;
          if (!reject) {
            B = L;
            best_dist = D;
            if (L + 1 >= max_len) break;
            pB = w[(p + B) & POS_MASK];
            pB1 = w[(p + B - 1) & POS_MASK];
          }
        }
        if (steps <= 0) break;
      }
    }
    if (!NextCandidate(s, links, h, c, steps)) break;
  }
  s.warmed = shadow;
  best.length = B;
  best.dist = best_dist;
}

enum LazyVerdict { LAZY_KEEP_MATCH, LAZY_LITERAL };

// The lazy look-ahead from p + 1 (not inserted; its hash is s.lazy_hash) against the
// match (B, D) found at p. kNoteTie: *tie is set when a candidate one longer than B came
// up, whose verdict depends on the last match's distance.
template <bool kNoteTie = false>
inline LazyVerdict SearchLazy(Compress20State& s, uint32_t p, uint32_t B, uint32_t D, bool* tie = nullptr) {
  const uint32_t q = (p + 1) & POS_MASK;
  const uint16_t h = s.lazy_hash;
  uint32_t c = s.hash_heads[h >> 1];
  if (c == 0 || LowHashAt(s, c) != (h & 0xFF)) return LAZY_KEEP_MATCH;
  const uint32_t max_len = s.max_length;
  const uint16_t* links = s.links;
  int steps = s.lazy_limit;
  int fails = 0;
  const uint8_t* w = s.window;
  const uint8_t q2 = w[(q + 2) & POS_MASK], qB = w[(q + B) & POS_MASK];
  for (;;) {
    if (c == q) break;
    if (w[(c + B) & POS_MASK] != qB) {
      if (++fails == 3) {
        fails = 0;
        if (--steps <= 0) break;
        if ((w[(c + 2) & POS_MASK] ^ q2) & 0x1F) break;
      }
    } else {
      fails = 0;
      uint32_t L = static_cast<uint32_t>(CompareAt(s, c, q, LAZY_COMPARE));
      if (L > max_len) L = max_len;
      --steps;
      if (L > B) {
        uint32_t D2 = (q - c) & POS_MASK;
        if (D2 < D) return LAZY_LITERAL;
        if (D2 >= LAZY_FAR_DISTANCE) return LAZY_KEEP_MATCH;
        if constexpr (kNoteTie) {
          if (L == B + 1) *tie = true;
        }
        if (L >= B + 2 || (L == B + 1 && D2 == s.last_dist)) return LAZY_LITERAL;
      }
      if (steps <= 0) break;
    }
    if (!NextCandidate(s, links, h, c, steps)) break;
  }
  return LAZY_KEEP_MATCH;
}

}  // namespace match_finder
