// decode20_input.h - pieces shared by the two method 2.0 decoders: the input refill,
// the state reset of a non-solid file and the refill thresholds.
#pragma once

#include <cstdint>

#include "codec/decompress20.h"

// Refill thresholds: the main loop refills when in_addr passes MAIN_REFILL_AT, the table
// reader when it passes TABLE_REFILL_AT before a code length, and before a table block
// when it passes TABLE_START_REFILL_AT. With at most 51 bits per main-loop step and 22
// bits per code length, in_addr stays below 8,191.
constexpr uint32_t MAIN_REFILL_AT = 8162;
constexpr uint32_t TABLE_REFILL_AT = 8187;
constexpr uint32_t TABLE_START_REFILL_AT = 8167;

// Refills dec.in: the file's first read fills all 8,192 bytes; later ones keep the last
// 32 bytes in front and read up to 8,160 behind them. dec.data_end follows where the
// packed data ends in the buffer. When the position has passed it (only corrupt data
// gets there) the file ends: dec.count becomes -1 and nothing is read.
//
// The decoders also end the file as soon as their position passes dec.data_end between
// refills, so a corrupt stream or a lying size cannot make them decode stale bytes for
// long: at most one step past the data.
void RefillInput();

// Clears the state of a non-solid file: distances, audio state, old_lengths, pointers.
// The window itself is cleared by the caller.
void ResetDecodeState();

// Restarts the bit input for a new file (solid or not) and makes its first read.
void StartDecodeInput();

// Decodes the main or audio symbol that may follow a file's last byte; reads the new
// tables when it is the new-table symbol (so the next solid file starts with them).
void DecodeEndLookAhead();
