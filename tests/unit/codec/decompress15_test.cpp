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
  static inline int fail_read = -1;      // this read (counted from 1) fails
  static int Read(uint8_t* buffer, int count) {
    reads++;
    if (reads == fail_read) return -1;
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

// ---- Streams worked out by hand ------------------------------------------------------

// MSB-first bit writer; each Put is one field of the stream.
struct Bits {
  Bytes bytes;
  uint64_t acc = 0;
  int n = 0;
  Bits& Put(uint32_t value, int bits) {
    acc = (acc << bits) | (value & ((1u << bits) - 1));
    n += bits;
    while (n >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
    return *this;
  }
  Bytes Done() {
    Bytes b = bytes;
    if (n > 0) b.push_back(static_cast<uint8_t>(acc << (8 - n)));
    return b;
  }
};

// Codes used below (start state: place_avg 0x3500 selects PlaceCode1 for literals).
constexpr uint32_t P1_0 = 0x00, P1_1 = 0x01;  // PlaceCode1 values 0 and 1: 5 bits
constexpr uint32_t P1_33 = 0x25, P1_32 = 0x24;// values 4..43: 6 bits, 8 + (value - 4)
constexpr uint32_t P1_65 = 0xE5, P1_66 = 0xE6;// values 60..75: 8 bits, 0xE0 + (value - 60)
constexpr uint32_t P2_0 = 0x00, P2_1 = 0x01;  // PlaceCode2 values 0 and 1: 5 bits
constexpr uint32_t P2_64 = 0x8B, P2_96 = 0xAB;// values 53..116: 8 bits, 0x80 + (value - 53)

// Flag bits come from the flag bytes, never from the stream itself: a stream holds a flag
// byte's place (PlaceCode2) where the decoder needs its first bit.
//
// 24 one-bit literals at place 1 enter literal mode: flag bytes 0xFF (flag_ranks place 1
// at first, then place 0). Place 1 alternates between bytes 1 and 0 as their counters
// leapfrog: 1,0,0,1 repeated.
Bits LiteralModeEntry() {
  Bits b;
  for (int group = 0; group < 3; group++) {
    b.Put(group == 0 ? P2_1 : P2_0, 5);  // flag byte 0xFF
    for (int i = 0; i < 8; i++) b.Put(P1_1, 5);
  }
  return b;
}

Bytes Repeated(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; i++) s += unit;
  return Bytes(s.begin(), s.end());
}

struct HandCase {
  const char* name;
  Bytes packed;
  Bytes expected;
};

std::vector<HandCase> HandCases() {
  std::vector<HandCase> cases;
  {
    // Literal mode: escape copy of 4 bytes from 3 back, escape out, then a literal that
    // takes a flag byte again (0xFF at place 0) and gives byte 0 (place 0).
    Bits b = LiteralModeEntry();
    b.Put(P1_0, 5).Put(0, 1).Put(1, 1).Put(P2_0, 5).Put(3, 5);  // escape, copy, length 4, 0 * 32 + 3
    b.Put(P1_0, 5).Put(1, 1);                                   // escape, out
    b.Put(P2_0, 5).Put(P1_0, 5);                                // flag byte, literal at place 0
    Bytes want;
    for (int i = 0; i < 6; i++) want.insert(want.end(), {1, 0, 0, 1});
    want.insert(want.end(), {0, 0, 1, 0, 0});
    cases.push_back({"literal mode, escape copy and escape out", b.Done(), want});
  }
  {
    // repeat_state: 'A', 'B', a short match of 2 at distance 2 (short rank place 1), two
    // length-9 codes (repeat_state 1, then 2), the one-bit repeat at repeat_state 2, a
    // short match after a 0 bit (distance 2 is at place 0 now), and a length-9 code that
    // starts without the one-bit test (repeat_state was reset).
    // Flag bytes 0xC0 (flag_ranks place 64) then 0x00 (moved to place 64).
    Bits b;
    b.Put(P2_64, 8);
    b.Put(P1_65, 8);                     // flags 1: literal 'A'
    b.Put(P1_66, 8);                     // flags 1: literal 'B'
    b.Put(0, 1).Put(P2_1, 5);            // flags 00: short, set A code 0 (length 2), place 1
    b.Put(0xC, 4);                       // flags 00: short code 9, repeat, repeat_state 1
    b.Put(0xC, 4);                       // flags 00: short code 9, repeat, repeat_state 2
    b.Put(P2_64, 8);                     // the next flag byte, 0x00
    b.Put(1, 1);                         // flags 00: one-bit repeat
    b.Put(0, 1).Put(0, 1).Put(P2_0, 5);  // flags 00: no repeat, code 0, place 0
    b.Put(0xC, 4);                       // flags 00: short code 9
    cases.push_back({"repeat_state 2 and the one-bit repeat", b.Done(), Repeated("AB", 7)});
  }
  {
    // The toggle: old-distance code 10 with length number 255 (LenCode1's last code)
    // flips short_toggle, after which set A's entry 1 takes 4 bits (1010): a match of 3
    // at distance 2. Flag byte 0xC0.
    Bits b;
    b.Put(P2_64, 8);
    b.Put(P1_65, 8).Put(P1_66, 8);       // flags 1, 1: 'A', 'B'
    b.Put(0x8, 4).Put(0xFFF, 12);        // flags 00: short code 10, length number 255
    b.Put(0xA, 4).Put(P2_1, 5);          // flags 00: short code 1 (length 3), place 1
    cases.push_back({"toggle flip lengthens set A's entry 1", b.Done(), Str("ABABA")});
  }
  {
    // byte_ranks counters: 162 literals at place 0 (from the 25th in literal mode, code
    // place + 1) raise byte 0's counter to 0xA1 and then reset the counters by position;
    // two literals at place 32 then both give 32 (after the reset place 32 has counter
    // 6, the first of its group; without the reset the second would give byte 1).
    Bits b;
    for (int group = 0; group < 3; group++) {
      b.Put(group == 0 ? P2_1 : P2_0, 5);
      for (int i = 0; i < 8; i++) b.Put(P1_0, 5);
    }
    for (int i = 24; i < 162; i++) b.Put(P1_1, 5);
    b.Put(P1_33, 6).Put(P1_33, 6);
    Bytes want(162, 0);
    want.push_back(32);
    want.push_back(32);
    cases.push_back({"byte rank counters reset past 0xA1", b.Done(), want});
  }
  {
    // A long match at distance 1 with length number 0 (unary code "1"): 3 + 8 bytes,
    // distances up to 256 get 8 more. Flag byte 0xA0 (literal, then 01 for a long match
    // while literal_weight is above match_weight).
    Bits b;
    b.Put(P2_96, 8);
    b.Put(P1_65, 8);                     // flags 1: literal 'A'
    b.Put(1, 1);                         // flags 01: long match, length number 0
    b.Put(0x0, 4).Put(1, 7);             // PlaceCode0 place 0 (h = 0), 7 bits: 1
    cases.push_back({"long match up to 256 back gets 8 more", b.Done(), Bytes(12, 'A')});
  }
  return cases;
}

TEST(Decompress15, HandWorkedStreams) {
  InitCrcTable();
  for (const HandCase& c : HandCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.packed, static_cast<uint32_t>(c.expected.size()), false), c.expected);
  }
}

