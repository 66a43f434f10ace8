// audio_analyse.h - AnalyseAudio: decides per 2 KB chunk of a read whether the data is
// sampled sound, and with how many interleaved channels, and writes the mode changes into
// the SwitchList the compressor follows.
#pragma once

#include <cstdint>

#include "codec/compress20.h"

constexpr int AUDIO_CHUNK_BYTES = 2048;
constexpr int AUDIO_EXAMINED_BYTES = 2000;

// Examines count bytes at data (a read that starts at window position start_pos) and
// fills compress20.switch_list with absolute window positions, ended by pos 0xFFFF.
// Uses and updates the analyser's memory in compress20 (last chunk audio, consecutive
// audio chunks) and follows compress20.multimedia (0: the list is just the terminator).
void AnalyseAudio(const uint8_t* data, int count, uint32_t start_pos);

// The channel count (best stride 1..4) of the chunk at data + c (at least 2,008 bytes
// readable there) and whether it is audio; exposed for tests. audio_run: consecutive audio
// chunks before it. The repeated-pair table (positions relative to data) is cleared by
// ClearAudioRepeats at the start of every read.
int ClassifyAudioChunk(const uint8_t* data, int c, int multimedia, uint32_t audio_run, bool* is_audio);
void ClearAudioRepeats();
