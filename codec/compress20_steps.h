// compress20_steps.h - the steps of the method 2.0 compressor's front end and its main
// loop, shared by Compress20 (codec/compress20.cpp) and the parse in pieces
// (codec/parallel_parse.cpp).
//
// The main loop is a template on a step policy, so that one loop serves three users
// without a branch in the hot path:
//  - SearchPolicy (Compress20): every step searches and writes its tokens;
//  - the piece parse: every step searches, and only the decision (literal, match (B, D)
//    or a one-byte audio or tail step) is recorded; no token is written;
//  - the replay: the decisions of the pieces are turned into tokens in order, with every
//    read, mode switch and block cut where Compress20 makes them, without searching.
// The policy also says what happens after a read (the audio analyser, or a switch list
// worked out ahead) and where a piece ends.
//
// The parse is a function of the data, the position and the last match's distance: the
// tables at a token's start hold every earlier position (each position is inserted once,
// in order), the read schedule and so the window, the fill distance and the maximum
// length follow from the position, and the audio mode follows from the switch list and
// the position. Only the lazy evaluation looks at the last match's distance. The ring of
// old distances, the last length and the audio predictors change the token bytes, not
// the decisions.
#pragma once

#include <cstring>

#include "codec/audio_analyse.h"
#include "codec/audio_decode.h"
#include "codec/compress20.h"
#include "codec/match_finder.h"

