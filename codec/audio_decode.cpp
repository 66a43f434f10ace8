// audio_decode.cpp - the weight adaptation of the audio predictor, every 32 bytes.
#include "codec/audio_decode.h"

void AudioAdaptWeights(AudioChannelState& v) {
  uint16_t* sum = v.error_sum;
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
