// audio_decode.h - the audio (multimedia) predictor of method 2.0: an adaptive linear
// filter over the deltas of one channel and the delta of the previous channel.
//
// The decoder turns a delta symbol into a byte (DecodeAudioByte); the compressor turns a
// byte into the symbol with EncodeAudioByte. Both run the same AudioStep, so the two
// sides cannot drift apart. All arithmetic is 16-bit signed with products and sums
// keeping their low 16 bits.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/method20_tables.h"

// Shifts the deltas for a new byte and returns the predicted byte. The sum is formed in
// int and cut to 16 bits once: its low 16 bits are those of the 16-bit running sum.
[[gnu::always_inline]] inline uint8_t AudioPredict(AudioChannelState& v, int16_t channel_delta) {
  v.byte_count = static_cast<uint16_t>(v.byte_count + 1);
  int d0 = v.last_delta;
  int d1 = static_cast<int16_t>(v.last_delta - v.delta[0]);
  int d2 = v.delta[1], d3 = v.delta[2];
  v.delta[3] = static_cast<int16_t>(d3);
  v.delta[2] = static_cast<int16_t>(d2);
  v.delta[1] = static_cast<int16_t>(d1);
  v.delta[0] = static_cast<int16_t>(d0);
  int p = 8 * v.last_byte + v.weight[0] * d0 + v.weight[1] * d1 + v.weight[2] * d2 +
          v.weight[3] * d3 + v.weight[4] * channel_delta;
  return static_cast<uint8_t>(static_cast<int16_t>(static_cast<uint16_t>(p)) >> 3);
}

// Moves the weight that error sum `best` names: index 2j+1 lowers weight[j] (down to
// -17), index 2j+2 raises it (up to 16), index 0 changes nothing.
template <typename Weight>
inline void AudioMoveWeight(Weight* weight, uint32_t best) {
  if (best == 0) return;
  uint32_t j = (best - 1) >> 1;
  if (best & 1) {
    if (weight[j] >= -16) weight[j]--;
  } else {
    if (weight[j] < 16) weight[j]++;
  }
}

// Picks the best of the eleven error sums every 32 bytes (unsigned; the lower index
// wins ties) and moves its weight. Inline so that a decoder keeping the channel states
// in locals does not hand their address to another function.
inline void AudioAdaptWeights(AudioChannelState& v) {
  uint16_t* sum = v.error_sum;
  int best = 0;
  uint16_t min = sum[0];
  for (int i = 1; i < 11; i++) {
    if (sum[i] < min) {
      min = sum[i];
      best = i;
    }
  }
  for (int i = 0; i < 11; i++) sum[i] = 0;
  AudioMoveWeight(v.weight, static_cast<uint32_t>(best));
}

static inline uint16_t AudioAbs16(int v) {
  int16_t s = static_cast<int16_t>(v);
  return static_cast<uint16_t>(s < 0 ? -s : s);
}

// Adapts the filter after byte `out` was coded with symbol s.
[[gnu::always_inline]] inline void AudioAdapt(AudioChannelState& v, int16_t& channel_delta, uint8_t symbol, uint8_t out) {
  int e = static_cast<int8_t>(symbol) * 8;
  uint16_t* sum = v.error_sum;
  int d0 = v.delta[0], d1 = v.delta[1], d2 = v.delta[2], d3 = v.delta[3], dc = channel_delta;
  sum[0] = static_cast<uint16_t>(sum[0] + AudioAbs16(e));
  sum[1] = static_cast<uint16_t>(sum[1] + AudioAbs16(e - d0));
  sum[2] = static_cast<uint16_t>(sum[2] + AudioAbs16(e + d0));
  sum[3] = static_cast<uint16_t>(sum[3] + AudioAbs16(e - d1));
  sum[4] = static_cast<uint16_t>(sum[4] + AudioAbs16(e + d1));
  sum[5] = static_cast<uint16_t>(sum[5] + AudioAbs16(e - d2));
  sum[6] = static_cast<uint16_t>(sum[6] + AudioAbs16(e + d2));
  sum[7] = static_cast<uint16_t>(sum[7] + AudioAbs16(e - d3));
  sum[8] = static_cast<uint16_t>(sum[8] + AudioAbs16(e + d3));
  sum[9] = static_cast<uint16_t>(sum[9] + AudioAbs16(e - dc));
  sum[10] = static_cast<uint16_t>(sum[10] + AudioAbs16(e + dc));

  v.last_delta = static_cast<int8_t>(static_cast<uint8_t>(out - v.last_byte));
  channel_delta = v.last_delta;
  v.last_byte = out;
  if ((v.byte_count & 31) == 0) AudioAdaptWeights(v);
}

