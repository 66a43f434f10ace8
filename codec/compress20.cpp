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

#include "codec/audio_analyse.h"
#include "codec/audio_decode.h"
#include "codec/encode_tokens.h"
#include "codec/match_finder.h"

ZOK_PER_THREAD Compress20State compress20{};  // per thread: each pack worker has its own
// window_flags (codec/method20_tables.h) is defined beside the decoder, whose flushes set it too.

namespace {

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
// source, -1 on failure.
int ReadWindow(Compress20State& s) {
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
  AnalyseAudio(s.window + s.fill, n, s.fill);
  s.fill = (s.fill + static_cast<uint32_t>(n)) & POS_MASK;
  return n;
}

// Takes the switch-list entries that are close ahead (or already passed).
bool TakeSwitches(Compress20State& s) {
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

// Audio step: the predictor codes the byte at the current position.
inline void AudioStep(Compress20State& s) {
  uint32_t p = s.pos;
  uint8_t sym = EncodeAudioByte(s.audio_state[s.cur_channel], s.channel_delta, At(s, p));
  Token2(s, static_cast<uint8_t>(TOKEN_AUDIO + s.cur_channel), sym);
  Insert(s, p);
  s.cur_channel = s.cur_channel + 1 < s.channels ? s.cur_channel + 1 : 0;
  s.pos = (p + 1) & POS_MASK;
}

inline void LiteralStep(Compress20State& s) {
  uint32_t p = s.pos;
  Token2(s, TOKEN_LITERAL, At(s, p));
  Insert(s, p);
  s.pos = (p + 1) & POS_MASK;
}

// Emits the match (B, D) at the current position: the token kind follows from the last
// match and the four last distances.
inline void EmitMatch(Compress20State& s, uint32_t B, uint32_t D) {
  uint32_t p = s.pos;
  InsertRun(s, p + 1, B - 1);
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

// LZ step at the current position with rem bytes read ahead (rem > 6).
inline void LzStep(Compress20State& s, uint32_t rem) {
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
    Token2(s, TOKEN_LITERAL, At(s, p));
    s.pos = (p + 1) & POS_MASK;
    return;
  }
  if (static_cast<uint32_t>(s.chain_limit) >= LAZY_MIN_CHAIN && best.length < MAIN_LIMIT &&
      best.dist != s.last_dist) {
    s.lazy_hash = RollHash(s, s.hash, p + 1);
    if (SearchLazy(s, p, best.length, best.dist) == LAZY_LITERAL) {
      Token2(s, TOKEN_LITERAL, At(s, p));
      s.pos = (p + 1) & POS_MASK;
      return;
    }
  }
  EmitMatch(s, best.length, best.dist);
}

// Clears the state that a non-solid file (or a rebuilt window) starts from: last match,
// distances, best distance and the hash heads.
void ClearMatchState(Compress20State& s) {
  s.last_dist = s.last_length = 0;
  std::memset(s.old_dist, 0, sizeof(s.old_dist));
  s.old_dist_index = 0;
  s.best_dist = 0;
  s.hash = s.lazy_hash = 0;
  s.audio = false;
  s.window_filled = false;
  std::memset(s.hash_heads, 0, (static_cast<size_t>(s.hash_mask) + 1) / 2 * sizeof(uint16_t));
}

void SetMemory(Compress20State& s, uint8_t* window, uint16_t* chain_low, uint16_t* chain_high,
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

}  // namespace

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
  s.solid = solid;
  s.chain_limit = chain_limit;

  Token1(s, TOKEN_FILE_START);
  if (!FlushIfFull(s)) return -1;
  if (!solid) {
    ClearMatchState(s);
    std::memset(s.audio_state, 0, sizeof(s.audio_state));
    s.channels = 1;
    s.cur_channel = 0;
    s.channel_delta = 0;
    std::memset(s.pair_table, 0xC0, sizeof(s.pair_table));
    // The bytes past the end of a file are hashed with its last positions; clearing the
    // window makes them the same on every run, so the output depends on the input only.
    std::memset(window, 0, 65536);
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

  // A file's last token is never followed by a flush of the token buffer: the flush then
  // waits for TOKEN_FILE_END, so the block closes the file's packed data. Otherwise the
  // next block would begin with TOKEN_FILE_END and announce its tables (new-table symbol
  // plus table header) at the very end of this file's data, where a reader takes them
  // only through its end-of-file look-ahead; that look-ahead does not run when the data
  // ends exactly with a full input buffer, and the next solid file would then be decoded
  // with the old tables. The token buffer has room for the one byte more.
  if (ReadWindow(s) < 0) return -1;
  for (;;) {
    uint32_t rem = (s.fill - s.pos) & POS_MASK;
    if (rem == 0) {
      int n = ReadWindow(s);
      if (n < 0) return -1;
      if (n == 0) break;
      if (!FlushIfFull(s)) return -1;  // the file goes on after all
      continue;
    }
    if (!TakeSwitches(s)) return -1;
    if (s.audio) AudioStep(s);
    else if (rem <= TAIL_LITERALS) LiteralStep(s);
    else LzStep(s, rem);
    if (s.pos != s.fill) {
      if (!FlushIfFull(s)) return -1;
      if (((s.fill - s.pos) & POS_MASK) < READ_AHEAD_MIN && !s.source_done) {
        if (ReadWindow(s) < 0) return -1;
      }
    } else {
      // Everything read is coded: flush only once more data has come.
      if (!s.source_done && ReadWindow(s) < 0) return -1;
      if (s.pos != s.fill && !FlushIfFull(s)) return -1;
    }
  }
  Token1(s, TOKEN_FILE_END);
  if (s.audio) {
    if (s.encode_tokens() < 0) return -1;
  } else if (!FlushIfFull(s)) {
    return -1;
  }
  return 0;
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
