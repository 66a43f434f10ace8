// decompress20_test.cpp - the 64 KB method 2.0 decoder on hand-built bit streams: every
// symbol kind and length correction, table blocks, audio channels, solid carry-over and
// the flush, pause and viewer-stop rules.
#include "codec/decompress20.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "codec/audio_decode.h"
#include "codec/checksum.h"
#include "tests/unit/codec/method20_stream.h"

namespace {

std::vector<uint8_t> window_buf(WINDOW_SIZE);
std::vector<uint8_t> input_buf(DECODE_INPUT_BYTES);

std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int32_t size, bool solid = false) {
  if (!solid) MemoryCodecIo::Install(packed); else MemoryCodecIo::NextFile(packed);
  stream.remaining_size = size;
  Decompress20(window_buf.data(), input_buf.data(), solid);
  return MemoryCodecIo::output;
}

struct LzCase {
  const char* name;
  std::function<void(LzWriter&, FlatReference&)> build;
};

void Literals(LzWriter& lz, FlatReference& ref, const char* text) {
  for (const char* p = text; *p; p++) {
    lz.Literal(static_cast<uint8_t>(*p));
    ref.Literal(static_cast<uint8_t>(*p));
  }
}

const LzCase lz_cases[] = {
    {"short match at distance 1 repeats the last byte twice",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "x"); lz.Short(1); ref.Copy(1, 2); }},
    {"short distances up to 256",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "abcdefgh"); lz.Short(5); ref.Copy(5, 2); lz.Short(256); ref.Copy(256, 2); }},
    {"length 258 at distance 1 fills 258 bytes",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "y"); lz.MatchValue(255, 1); ref.Copy(1, 258); }},
    {"distance 0x1FFF keeps the stored length",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "abc"); lz.MatchValue(0, 0x1FFF); ref.Copy(0x1FFF, 3); Literals(lz, ref, "!"); }},
    {"distance 0x2000 adds 1 to a length-code match",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "abc"); lz.MatchValue(0, 0x2000); ref.Copy(0x2000, 4); Literals(lz, ref, "!"); }},
    {"distance 65535 reaches the oldest window byte",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "q"); lz.MatchValue(7, 65535); ref.Copy(65535, 11); }},
    {"old distance 0x100 keeps the repeat length",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "ab"); lz.MatchValue(0, 0x100); ref.Copy(0x100, 3); lz.OldDist(0, 1); ref.Copy(0x100, 3); Literals(lz, ref, "!"); }},
    {"old distance 0x101 adds 1",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "ab"); lz.MatchValue(0, 0x101); ref.Copy(0x101, 3); lz.OldDist(0, 1); ref.Copy(0x101, 4); Literals(lz, ref, "!"); }},
    {"old distance 0x2000 adds 2",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "ab"); lz.MatchValue(0, 0x2000); ref.Copy(0x2000, 4); lz.OldDist(0, 1); ref.Copy(0x2000, 5); Literals(lz, ref, "!"); }},
    {"repeating the last match adds nothing",
     [](LzWriter& lz, FlatReference& ref) { Literals(lz, ref, "ab"); lz.MatchValue(0, 0x2000); ref.Copy(0x2000, 4); lz.RepeatLast(); ref.Copy(0x2000, 4); Literals(lz, ref, "!"); }},
    {"old-distance symbols count back from the most recent",
     [](LzWriter& lz, FlatReference& ref) {
       Literals(lz, ref, "abcdefghijklmnop");
       for (uint32_t d : {2u, 3u, 5u, 7u}) { lz.MatchValue(0, d); ref.Copy(d, 3); }
       lz.OldDist(3, 1); ref.Copy(2, 3);  // 260: the oldest of the four
       lz.OldDist(1, 1); ref.Copy(7, 3);  // 258: the one before the 2 just pushed
       lz.OldDist(0, 2); ref.Copy(7, 4);  // 257: the most recent
     }},
};

TEST(Decompress20, SymbolKindsAndLengthCorrections) {
  for (const LzCase& c : lz_cases) {
    SCOPED_TRACE(c.name);
    TestBitWriter w;
    WriteTables(w, FlatLzTables(), nullptr);
    LzWriter lz{w};
    FlatReference ref(WINDOW_SIZE);
    c.build(lz, ref);
    std::vector<uint8_t> expected = ref.Data();
    EXPECT_EQ(Decode(w.Finish(), static_cast<int32_t>(expected.size())), expected);
    EXPECT_LT(stream.remaining_size, 0);
  }
}