// Decodes delta symbol s (0..255) for channel state v; returns the byte.
[[gnu::always_inline]] inline uint8_t DecodeAudioByte(AudioChannelState& v, int16_t& channel_delta, uint8_t s) {
  uint8_t predicted = AudioPredict(v, channel_delta);
  uint8_t out = static_cast<uint8_t>(predicted - s);
  AudioAdapt(v, channel_delta, s, out);
  return out;
}

// The compressor's side: the delta symbol that codes byte x.
[[gnu::always_inline]] inline uint8_t EncodeAudioByte(AudioChannelState& v, int16_t& channel_delta, uint8_t x) {
  uint8_t predicted = AudioPredict(v, channel_delta);
  uint8_t s = static_cast<uint8_t>(predicted - x);
  AudioAdapt(v, channel_delta, s, x);
  return s;
}

// ---- The predictor in a decoding loop's form ------------------------------------------
// AudioLane holds one channel's AudioChannelState so that the eleven error sums update
// with two 8-lane vector steps per byte instead of eleven scalar ones. DecodeAudioLane
// gives exactly DecodeAudioByte's bytes and, through FromAudioLane, its state.
typedef int16_t AudioVec __attribute__((vector_size(16)));
typedef uint16_t AudioSums __attribute__((vector_size(16)));  // wrap at 16 bits

// e = (s read as a signed byte) x 8 in every lane, per symbol s.
struct AudioErrorVectors {
  AudioVec e[256];
  constexpr AudioErrorVectors() : e{} {
    for (int s = 0; s < 256; s++) {
      int16_t v = static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(s)) * 8);
      e[s] = AudioVec{v, v, v, v, v, v, v, v};
    }
  }
};
inline constexpr AudioErrorVectors audio_error_vectors{};

struct AudioLane {
  // Lanes 0-3: |e - delta[j]| (sums 1, 3, 5, 7), lane 4: |e - channel_delta| (sum 9),
  // lane 5: |e| (sum 0); the rest unused.
  AudioSums sum_minus;
  // Lanes 0-3: |e + delta[j]| (sums 2, 4, 6, 8), lane 4: |e + channel_delta| (sum 10).
  AudioSums sum_plus;
  AudioVec deltas;      // delta[0..3] in lanes 0-3, the rest zero
  int32_t weight[5];
  int32_t last_delta;
  int32_t last_byte;
  uint32_t byte_count;  // low 16 bits as byte_count
};

inline AudioLane ToAudioLane(const AudioChannelState& v) {
  AudioLane l{};
  const uint16_t* s = v.error_sum;
  l.sum_minus = AudioSums{s[1], s[3], s[5], s[7], s[9], s[0], 0, 0};
  l.sum_plus = AudioSums{s[2], s[4], s[6], s[8], s[10], 0, 0, 0};
  l.deltas = AudioVec{v.delta[0], v.delta[1], v.delta[2], v.delta[3], 0, 0, 0, 0};
  for (int j = 0; j < 5; j++) l.weight[j] = v.weight[j];
  l.last_delta = v.last_delta;
  l.last_byte = v.last_byte;
  l.byte_count = v.byte_count;
  return l;
}

