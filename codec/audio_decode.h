// audio_decode.h - the audio (multimedia) predictor of method 2.0: an adaptive linear
// filter over the deltas of one channel and the delta of the previous channel.
//
// The decoder turns a delta symbol into a byte (DecodeAudioByte); the compressor turns a
// byte into the symbol with EncodeAudioByte. Both run the same AudioStep, so the two
// sides cannot drift apart. All arithmetic is 16-bit signed with products and sums
// keeping their low 16 bits.
#pragma once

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

// Picks the best of the eleven error sums every 32 bytes (unsigned; the lower index
// wins ties) and moves one weight: index 2j+1 lowers weight[j] (down to -17), index 2j+2
// raises it (up to 16), index 0 changes nothing. Inline so that a decoder keeping the
// channel states in locals does not hand their address to another function.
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
  if (best != 0) {
    int j = (best - 1) >> 1;
    if (best & 1) {
      if (v.weight[j] >= -16) v.weight[j]--;
    } else {
      if (v.weight[j] < 16) v.weight[j]++;
    }
  }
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
