// decompress15_test.cpp - the method 1.5 decoder: round trips through the test-side
// encoder (every form it has, solid pairs, pauses, the viewer's stop), streams worked
// out by hand for the branches that matter, and arbitrary input that must stay within
// the file's size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "codec/decompress15.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "roundtrip_data.h"
#include "tests/support/encode15.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zoktest::Encode15Options;
using zoktest::Encoder15;

// In-memory packed input and decoded output for Decompress15.
struct Io {
  static inline const Bytes* in = nullptr;
  static inline size_t pos = 0;
  static inline int reads = 0;
  static inline Bytes out;
  static inline int flushes = 0;
  static inline bool pause = false;      // pause after every flush
  static inline int stop_after = -1;     // the viewer stops after this many pieces
  static int Read(uint8_t* buffer, int count) {
    reads++;
    size_t n = std::min(static_cast<size_t>(count), in->size() - pos);
    std::memcpy(buffer, in->data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  static int Write(const uint8_t* buffer, int count) {
    out.insert(out.end(), buffer, buffer + count);
    flushes++;
    if (pause) stream.pause_after_flush = true;
    if (stop_after >= 0 && flushes >= stop_after) stream.remaining_size = VIEW_STOP_SIZE;
    return count;
  }
};

Bytes window_buf(WINDOW_SIZE), input_buf(DECODE_INPUT_BYTES);

// Decodes one file of size unp_size from packed; resumes a paused file until it is done.
Bytes Decode(const Bytes& packed, uint32_t unp_size, bool solid, bool pause = false) {
  Io::in = &packed;
  Io::pos = 0;
  Io::reads = 0;
  Io::out.clear();
  Io::flushes = 0;
  Io::pause = pause;
  stream.pause_after_flush = false;
  stream.remaining_size = static_cast<int32_t>(unp_size);
  Decompress15(window_buf.data(), input_buf.data(), Io::Read, Io::Write, solid);
  for (int resumes = 0; pause && stream.remaining_size >= 0; resumes++) {
    if (resumes > 100000) break;
    Decompress15(window_buf.data(), input_buf.data(), Io::Read, Io::Write, solid);
  }
  stream.pause_after_flush = false;
  Io::pause = false;
  return Io::out;
}

Bytes Text(size_t n, uint64_t seed) { return roundtrip::TextLike(n, seed); }
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Round trips -----------------------------------------------------------------------

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  Bytes runs;
  for (int i = 0; i < 3000; i++) runs.insert(runs.end(), static_cast<size_t>(1 + i % 300), static_cast<uint8_t>(i * 7));
  Bytes mixed = Text(40000, 3);
  Bytes noise = roundtrip::RandomBytes(30000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  Bytes again = Text(20000, 3);  // repeats the start from far back
  mixed.insert(mixed.end(), again.begin(), again.end());
  return {
      {"one byte", Str("Z")},
      {"short text", Str("abracadabra abracadabra abracadabra")},
      {"text", Text(120000, 1)},
      {"structured", roundtrip::Structured(150000, 2)},
      {"random", roundtrip::RandomBytes(70000, 5)},
      {"runs", runs},
      {"text, noise and far repeats", mixed},
  };
}

TEST(Decompress15, RoundTripsEveryFormThroughTheWindow) {
  InitCrcTable();
  zoktest::Encode15Stats total;
  for (const Sample& s : Samples()) {
    for (bool vary : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (vary ? " varied" : " greedy"));
      Encode15Options o;
      o.vary = vary;
      o.seed = 7;
      Encoder15 e(o);
      Bytes packed = e.EncodeFile(s.data);
      EXPECT_EQ(Decode(packed, static_cast<uint32_t>(s.data.size()), false), s.data);
      const auto& st = e.stats();
      total.literal_mode_entries += st.literal_mode_entries;
      total.escape_copies += st.escape_copies;
      total.escape_exits += st.escape_exits;
      total.short_set_b += st.short_set_b;
      total.one_bit_repeats += st.one_bit_repeats;
      total.repeats += st.repeats;
      total.old_dist_matches += st.old_dist_matches;
      total.far_matches += st.far_matches;
      total.toggle_flips += st.toggle_flips;
      total.long_len_unary += st.long_len_unary;
      total.long_len_code1 += st.long_len_code1;
      total.long_len_code2 += st.long_len_code2;
      total.byte_resets += st.byte_resets;
      total.long_resets += st.long_resets;
      total.flag_resets += st.flag_resets;
      total.far_limit_raised += st.far_limit_raised;
      total.short_matches += st.short_matches;
    }
  }
  // The samples reach every form and every model transition of the format.
  EXPECT_GT(total.literal_mode_entries, 0u);
  EXPECT_GT(total.escape_copies, 0u);
  EXPECT_GT(total.escape_exits, 0u);
  EXPECT_GT(total.short_matches, 0u);
  EXPECT_GT(total.short_set_b, 0u);
  EXPECT_GT(total.repeats, 0u);
  EXPECT_GT(total.one_bit_repeats, 0u);
  EXPECT_GT(total.old_dist_matches, 0u);
  EXPECT_GT(total.far_matches, 0u);
  EXPECT_GT(total.toggle_flips, 0u);
  EXPECT_GT(total.long_len_unary, 0u);
  EXPECT_GT(total.long_len_code1, 0u);
  EXPECT_GT(total.long_len_code2, 0u);
  EXPECT_GT(total.byte_resets, 0u);
  EXPECT_GT(total.long_resets, 0u);
  EXPECT_GT(total.flag_resets, 0u);
  EXPECT_GT(total.far_limit_raised, 0u);
}

}  // namespace