// Matches of every overlap class (distance 1, 2..7, 8..15, 16 and more, a source that
// wrapped to just ahead of the destination) and every length, across many window wraps,
// against a byte-at-a-time copy.
TEST(Decompress20, MatchCopiesEqualAByteCopyAcrossWindowWraps) {
  TestBitWriter w;
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  FlatReference ref(WINDOW_SIZE);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
  const uint32_t max_dist[] = {1, 7, 15, 40, 65535};
  while (ref.out.size() - ref.prefix < 5 * WINDOW_SIZE) {
    uint32_t kind = next(8);
    if (kind < 2) {
      uint8_t b = static_cast<uint8_t>(next(4) == 0 ? next(256) : 'a' + next(3));
      lz.Literal(b);
      ref.Literal(b);
      continue;
    }
    uint32_t dist = kind == 7 ? WINDOW_SIZE - 1 - next(20) : 1 + next(max_dist[next(5)]);
    uint32_t value = next(4) == 0 ? next(256) : next(40);
    lz.MatchValue(value, dist);
    ref.Copy(dist, value + 3 + (dist >= 0x2000 ? 1 : 0));
  }
  std::vector<uint8_t> expected = ref.Data();
  std::vector<uint8_t> got = Decode(w.Finish(), static_cast<int32_t>(expected.size()));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "first difference at "
      << (std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
}

TEST(Decompress20, TableResetBitKeepsOrForgetsOldLengths) {
  TestBitWriter w;
  TableBlock t1 = FlatLzTables(9, 6, 5);
  WriteTables(w, t1, nullptr);
  LzWriter lz{w};
  lz.Literal('a');
  lz.NewTable();
  TableBlock t2 = FlatLzTables(10, 7, 6);
  t2.keep_old = true;  // deltas of +1 against the kept lengths
  WriteTables(w, t2, t1.lengths.data());
  lz.main_bits = 10;
  lz.Literal('b');
  lz.NewTable();
  TableBlock t3 = FlatLzTables(9, 6, 5);  // bit 14 clear: lengths from zero
  WriteTables(w, t3, nullptr);
  lz.main_bits = 9;
  lz.Literal('c');
  lz.NewTable();
  TableBlock t4 = t3;
  t4.keep_old = true;  // zero deltas keep every length
  WriteTables(w, t4, t3.lengths.data());
  lz.Literal('d');
  EXPECT_EQ(Decode(w.Finish(), 4), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

// With fewer than 32 bytes per channel the weights are still zero, so each byte is its
// channel's previous byte minus the symbol.
TEST(Decompress20, AudioChannelSwitchRestartsAtChannelZero) {
  TestBitWriter w;
  WriteTables(w, FlatAudioTables(4, {9, 9, 9, 9}), nullptr);  // 1,028 lengths
  w.Put(9, 10);   // channel 0
  w.Put(9, 20);   // channel 1
  w.Put(9, 30);   // channel 2
  w.Put(9, AUDIO_NEW_TABLE);  // in channel 3's table
  WriteTables(w, FlatAudioTables(2, {9, 10}), nullptr);
  w.Put(9, 5);    // channel 0 again (3 is not below 2)
  w.Put(10, 6);   // channel 1: 10-bit codes
  w.Put(9, 7);    // channel 0
  w.Put(10, AUDIO_NEW_TABLE);  // channel 1's table: back to LZ
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  lz.Literal('z');
  std::vector<uint8_t> expected = {246, 236, 226, 246 - 5, 236 - 6, 246 - 5 - 7, 'z'};
  EXPECT_EQ(Decode(w.Finish(), 7), expected);
}

TEST(Decompress20, AudioPredictorAdaptsAndEncoderAgrees) {
  // A two-channel sine-like signal through the compressor's side and back.
  AudioChannelState enc[2] = {}, decs[2] = {};
  int16_t enc_delta = 0, dec_delta = 0;
  std::vector<uint8_t> signal;
  for (int i = 0; i < 4000; i++) signal.push_back(static_cast<uint8_t>(128 + (i % 2 ? 40 : 90) * ((i / 2) % 50 < 25 ? 1 : -1) * ((i / 2) % 25) / 25));
  size_t small_symbols = 0;
  for (size_t i = 0; i < signal.size(); i++) {
    uint8_t s = EncodeAudioByte(enc[i & 1], enc_delta, signal[i]);
    if (i > 200 && (s < 8 || s > 248)) small_symbols++;
    ASSERT_EQ(DecodeAudioByte(decs[i & 1], dec_delta, s), signal[i]) << i;
  }
  EXPECT_EQ(std::memcmp(enc, decs, sizeof(enc)), 0);
  EXPECT_GT(small_symbols, (signal.size() - 200) / 2);  // the filter learned the signal
}

TEST(Decompress20, AudioLoopPredictorEqualsTheByteByByteOne) {
  // Random delta symbols, big ones included (they stretch the error sums), through the
  // decoding loop's lane form and DecodeAudioByte side by side, for every channel count.
  uint32_t seed = 99;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  for (int channels = 1; channels <= MAX_AUDIO_CHANNELS; channels++) {
    SCOPED_TRACE(channels);
    AudioChannelState plain[MAX_AUDIO_CHANNELS] = {};
    AudioLane lanes[MAX_AUDIO_CHANNELS];
    for (int c = 0; c < channels; c++) lanes[c] = ToAudioLane(plain[c]);
    int16_t plain_delta = 0;
    int32_t lane_delta = 0;
    for (int i = 0; i < 20000; i++) {
      int c = i % channels;
      uint32_t r = next();
      uint8_t s = static_cast<uint8_t>(r % 8 == 0 ? r >> 8 : (r >> 8) % 7 + 253);
      ASSERT_EQ(DecodeAudioLane(lanes[c], lane_delta, s), DecodeAudioByte(plain[c], plain_delta, s)) << i;
      if (i % 997 == 0 || i == 19999) {  // the state converts back to the same fields
        AudioChannelState back = {};
        FromAudioLane(lanes[c], back);
        ASSERT_EQ(std::memcmp(&back, &plain[c], sizeof(back)), 0) << i;
        ASSERT_EQ(lane_delta, plain_delta) << i;
        lanes[c] = ToAudioLane(back);
      }
    }
  }
}

// LZ tables in which only 'C' and 'D' have codes (1 bit each: 'C' = 0, 'D' = 1), written
// with zero runs so that the whole block takes 17 bytes.
void WriteTablesForCAndD(TestBitWriter& w) {
  w.Put(1, 0);  // LZ
  w.Put(1, 0);  // forget the old lengths
  for (int i = 0; i < PRECODE_SYMBOLS; i++) w.Put(4, 5);  // pre-code symbol v has code v
  auto zeros = [&](int n) {
    for (; n >= 11; n -= std::min(n, 138)) {
      w.Put(5, PRE_ZEROS_LONG);
      w.Put(7, static_cast<uint32_t>(std::min(n, 138) - 11));
    }
    ASSERT_EQ(n, 0);
  };
  zeros('C');
  w.Put(5, 1);
  w.Put(5, 1);
  zeros(LZ_TABLE_SIZE - 'C' - 2);
}

// The new-table symbol and tables after a file's last byte belong to the next solid file,
// also when they end a file whose packed data is exactly one input buffer: the last
// refill then reads nothing, and the tables are in the 32 bytes it moved to the front.
TEST(Decompress20, NewTableAfterLastByteIsReadAtFileEnd) {
  struct Case {
    const char* name;
    int literals;
    size_t packed_size;  // 0: whatever it comes to
  } cases[] = {{"short file", 2, 0}, {"file of exactly 8,192 packed bytes", 7048, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBitWriter w1;
    WriteTables(w1, FlatLzTables(9, 6, 5), nullptr);
    LzWriter lz1{w1};
    FlatReference ref(0);
    for (int i = 0; i < c.literals; i++) {
      uint8_t b = static_cast<uint8_t>('A' + i % 23);
      lz1.Literal(b);
      ref.Literal(b);
    }
    lz1.Short(1);
    ref.Copy(1, 2);
    lz1.NewTable();  // belongs to the next file
    WriteTablesForCAndD(w1);
    std::vector<uint8_t> packed1 = w1.Finish(c.packed_size ? 0 : 8);
    if (c.packed_size) {
      ASSERT_EQ(packed1.size(), c.packed_size);
    }
    EXPECT_TRUE(Decode(packed1, static_cast<int32_t>(ref.out.size())) == ref.out);

    TestBitWriter w2;  // the solid continuation: no tables of its own
    w2.Put(1, 0);
    w2.Put(1, 1);
    w2.Put(1, 0);
    for (uint8_t b : {'C', 'D', 'C'}) ref.Literal(b);
    EXPECT_TRUE(Decode(w2.Finish(), 3, true) == ref.out);
  }
}

TEST(Decompress20, EmptyFileWritesNothing) {
  TestBitWriter w;
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  lz.Literal('x');
  EXPECT_TRUE(Decode(w.Finish(), 0).empty());
  EXPECT_EQ(stream.remaining_size, -1);
}

// n literals. With 70,000 the first flush comes when the position is 269 bytes behind the
// unwritten start of the window again, at 65,267 bytes.
std::vector<uint8_t> LiteralFile(size_t n, std::vector<uint8_t>* expected) {
  TestBitWriter w;
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  for (size_t i = 0; i < n; i++) {
    uint8_t b = static_cast<uint8_t>(i * 7 + (i >> 8));
    lz.Literal(b);
    expected->push_back(b);
  }
  return w.Finish();
}

TEST(Decompress20, FlushPauseAndViewerStop) {
  std::vector<uint8_t> expected;
  std::vector<uint8_t> packed = LiteralFile(70000, &expected);

  EXPECT_EQ(Decode(packed, 70000), expected);
  // The last flush runs past the window end: two pieces.
  EXPECT_EQ(MemoryCodecIo::write_sizes, (std::vector<int>{65267, 269, 4464}));

  // Paused after every flush and resumed: the same bytes.
  MemoryCodecIo::Install(packed);
  MemoryCodecIo::on_write = [] { stream.pause_after_flush = true; };
  stream.remaining_size = 70000;
  Decompress20(window_buf.data(), input_buf.data(), false);
  EXPECT_EQ(stream.remaining_size, 70000 - 1 - 65267);
  EXPECT_EQ(MemoryCodecIo::output.size(), 65267u);
  Decompress20(window_buf.data(), input_buf.data(), false);
  EXPECT_LT(stream.remaining_size, 0);
  EXPECT_EQ(MemoryCodecIo::output, expected);
  stream.pause_after_flush = false;

  // The viewer has seen enough after the first piece.
  MemoryCodecIo::Install(packed);
  MemoryCodecIo::on_write = [] { stream.remaining_size = VIEW_STOP_SIZE; };
  stream.remaining_size = 70000;
  Decompress20(window_buf.data(), input_buf.data(), false);
  EXPECT_EQ(MemoryCodecIo::output.size(), 65267u);
  EXPECT_EQ(stream.remaining_size, 70000 - 1 - 65267);
}

TEST(Decompress20, CorruptInputEndsBySizeCount) {
  // Zeros, stale bytes and an input that ends early all stop at the size count.
  for (size_t input_size : {0u, 3u, 100u, 9000u}) {
    std::vector<uint8_t> packed(input_size, 0xA5);
    std::vector<uint8_t> out = Decode(packed, 5000);
    EXPECT_LE(out.size(), 5000u + MAX_DECODED_MATCH) << input_size;
  }
}

TEST(Decompress20, SizeBeyondThePackedDataEndsAtTheDataEnd) {
  // A header claiming far more than the packed data holds must not make the decoder
  // produce garbage up to that size.
  std::vector<uint8_t> expected;
  std::vector<uint8_t> packed = LiteralFile(20000, &expected);
  std::vector<uint8_t> out = Decode(packed, 0x7FFFFFF0);
  ASSERT_GE(out.size(), expected.size());
  EXPECT_LE(out.size(), expected.size() + 64);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  EXPECT_LT(stream.remaining_size, 0);  // reported as finished; the CRC test tells the damage
}

TEST(Decompress20, SizesOf2GBAndMoreAreCountedWhole) {
  // Sizes are unsigned 32-bit: a member of 2 GB up to 4 GB - 1 decodes like any other.
  // The packed data here ends long before such a size: all of it comes out.
  std::vector<uint8_t> expected;
  std::vector<uint8_t> packed = LiteralFile(20000, &expected);
  for (int64_t size : {int64_t{1} << 31, int64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(size);
    MemoryCodecIo::Install(packed);
    stream.remaining_size = size;
    Decompress20(window_buf.data(), input_buf.data(), false);
    const std::vector<uint8_t>& out = MemoryCodecIo::output;
    ASSERT_GE(out.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  }
}

}  // namespace