TEST(Decompress15, SizeZeroReadsAndWritesNothing) {
  Bytes packed = {0xFF, 0x00, 0x12};
  EXPECT_TRUE(Decode(packed, 0, false).empty());
  EXPECT_EQ(Io::reads, 0);
  EXPECT_EQ(Io::flushes, 0);
  EXPECT_EQ(stream.remaining_size, -1);
}

// ---- Solid streams, pauses and the viewer ---------------------------------------------

TEST(Decompress15, SolidFilesContinueTheStateWithAndWithoutPauses) {
  InitCrcTable();
  const std::vector<Bytes> files = {Text(90000, 11), Bytes(), roundtrip::Structured(80000, 12), Text(5000, 11)};
  for (bool vary : {false, true}) {
    Encode15Options o;
    o.vary = vary;
    Encoder15 e(o);
    std::vector<Bytes> packed;
    for (const Bytes& f : files) packed.push_back(e.EncodeFile(f));
    for (bool pause : {false, true}) {
      SCOPED_TRACE(std::string(vary ? "varied" : "greedy") + (pause ? ", paused" : ""));
      for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(Decode(packed[i], static_cast<uint32_t>(files[i].size()), i > 0, pause), files[i]) << i;
        if (pause && files[i].size() > WINDOW_SIZE) {
          EXPECT_GT(Io::flushes, 1) << i;  // it did pause
        }
      }
    }
  }
}

