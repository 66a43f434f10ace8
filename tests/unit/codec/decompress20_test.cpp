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

TEST(Decompress20, NewTableAfterLastByteIsReadAtFileEnd) {
  TestBitWriter w1;
  WriteTables(w1, FlatLzTables(9, 6, 5), nullptr);
  LzWriter lz1{w1};
  lz1.Literal('A');
  lz1.Literal('B');
  lz1.NewTable();  // belongs to the next file
  WriteTables(w1, FlatLzTables(10, 7, 6), nullptr);
  EXPECT_EQ(Decode(w1.Finish(), 2), (std::vector<uint8_t>{'A', 'B'}));

  TestBitWriter w2;  // the solid continuation: no tables of its own
  LzWriter lz2{w2, 10, 7, 6};
  lz2.Literal('C');
  lz2.Short(3);  // reaches back into the previous file
  EXPECT_EQ(Decode(w2.Finish(), 3, true), (std::vector<uint8_t>{'A', 'B', 'C', 'A', 'B'}));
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

}  // namespace