namespace compress20_steps {

using namespace match_finder;

constexpr int FIRST_READ_BYTES = 61440;
constexpr uint32_t READ_AHEAD_MIN = 297;   // read again when fewer bytes are left
constexpr uint32_t SWITCH_AHEAD = 272;     // take a mode switch this close
constexpr uint32_t TAIL_LITERALS = 6;      // the last bytes are never matched
constexpr uint32_t LAZY_MIN_CHAIN = 35;

inline void Token1(Compress20State& s, uint8_t kind) { s.token_buffer[s.token_fill++] = kind; }
inline void Token2(Compress20State& s, uint8_t kind, uint8_t a) {
  uint8_t* t = s.token_buffer + s.token_fill;
  t[0] = kind;
  t[1] = a;
  s.token_fill += 2;
}

// Encodes the token buffer once it is full. false: the output failed.
inline bool FlushIfFull(Compress20State& s) {
  if (s.token_fill < TOKEN_BUFFER_FLUSH_BYTES) return true;
  return s.encode_tokens() >= 0;
}

inline bool EncodePending(Compress20State& s) { return s.token_fill == 0 || s.encode_tokens() >= 0; }

// One read into the window at the fill position. Returns the count, 0 at the end of the
// source, -1 on failure. The policy's AfterRead sets the switch list for the bytes read.
template <class Policy>
int ReadWindow(Compress20State& s, Policy& policy) {
  int count;
  if (s.first_read) {
    count = FIRST_READ_BYTES;
    if (s.fill + count > 65536) count = static_cast<int>(65536 - s.fill);
  } else {
    if (s.fill == 0) {  // the reads have gone round the window once
      s.window_filled = true;
      window_flags.window_wrapped = true;
    }
    count = static_cast<int>(AUDIO_CHUNK_BYTES - (s.fill & (AUDIO_CHUNK_BYTES - 1)));
  }
  int n = s.read_source(s.window + s.fill, count);
  if (n < 0) return -1;
  if (n > count) n = count;
  if (n == 0) {
    s.source_done = true;
    return 0;
  }
  window_flags.window_used = true;
  s.first_read = false;
  policy.AfterRead(s, n);
  s.fill = (s.fill + static_cast<uint32_t>(n)) & POS_MASK;
  return n;
}

// Takes the switch-list entries that are close ahead (or already passed).
inline bool TakeSwitches(Compress20State& s) {
  for (;;) {
    const SwitchEntry& e = s.switch_list[s.switch_next];
    if (e.pos == 0xFFFF) return true;
    uint32_t ahead = (e.pos - s.pos) & POS_MASK;
    if (ahead >= SWITCH_AHEAD && ahead < FAR_DISTANCE) return true;
    s.switch_next++;
    if (e.mode == 0) {
      // LZ from here. The channel stays: the decoder keeps it over an LZ table too.
      if (!s.audio) continue;
      if (!EncodePending(s)) return false;
      Token1(s, TOKEN_TO_LZ);
      s.audio = false;
    } else {
      if (s.cur_channel >= e.mode) s.cur_channel = 0;
      if (s.audio && s.channels == e.mode) continue;
      if (!EncodePending(s)) return false;
      Token2(s, TOKEN_TO_AUDIO, e.mode);
      s.audio = true;
      s.channels = e.mode;
    }
  }
}

// Audio step: the predictor codes the byte at the current position. kInsert: the
// position goes into the match tables (not when replaying decisions).
template <bool kInsert>
inline void AudioStep(Compress20State& s) {
  uint32_t p = s.pos;
  uint8_t sym = EncodeAudioByte(s.audio_state[s.cur_channel], s.channel_delta, At(s, p));
  Token2(s, static_cast<uint8_t>(TOKEN_AUDIO + s.cur_channel), sym);
  if constexpr (kInsert) Insert(s, p);
  s.cur_channel = s.cur_channel + 1 < s.channels ? s.cur_channel + 1 : 0;
  s.pos = (p + 1) & POS_MASK;
}

template <bool kInsert>
inline void LiteralStep(Compress20State& s) {
  uint32_t p = s.pos;
  Token2(s, TOKEN_LITERAL, At(s, p));
  if constexpr (kInsert) Insert(s, p);
  s.pos = (p + 1) & POS_MASK;
}

// Emits the match (B, D) at the current position: the token kind follows from the last
// match and the four last distances.
template <bool kInsert>
inline void EmitMatch(Compress20State& s, uint32_t B, uint32_t D) {
  uint32_t p = s.pos;
  if constexpr (kInsert) InsertRun(s, p + 1, B - 1);
  uint8_t* t = s.token_buffer + s.token_fill;
  if (D == s.last_dist && B == s.last_length) {
    t[0] = TOKEN_REPEAT;
    s.token_fill += 1;
  } else {
    s.last_dist = D;
    s.last_length = B;
    int k = -1;
    for (int i = 0; i < 4; i++)
      if (s.old_dist[(s.old_dist_index - 1 - i) & 3] == D) {
        k = i;
        break;
      }
    if (k >= 0) {
      uint32_t v = B - 2 - (D >= OLD_DIST_LONGER ? 1 : 0) - (D >= DIST_LONGER_1 ? 1 : 0);
      t[0] = TOKEN_OLD_DIST;
      t[1] = static_cast<uint8_t>(k);
      t[2] = static_cast<uint8_t>(v);
      s.token_fill += 3;
    } else if (B == 2) {
      t[0] = TOKEN_SHORT;
      t[1] = static_cast<uint8_t>(D - 1);
      s.token_fill += 2;
    } else {
      uint32_t v = B - 3 - (D >= DIST_LONGER_1 ? 1 : 0);
      t[0] = TOKEN_MATCH;
      t[1] = static_cast<uint8_t>(v);
      t[2] = static_cast<uint8_t>(D - 1);
      t[3] = static_cast<uint8_t>((D - 1) >> 8);
      s.token_fill += 4;
    }
  }
  s.old_dist[s.old_dist_index & 3] = D;
  s.old_dist_index = (s.old_dist_index + 1) & 3;
  s.pos = (p + B) & POS_MASK;
}

// The LZ step at the current position with rem bytes read ahead (rem > 6): inserts the
// position, searches, judges the match lazily and hands the decision to the sink:
// sink.Literal(s) or sink.Match(s, B, D), which write (or record) it and move on;
// sink.UsesLastDist(s, dist, tie) is told where the decision looks at the last match's
// distance (kNoteTie: the sink wants to know about ties).
template <class Sink>
[[gnu::always_inline]] inline void LzStep(Compress20State& s, uint32_t rem, Sink& sink) {
  const uint32_t p = s.pos;
  s.max_length = rem - 1 < static_cast<uint32_t>(MAX_MATCH_LENGTH) ? rem - 1 : MAX_MATCH_LENGTH;
  uint8_t old_pair = Insert(s, p);
  // The head of the next position's chain, which the search follows alongside.
  const uint32_t next_head = s.hash_heads[RollHash(s, s.hash, p + 1) >> 1];

  Match best{1, 0};
  uint32_t q = (p & 0xFF00) | old_pair;
  if (q >= p) q = (q - 256) & POS_MASK;
  if (At(s, q) == At(s, p) && At(s, q + 1) == At(s, p + 1)) {
    best.length = 2;
    best.dist = (p - q) & POS_MASK;
  }
  SearchMain(s, p, Link(s, p), rem, best, next_head);
  s.best_dist = best.dist;

  if (best.length == 1 || (!s.window_filled && best.dist > p)) {
    sink.Literal(s);
    return;
  }
  if (static_cast<uint32_t>(s.chain_limit) >= LAZY_MIN_CHAIN && best.length < MAIN_LIMIT) {
    // The decision depends on the last match's distance: it is the same for every
    // distance but best.dist unless a lazy candidate one longer than B came up (tie).
    bool tie = false;
    if (best.dist != s.last_dist) {
      s.lazy_hash = RollHash(s, s.hash, p + 1);
      if (SearchLazy<Sink::kNoteTie>(s, p, best.length, best.dist, &tie) == LAZY_LITERAL) {
        sink.UsesLastDist(s, best.dist, tie);
        sink.Literal(s);
        return;
      }
    }
    sink.UsesLastDist(s, best.dist, tie);
  }
  sink.Match(s, best.length, best.dist);
}

// The sink of Compress20's LZ step: the tokens.
struct TokenSink {
  static constexpr bool kNoteTie = false;
  void UsesLastDist(const Compress20State&, uint32_t, bool) {}
  [[gnu::always_inline]] void Literal(Compress20State& s) {
    Token2(s, TOKEN_LITERAL, At(s, s.pos));
    s.pos = (s.pos + 1) & POS_MASK;
  }
  [[gnu::always_inline]] void Match(Compress20State& s, uint32_t B, uint32_t D) { EmitMatch<true>(s, B, D); }
};

// Compress20's own policy: search every step, analyse every read.
struct SearchPolicy {
  static constexpr bool kCanStop = false;
  bool Stop(const Compress20State&) const { return false; }
  void AfterRead(Compress20State& s, int n) { AnalyseAudio(s.window + s.fill, n, s.fill); }
  [[gnu::always_inline]] void Lz(Compress20State& s, uint32_t rem) {
    TokenSink sink;
    LzStep(s, rem, sink);
  }
  [[gnu::always_inline]] void Audio(Compress20State& s) { AudioStep<true>(s); }
  [[gnu::always_inline]] void Literal(Compress20State& s) { LiteralStep<true>(s); }
  bool Failed() const { return false; }
};

// The caller's memory for the tables and the window.
inline void SetMemory(Compress20State& s, uint8_t* window, uint16_t* chain_low, uint16_t* chain_high,
                      uint16_t* hash_heads, uint8_t hash_mask_high) {
  s.window = window;
  s.chain[0] = chain_low;
  s.chain[1] = chain_high;
  // The walk indexes one table by the 16-bit position: the work area's two tables when
  // they lie back to back (as they do without expanded memory), else a table of our own.
  static ZOK_PER_THREAD uint16_t own_links[65536] = {};
  s.links = chain_high == chain_low + CHAIN_TABLE_ENTRIES ? chain_low : own_links;
  s.hash_heads = hash_heads;
  s.hash_mask = static_cast<uint16_t>((hash_mask_high << 8) | 0xFF);
}

// Clears the state that a non-solid file (or a rebuilt window) starts from: last match,
// distances, best distance and the hash heads.
inline void ClearMatchState(Compress20State& s) {
  s.last_dist = s.last_length = 0;
  std::memset(s.old_dist, 0, sizeof(s.old_dist));
  s.old_dist_index = 0;
  s.best_dist = 0;
  s.hash = s.lazy_hash = 0;
  s.audio = false;
  s.window_filled = false;
  std::memset(s.hash_heads, 0, (static_cast<size_t>(s.hash_mask) + 1) / 2 * sizeof(uint16_t));
}

// The start of a file up to its first read (Compress20's steps 1 and 2). false: the
// output failed.
inline bool StartFile(Compress20State& s, bool solid, int chain_limit) {
  s.solid = solid;
  s.chain_limit = chain_limit;
  Token1(s, TOKEN_FILE_START);
  if (!FlushIfFull(s)) return false;
  if (!solid) {
    ClearMatchState(s);
    std::memset(s.audio_state, 0, sizeof(s.audio_state));
    s.channels = 1;
    s.cur_channel = 0;
    s.channel_delta = 0;
    std::memset(s.pair_table, 0xC0, sizeof(s.pair_table));
    // The bytes past the end of a file are hashed with its last positions; clearing the
    // window makes them the same on every run, so the output depends on the input only.
    std::memset(s.window, 0, 65536);
    s.pos = 0;
    window_flags.window_used = false;
    window_flags.window_wrapped = false;
  }
  s.lazy_limit = chain_limit / 2 < 200 ? chain_limit / 2 : 200;
  s.audio = false;
  if (window_flags.window_wrapped) s.window_filled = true;
  s.first_read = !window_flags.window_used;
  s.fill = s.pos;
  s.source_done = false;
  s.switch_list[0] = {0xFFFF, 0};
  s.switch_next = 0;
  return true;
}

// The main loop from the current position to the end of the source (or, for a policy
// that can stop, to where it stops). 0, or -1 when a callback failed.
//
// A file's last token is never followed by a flush of the token buffer: the flush then
// waits for TOKEN_FILE_END, so the block closes the file's packed data. Otherwise the
// next block would begin with TOKEN_FILE_END and announce its tables (new-table symbol
// plus table header) at the very end of this file's data, where a reader takes them
// only through its end-of-file look-ahead; that look-ahead does not run when the data
// ends exactly with a full input buffer, and the next solid file would then be decoded
// with the old tables. The token buffer has room for the one byte more.
template <class Policy>
inline int RunMainLoop(Compress20State& s, Policy& policy) {
  for (;;) {
    if constexpr (Policy::kCanStop) {
      if (policy.Stop(s)) return policy.Failed() ? -1 : 0;
    }
    uint32_t rem = (s.fill - s.pos) & POS_MASK;
    if (rem == 0) {
      int n = ReadWindow(s, policy);
      if (n < 0) return -1;
      if (n == 0) break;
      if (!FlushIfFull(s)) return -1;  // the file goes on after all
      continue;
    }
    if (!TakeSwitches(s)) return -1;
    if (s.audio) policy.Audio(s);
    else if (rem <= TAIL_LITERALS) policy.Literal(s);
    else policy.Lz(s, rem);
    if (s.pos != s.fill) {
      if (!FlushIfFull(s)) return -1;
      if (((s.fill - s.pos) & POS_MASK) < READ_AHEAD_MIN && !s.source_done) {
        if (ReadWindow(s, policy) < 0) return -1;
      }
    } else {
      // Everything read is coded: flush only once more data has come.
      if (!s.source_done && ReadWindow(s, policy) < 0) return -1;
      if (s.pos != s.fill && !FlushIfFull(s)) return -1;
    }
  }
  return policy.Failed() ? -1 : 0;
}

// The end of a file: TOKEN_FILE_END, and the block encoded at once after audio.
inline int FinishFile(Compress20State& s) {
  Token1(s, TOKEN_FILE_END);
  if (s.audio) {
    if (s.encode_tokens() < 0) return -1;
  } else if (!FlushIfFull(s)) {
    return -1;
  }
  return 0;
}

}  // namespace compress20_steps