TEST(Decompress15, TheViewerStopEndsDecodingAfterAFlush) {
  InitCrcTable();
  Bytes data = Text(300000, 13);
  Bytes packed = zoktest::Encode15(data);
  Io::stop_after = 1;
  Bytes out = Decode(packed, static_cast<uint32_t>(data.size()), false);
  Io::stop_after = -1;
  ASSERT_FALSE(out.empty());
  EXPECT_LT(out.size(), 70000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_LT(Io::pos, packed.size());  // the rest was not read either
}

TEST(Decompress15, ALastMatchPastTheSizeIsCutAndTheNextSolidFileDecodesTheSame) {
  InitCrcTable();
  Bytes first = Repeated("abcdefgh", 50), second = Text(3000, 14);
  Encoder15 e;
  Bytes p1 = e.EncodeFile(first), p2 = e.EncodeFile(second);
  Bytes out = Decode(p1, static_cast<uint32_t>(first.size() - 3), false);
  EXPECT_EQ(out, Bytes(first.begin(), first.end() - 3));
  EXPECT_EQ(Decode(p2, static_cast<uint32_t>(second.size()), true), second);
}

TEST(Decompress15, MemoryDecodeUsesItsOwnState) {
  InitCrcTable();
  Bytes data = Text(20000, 15), other = Text(8000, 16);
  Bytes packed = zoktest::Encode15(data);
  Encoder15 e;
  Bytes p1 = e.EncodeFile(other), p2 = e.EncodeFile(data);
  ASSERT_EQ(Decode(p1, static_cast<uint32_t>(other.size()), false), other);
  Bytes out(data.size());
  EXPECT_EQ(Decode15Memory(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), static_cast<uint32_t>(out.size())),
            data.size());
  EXPECT_EQ(out, data);
  // The solid stream in progress is not disturbed.
  EXPECT_EQ(Decode(p2, static_cast<uint32_t>(data.size()), true), data);
  // Cut packed data: never more than the size, no more than what was there.
  Bytes small(100);
  EXPECT_LE(Decode15Memory(packed.data(), 40, small.data(), 100), 100u);
}

TEST(Decompress15, AFailedReadEndsTheCallWithoutAFlush) {
  InitCrcTable();
  Bytes data = Text(50000, 17);
  Bytes packed = zoktest::Encode15(data);
  for (int fail : {1, 2}) {  // the first fill, a refill in the loop
    SCOPED_TRACE(fail);
    Io::fail_read = fail;
    Bytes out = Decode(packed, static_cast<uint32_t>(data.size()), false);
    Io::fail_read = -1;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Io::flushes, 0);
    EXPECT_GE(stream.remaining_size, 0);  // the file is not done
  }
}

// ---- Arbitrary input ------------------------------------------------------------------

TEST(Decompress15, ArbitraryBytesNeverGiveMoreThanTheSize) {
  InitCrcTable();
  roundtrip::Rng r(99);
  for (int i = 0; i < 300; i++) {
    Bytes packed = roundtrip::RandomBytes(r.Next() % 3000, i);
    // Mostly ones or zeros in some, to walk the long codes.
    if (i % 3 == 1) for (auto& b : packed) b |= static_cast<uint8_t>(r.Next());
    if (i % 3 == 2) for (auto& b : packed) b &= static_cast<uint8_t>(r.Next());
    uint32_t size = r.Next() % 200000;
    Bytes out = Decode(packed, size, i % 2 == 1, i % 5 == 0);
    ASSERT_LE(out.size(), size) << i;
  }
}

}  // namespace
