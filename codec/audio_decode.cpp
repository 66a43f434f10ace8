// audio_decode.cpp - the error sums and weight adaptation of the audio predictor.
#include "codec/audio_decode.h"

static inline uint16_t Abs16(int v) {
  int16_t s = static_cast<int16_t>(v);
  return static_cast<uint16_t>(s < 0 ? -s : s);
}

void AudioAdapt(AudioChannelState& v, int16_t& channel_delta, uint8_t symbol, uint8_t out) {
  int e = static_cast<int8_t>(symbol) * 8;
  uint16_t* sum = v.error_sum;
  sum[0] = static_cast<uint16_t>(sum[0] + Abs16(e));
  for (int j = 0; j < 4; j++) {
    sum[1 + 2 * j] = static_cast<uint16_t>(sum[1 + 2 * j] + Abs16(e - v.delta[j]));
    sum[2 + 2 * j] = static_cast<uint16_t>(sum[2 + 2 * j] + Abs16(e + v.delta[j]));
  }
  sum[9] = static_cast<uint16_t>(sum[9] + Abs16(e - channel_delta));
  sum[10] = static_cast<uint16_t>(sum[10] + Abs16(e + channel_delta));

  v.last_delta = static_cast<int8_t>(static_cast<uint8_t>(out - v.last_byte));
  channel_delta = v.last_delta;
  v.last_byte = out;

  if ((v.byte_count & 31) == 0) {
    int best = 0;
    for (int i = 1; i < 11; i++)
      if (sum[i] < sum[best]) best = i;
    for (int i = 0; i < 11; i++) sum[i] = 0;
    if (best != 0) {
      int j = (best - 1) / 2;
      if (best & 1) {
        if (v.weight[j] >= -16) v.weight[j]--;
      } else {
        if (v.weight[j] < 16) v.weight[j]++;
      }
    }
  }
}
