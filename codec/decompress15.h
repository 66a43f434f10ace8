// decompress15.h - the method 1.5 decoder: LZ77 over a 64 KB window without transmitted
// code tables, used for every member whose unp_ver is 15 or lower.
//
// Each step is chosen by flag bits; literals and long-match distance ranks are places in
// adaptive rank lists, and fixed prefix codes picked by running averages carry places
// and lengths. Like Decompress20 it writes through its window (flushed to the output
// callback), can pause after a flush and resume (analysis hand-over), stops after a
// flush when the viewer has set stream.remaining_size to VIEW_STOP_SIZE, and carries its
// whole state from file to file of a solid archive.
//
// Any byte sequence is a valid input (the member CRC finds damage): decoding never reads
// or writes outside its buffers, ends by the size count, or as soon as its position has
// passed the end of the packed data, and never hands out more than the file's size: the
// output of a last match that runs past the end is cut there (the window and state keep
// the whole match, so a following solid file decodes the same).
#pragma once

#include <cstdint>

#include "codec/bit_reader.h"

// Input buffer bytes the decoder uses of the buffer it is given (plus DECODE_INPUT_PAD).
constexpr uint32_t INPUT15_SIZE = DECODE_INPUT_SIZE;

// A rank list: entries with the value in the high byte and a use counter in the low
// byte, kept ordered by counter; counts[c] is the position of the first entry of
// counter c.
struct RankList {
  uint16_t ranks[256];
  uint8_t counts[256];
};

// The adaptive model's scalars (16-bit unless noted, as the format defines them).
struct Model15 {
  uint16_t place_avg = 0, long_place_avg = 0, short_len_avg = 0, long_len_avg = 0;
  uint16_t zero_len_stat = 0;
  uint8_t literal_count = 0, literal_mode = 0;
  uint8_t literal_weight = 0, match_weight = 0;
  uint16_t far_limit = 0;
  uint8_t short_toggle = 0;
  uint8_t repeat_state = 0;     // per call
  uint16_t last_dist = 0, last_length = 0;
  uint16_t old_dist[4] = {};
  uint32_t old_dist_index = 0;
  uint32_t flag_byte = 0;       // the flag bits still to take, top bit at bit 7
  int32_t flag_count = 0;
};

// Decoder state, kept between the files of a solid archive (and of a paused file).
struct Decode15State {
  RankList byte_ranks, long_dist_ranks, flag_ranks;
  uint8_t short_dist_ranks[256];
  Model15 m;
  uint32_t unp_ptr = 0, wr_ptr = 0;   // 16-bit window positions
  int64_t count = 0;                  // private remaining count of the file being decoded (up to 4 GB)
  // Bit input of the current call.
  uint32_t in_addr = 0, in_bit = 0;   // position in the input buffer
  uint32_t data_end = 0;              // valid packed bytes in the input buffer
  bool input_done = false;            // the packed data has ended (a short read)
};
extern Decode15State dec15;

// Decodes one file (or resumes a paused one) into `window` (64 KB) reading through
// `input` (DECODE_INPUT_BYTES bytes); both belong to the caller and the window must stay
// untouched between the files of a solid archive. read_packed fills a buffer with up to
// count packed bytes and returns the number read (0 at the end, -1 on failure: the call
// then ends at once, without a final flush); write_unpacked takes decoded bytes.
// stream.remaining_size holds the file's size on entry and the remaining count on return
// (negative when the file is done); with stream.pause_after_flush set on entry the paused
// file is resumed, and set by write_unpacked it makes the call return after that flush.
void Decompress15(uint8_t* window, uint8_t* input, int (*read_packed)(uint8_t* buffer, int count),
                  int (*write_unpacked)(const uint8_t* buffer, int count), bool solid);

// Decompress15 through decode_io's callbacks: what StartDecompression runs.
void Decompress15Stream(uint8_t* window, uint8_t* input, bool solid);

// Decodes a whole method 1.5 stream held in memory (a packed comment or authenticity
// block, already deciphered) into out, with a fresh state of its own: neither dec15 nor
// the stream state is touched. Produces at most unp_size bytes (out must hold that many);
// returns the number produced, less than unp_size only when the packed data ran out.
uint32_t Decode15Memory(const uint8_t* packed, uint32_t packed_size, uint8_t* out, uint32_t unp_size);
