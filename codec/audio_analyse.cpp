// audio_analyse.cpp - AnalyseAudio: per chunk, the stride (1..4 channels) whose sample
// differences are smallest, and a score from the turning points at that stride and the
// number of repeated byte pairs (text and code repeat; sound rarely does). Low scores are
// audio; the thresholds relax while a run of audio chunks goes on.
#include "codec/audio_analyse.h"

#include <cstring>

#include "codec/per_thread.h"

namespace {

inline int Signed8(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
inline uint32_t Abs(int v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

ZOK_PER_THREAD uint16_t repeat_table[1024] = {};  // per thread: pack workers analyse at once

}  // namespace

void ClearAudioRepeats() { std::memset(repeat_table, 0, sizeof(repeat_table)); }

int ClassifyAudioChunk(const uint8_t* x, int c, int multimedia, uint32_t audio_run, bool* is_audio) {
  uint32_t a[5][4] = {};
  uint32_t b[5][4] = {};
  uint32_t repeats = 0;
  for (int base = c; base < c + AUDIO_EXAMINED_BYTES; base += 16) {
    for (int p = base; p < base + 4 && p < c + AUDIO_EXAMINED_BYTES; p++) {
      for (int s = 1; s <= 4; s++) {
        int phase = s == 1 ? 0 : s == 2 ? (p & 1) : s == 3 ? ((p - c) % 3) : (p & 3);
        int d = Signed8(x[p + s] - x[p]);
        int e = Signed8(x[p + 2 * s] - x[p + s]);
        a[s][phase] += Abs(d);
        if (d != 0 && e != 0 && ((d < 0) != (e < 0))) b[s][phase] += Abs(d - e);
      }
      int h = ((x[p] * 4) ^ x[p + 1] ^ x[p + 2]) & 1023;
      int prev = repeat_table[h];
      if (prev != 0 && prev < p && x[prev] == x[p] && x[prev + 1] == x[p + 1]) repeats++;
      repeat_table[h] = static_cast<uint16_t>(p);
    }
  }
  // Stride s has s phases.
  uint32_t sum[5], turn[5];
  for (int s = 1; s <= 4; s++) {
    sum[s] = 0;
    turn[s] = b[s][0];
    for (int ph = 0; ph < s; ph++) {
      sum[s] += a[s][ph];
      if (b[s][ph] < turn[s]) turn[s] = b[s][ph];
    }
  }
  int m = 1;
  for (int s = 2; s <= 4; s++)
    if (sum[s] < sum[m]) m = s;
  uint32_t score = static_cast<uint32_t>(m) * turn[m] * turn[m] + 120000u * repeats;
  if (sum[m] * static_cast<uint32_t>(m) < 1000 && repeats < 200) score >>= 2;
  *is_audio = multimedia == 2 || score < 8000000u || (score < 17000000u && audio_run >= 1) ||
              (score < 30000000u && audio_run > 4);
  return m;
}

void AnalyseAudio(const uint8_t* data, int count, uint32_t start_pos) {
  Compress20State& s = compress20;
  int entries = 0;
  s.switch_next = 0;
  if (s.multimedia != 0) {
    // Classify every examined chunk first: a run's channel count is the one most of its
    // chunks show.
    constexpr int MAX_CHUNKS = 65536 / AUDIO_CHUNK_BYTES;
    bool audio[MAX_CHUNKS];
    uint8_t chans[MAX_CHUNKS];
    int chunks = 0;
    ClearAudioRepeats();
    for (int c = 0; c + AUDIO_EXAMINED_BYTES < count && chunks < MAX_CHUNKS; c += AUDIO_CHUNK_BYTES) {
      bool is_audio;
      chans[chunks] =
          static_cast<uint8_t>(ClassifyAudioChunk(data, c, s.multimedia, s.analyser_audio_run, &is_audio));
      audio[chunks] = is_audio;
      s.analyser_audio_run = is_audio ? s.analyser_audio_run + 1 : 0;
      chunks++;
    }
    bool in_audio = s.analyser_last_audio;
    for (int i = 0; i < chunks; i++) {
      uint32_t pos = (start_pos + static_cast<uint32_t>(i) * AUDIO_CHUNK_BYTES) & 0xFFFF;
      if (audio[i] && !in_audio) {
        int votes[5] = {};
        for (int j = i; j < chunks && audio[j]; j++) votes[chans[j]]++;
        int best = 1;
        for (int c = 2; c <= 4; c++)
          if (votes[c] > votes[best]) best = c;
        if (entries < SWITCH_LIST_ENTRIES) s.switch_list[entries++] = {static_cast<uint16_t>(pos), static_cast<uint8_t>(best)};
        in_audio = true;
      } else if (!audio[i] && in_audio) {
        if (entries < SWITCH_LIST_ENTRIES) s.switch_list[entries++] = {static_cast<uint16_t>(pos), 0};
        in_audio = false;
      }
    }
    s.analyser_last_audio = in_audio;
  }
  s.switch_list[entries] = {0xFFFF, 0};
}