inline void FromAudioLane(const AudioLane& l, AudioChannelState& v) {
  uint16_t* s = v.error_sum;
  s[0] = l.sum_minus[5];
  for (int j = 0; j < 5; j++) {
    s[2 * j + 1] = l.sum_minus[j];
    s[2 * j + 2] = l.sum_plus[j];
  }
  for (int j = 0; j < 4; j++) v.delta[j] = l.deltas[j];
  for (int j = 0; j < 5; j++) v.weight[j] = static_cast<int16_t>(l.weight[j]);
  v.last_delta = static_cast<int16_t>(l.last_delta);
  v.last_byte = static_cast<uint8_t>(l.last_byte);
  v.byte_count = static_cast<uint16_t>(l.byte_count);
}

// Every 32 bytes: the same choice as AudioAdaptWeights, on the lane's sums. The smallest
// of (sum << 4 | index) is the smallest sum with the lowest index among equal ones. The
// lane goes in and out by value, so that a decoding loop's lanes need no address.
[[gnu::noinline]] inline AudioLane AudioLaneAdaptWeights(AudioLane l) {
  uint32_t best = static_cast<uint32_t>(l.sum_minus[5]) << 4;  // sum 0
  for (int j = 0; j < 5; j++) {
    uint32_t minus = static_cast<uint32_t>(l.sum_minus[j]) << 4 | static_cast<uint32_t>(2 * j + 1);
    uint32_t plus = static_cast<uint32_t>(l.sum_plus[j]) << 4 | static_cast<uint32_t>(2 * j + 2);
    best = minus < best ? minus : best;
    best = plus < best ? plus : best;
  }
  l.sum_minus = AudioSums{};
  l.sum_plus = AudioSums{};
  AudioMoveWeight(l.weight, best & 15);
  return l;
}

// Decodes delta symbol s (0..255) for lane l; returns the byte.
[[gnu::always_inline]] inline uint8_t DecodeAudioLane(AudioLane& l, int32_t& channel_delta, uint32_t s) {
  l.byte_count++;
  AudioVec old = l.deltas;
  int32_t d0 = l.last_delta;
  int32_t d1 = static_cast<int16_t>(d0 - old[0]);
  int32_t d2 = old[1], d3 = old[2];
  AudioVec shifted = __builtin_shufflevector(old, AudioVec{}, 8, 8, 1, 2, 8, 8, 8, 8);
  shifted[0] = static_cast<int16_t>(d0);
  shifted[1] = static_cast<int16_t>(d1);
  l.deltas = shifted;
  int32_t cd = channel_delta;
  int32_t p = 8 * l.last_byte + l.weight[0] * d0 + l.weight[1] * d1 + l.weight[2] * d2 + l.weight[3] * d3 +
              l.weight[4] * cd;
  uint32_t predicted = static_cast<uint8_t>(static_cast<int16_t>(static_cast<uint16_t>(p)) >> 3);
  uint32_t out = (predicted - s) & 0xFF;

  // Lanes 0-3 the new deltas, lane 4 channel_delta, lanes 5-7 zero.
  AudioVec e = audio_error_vectors.e[s & 0xFF];
  AudioVec d = shifted;
  d[4] = static_cast<int16_t>(cd);
  AudioVec minus = e - d, plus = e + d;
  AudioVec minus_sign = minus >> 15, plus_sign = plus >> 15;
  l.sum_minus += std::bit_cast<AudioSums>((minus ^ minus_sign) - minus_sign);
  l.sum_plus += std::bit_cast<AudioSums>((plus ^ plus_sign) - plus_sign);

  l.last_delta = static_cast<int8_t>(static_cast<uint8_t>(out - static_cast<uint32_t>(l.last_byte)));
  channel_delta = l.last_delta;
  l.last_byte = static_cast<int32_t>(out);
  if ((l.byte_count & 31) == 0) l = AudioLaneAdaptWeights(l);
  return static_cast<uint8_t>(out);
}
