// roundtrip_test.cpp - decode(encode(x)) = x for the method 2.0 compressor and decoder:
// generated and corpus data, every level, solid and separate files, multimedia detection
// and forcing, passwords, partial reads, the small hash table, and the solid extension
// after the decoder ran over an existing stream; encoding is deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unit/codec/roundtrip_data.h"
#include "tests/unit/codec/roundtrip_harness.h"

using namespace roundtrip;

namespace {

std::string Describe(const PackOptions& o) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "level %d solid %d mm %d password %s piece %d mask %02X", o.level, o.solid,
                o.multimedia, o.password ? o.password : "-", o.read_piece, o.hash_mask_high);
  return buf;
}

size_t FirstDifference(const Bytes& a, const Bytes& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

// Packs twice (same bytes expected), unpacks, and compares contents and CRCs.
void ExpectRoundTrip(const std::vector<Bytes>& files, const PackOptions& opt) {
  SCOPED_TRACE(Describe(opt));
  std::vector<Bytes> packed = Pack(files, opt);
  ASSERT_EQ(packed.size(), files.size());
  std::vector<Bytes> again = Pack(files, opt);
  ASSERT_EQ(again.size(), packed.size());
  for (size_t i = 0; i < packed.size(); i++) ASSERT_TRUE(again[i] == packed[i]) << "encoding of file " << i << " differs";
  std::vector<Bytes> out = Unpack(packed, files, opt);
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(files[i].size()) + " bytes");
    if (opt.password) {
      EXPECT_EQ(packed[i].size() % 16, 0u);
    }
    ASSERT_EQ(out[i].size(), files[i].size());
    EXPECT_TRUE(out[i] == files[i]) << "first difference at " << FirstDifference(out[i], files[i]);
    EXPECT_EQ(Crc(out[i]), Crc(files[i]));
  }
}

// The shared corpus: $ZOK_CORPUS, else beside the source tree.
std::string CorpusDir() {
  if (const char* env = std::getenv("ZOK_CORPUS")) return env;
  std::string here = __FILE__;  // .../tests/unit/codec/roundtrip_test.cpp
  for (int i = 0; i < 5; i++) here = here.substr(0, here.rfind('/'));
  return here + "/shared/corpus";
}

std::vector<Bytes> MixedFiles() {
  return {
      Bytes{},
      Bytes{'A'},
      Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'},
      TextLike(90000, 1),
      RandomBytes(70001, 2),
      RunOf(150000, 0),
      Structured(120000, 3),
      Concat({TextLike(30000, 4), Sound(60000, 2, 5), TextLike(20000, 6)}),
      Sound(50000, 1, 7),
  };
}

TEST(RoundTrip, EveryLevelSolidAndSeparate) {
  const auto files = MixedFiles();
  for (int level = 1; level <= 5; level++)
    for (bool solid : {false, true}) {
      PackOptions o;
      o.level = level;
      o.solid = solid;
      ExpectRoundTrip(files, o);
    }
}

TEST(RoundTrip, MultimediaPasswordsPiecesAndTheSmallHashTable) {
  const auto files = MixedFiles();
  struct Variant {
    int level;
    bool solid;
    int multimedia;
    const char* password;
    int read_piece;
    uint8_t mask_high;
  } variants[] = {
      {3, false, 1, nullptr, 0, 0xFF},   {3, true, 1, nullptr, 0, 0xFF},  {5, true, 2, nullptr, 0, 0xFF},
      {1, false, 2, nullptr, 0, 0xFF},   {2, false, 0, "secret", 0, 0xFF}, {4, true, 1, "odd", 0, 0xFF},
      {3, true, 2, "x", 0, 0xFF},        {3, true, 1, nullptr, 777, 0xFF}, {4, false, 1, nullptr, 1, 0xFF},
      {3, true, 0, nullptr, 0, 0x7F},    {5, false, 1, nullptr, 0, 0x7F},
  };
  for (const auto& v : variants) {
    PackOptions o;
    o.level = v.level;
    o.solid = v.solid;
    o.multimedia = v.multimedia;
    o.password = v.password;
    o.read_piece = v.read_piece;
    o.hash_mask_high = v.mask_high;
    ExpectRoundTrip(v.read_piece == 1 ? std::vector<Bytes>(files.begin(), files.begin() + 5) : files, o);
  }
}

TEST(RoundTrip, LongStreamsWrapTheWindow) {
  // Over 64 KB: positions wrap, chains cross the window halves and go stale, and data
  // repeats at distances near the window size.
  const Bytes block = Structured(40000, 60);
  const Bytes text = TextLike(65536 - 7, 61);
  const std::vector<Bytes> files = {
      Concat({block, RandomBytes(30000, 62), block, block, RandomBytes(65000, 63), block}),
      Concat({text, text, text, Sound(70000, 4, 64), text}),
      Concat({TextLike(200000, 65), RunOf(70000, 0xFF), TextLike(1000, 65)}),
  };
  for (int level : {1, 3, 5})
    for (bool solid : {false, true})
      for (int mm : {0, 1}) {
        PackOptions o;
        o.level = level;
        o.solid = solid;
        o.multimedia = mm;
        ExpectRoundTrip(files, o);
      }
}

// A chain can lead from a recent occurrence back to the position being coded, when that
// position's previous contents (64 KB earlier) had the same hash: a match of distance 0
// must not come of it.
TEST(RoundTrip, AStaleLinkBackToTheCurrentPositionIsNoMatch) {
  Bytes data = RandomBytes(70000, 100);
  const Bytes x = {'Q', 'Z', 'J', 'K', 'W', 'X', 'Y', 'V'};
  for (size_t at : {size_t{5}, size_t{40000}, size_t{65536 + 5}}) std::copy(x.begin(), x.end(), data.begin() + at);
  for (int level : {1, 3, 5}) {
    PackOptions o;
    o.level = level;
    ExpectRoundTrip({data}, o);
  }
}

TEST(RoundTrip, ManySmallFilesShareSolidBlocks) {
  // Tokens of many files in one block; some files end in audio mode.
  std::vector<Bytes> files;
  for (int i = 0; i < 60; i++) {
    if (i % 7 == 3) files.push_back(Sound(6000 + i, 1 + i % 3, 70 + i));
    else files.push_back(TextLike(static_cast<size_t>(i * 131 % 3000), 80 + i));
  }
  for (int mm : {0, 1, 2})
    for (const char* pw : {static_cast<const char*>(nullptr), "pw"}) {
      PackOptions o;
      o.level = 4;
      o.solid = true;
      o.multimedia = mm;
      o.password = pw;
      ExpectRoundTrip(files, o);
    }
}

// Sound with k bytes disturbed at random positions (the first k of one sequence, so the
// packed size grows with k in small steps).
Bytes DisturbedSound(size_t n, uint32_t k, uint64_t seed) {
  Bytes v = Sound(n, 1, seed);
  Rng r(seed + 1000);
  for (uint32_t i = 0; i < k; i++) {
    size_t at = r.Next() % n;
    v[at] = static_cast<uint8_t>(v[at] ^ (r.Next() | 1));
  }
  return v;
}

// Forced audio codes every byte as a two-byte token, so a 16,383-byte file fills the
// token buffer on its last byte. When its packed data is also exactly one decoder input
// buffer (8,192 bytes), the decoder's last refill reads nothing and its end-of-file
// look-ahead is skipped: tables written at the end of that data would be lost, and the
// next solid file decoded with the old ones. The disturbance is searched until the first
// file packs to exactly 8,192 bytes.
TEST(RoundTrip, SolidFileFillingTheTokenBufferOnItsLastByte) {
  PackOptions o;
  o.level = 3;
  o.solid = true;
  o.multimedia = 2;
  const Bytes b = Sound(3000, 2, 9);
  int found = 0;
  for (uint64_t seed = 1; seed <= 12 && found < 2; seed++) {
    uint32_t lo = 0, hi = 6000;
    while (lo < hi) {
      uint32_t k = (lo + hi) / 2;
      std::vector<Bytes> packed = Pack({DisturbedSound(16383, k, seed), b}, o);
      ASSERT_EQ(packed.size(), 2u);
      if (packed[0].size() == 8192) {
        lo = hi = k;
        break;
      }
      if (packed[0].size() < 8192) lo = k + 1;
      else hi = k;
    }
    Bytes a = DisturbedSound(16383, lo, seed);
    if (Pack({a, b}, o)[0].size() != 8192) continue;
    found++;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(lo) + " bytes disturbed");
    ExpectRoundTrip({a, b}, o);
  }
  EXPECT_GT(found, 0) << "no disturbance packs the first file to exactly 8,192 bytes";
}

// Does the table the decoder would use for its end-of-file look-ahead give the all-zero
// code (the lowest-numbered symbol of the shortest length) to the new-table symbol?
bool NewTableHoldsTheZeroCode() {
  const uint8_t* len = dec.audio ? dec.old_lengths + dec.cur_channel * AUDIO_SYMBOLS : dec.old_lengths;
  const int n = dec.audio ? AUDIO_SYMBOLS : MAIN_SYMBOLS;
  int shortest = 16, first = -1;
  for (int s = 0; s < n; s++)
    if (len[s] != 0 && len[s] < shortest) {
      shortest = len[s];
      first = s;
    }
  return first == (dec.audio ? AUDIO_NEW_TABLE : SYM_NEW_TABLE);
}

// A tiny solid file coded as one match and one literal, last in the stream: its block's
// three symbols of frequency 1 give the new-table symbol the all-zero code. Enciphered,
// the file's packed data ends in zero padding that the decoder's end-of-file look-ahead
// reads, so there the new-table symbol must hold another code, or "tables" would be read
// from the padding. After every file the decoder must hold the stream's own tables: the
// same lengths as without the cipher, at most swapped between symbols.
TEST(RoundTrip, EncipheredPaddingAfterATinySolidFile) {
  // b repeats a stretch of a that starts with the two zeros that followed a in the
  // window, so the hashes carried over from a find the match at b's first byte.
  Bytes a = RandomBytes(4000, 5);
  a[100] = a[101] = 0;
  Bytes b(a.begin() + 100, a.begin() + 150);
  b.push_back('x');
  const std::vector<Bytes> files = {a, b};
  std::vector<Bytes> plain_lengths;
  for (const char* pw : {static_cast<const char*>(nullptr), "pw"}) {
    SCOPED_TRACE(pw ? "enciphered" : "plain");
    PackOptions o;
    o.level = 3;
    o.solid = true;
    o.multimedia = 2;
    o.password = pw;
    ExpectRoundTrip(files, o);
    std::vector<Bytes> packed = Pack(files, o);
    ASSERT_EQ(packed.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
      SCOPED_TRACE("file " + std::to_string(i));
      EXPECT_TRUE(UnpackOne(packed[i], files[i].size(), i > 0, pw) == files[i]);
      Bytes lengths(dec.old_lengths, dec.old_lengths + MAX_TABLE_SIZE);
      if (!pw) {
        plain_lengths.push_back(lengths);
        if (i == 1) {
          EXPECT_TRUE(NewTableHoldsTheZeroCode()) << "the fixture no longer shows the case";
        }
      } else {
        EXPECT_FALSE(NewTableHoldsTheZeroCode());
        EXPECT_TRUE(std::is_permutation(lengths.begin(), lengths.end(), plain_lengths[i].begin()))
            << "the decoder's tables after the file are not the stream's";
      }
    }
  }
}

// Adding to a solid archive: the decoder runs over the old files in the compressor's
// window, the compressor takes over its state and continues the stream.
TEST(RoundTrip, SolidStreamContinuesAfterTheDecoderTakeOver) {
  struct Case {
    const char* name;
    std::vector<Bytes> old_files, new_files;
    int multimedia;
  } cases[] = {
      {"short old stream", {TextLike(5000, 90), TextLike(3000, 91)}, {TextLike(8000, 92), Structured(4000, 93)}, 0},
      {"wrapped window", {TextLike(100000, 94)}, {TextLike(70000, 94), RandomBytes(100, 95)}, 0},
      {"old stream ends in audio", {TextLike(9000, 96), Sound(30000, 2, 97)}, {Sound(20000, 2, 97), TextLike(500, 98)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions o;
    o.level = 3;
    o.solid = true;
    o.multimedia = c.multimedia;
    std::vector<Bytes> packed = Pack(c.old_files, o);
    ASSERT_EQ(packed.size(), c.old_files.size());

    // Decode the old files into the compressor's window.
    CodecMemory& m = Memory();
    window_flags = WindowFlags{};
    for (size_t i = 0; i < packed.size(); i++)
      ASSERT_TRUE(UnpackOne(packed[i], c.old_files[i].size(), i > 0, nullptr, m.window.data()) == c.old_files[i]);
    TakeOverDecoderState();
    RehashWindow(m.window.data(), m.chain_low.data(), m.chain_high.data(), m.hash_heads.data(), 0xFF);

    InstallPackHooks();
    io.current = static_cast<int>(packed.size()) - 1;
    for (size_t i = 0; i < c.new_files.size(); i++)
      ASSERT_EQ(PackOne(c.new_files[i], packed, o, true, i + 1 == c.new_files.size()), 0);

    std::vector<Bytes> all = c.old_files;
    all.insert(all.end(), c.new_files.begin(), c.new_files.end());
    std::vector<Bytes> out = Unpack(packed, all, o);
    for (size_t i = 0; i < all.size(); i++) EXPECT_TRUE(out[i] == all[i]) << "file " << i;
  }
}

// Interleaved channels of integer triangle waves with noise (no floating point, so the
// bytes are the same everywhere).
Bytes Triangles(size_t n, int channels, uint64_t seed) {
  Rng r(seed);
  Bytes v(n);
  for (size_t i = 0; i < n; i++) {
    int c = static_cast<int>(i % channels);
    int t = static_cast<int>((i / channels) * (3 + c) % 512);
    v[i] = static_cast<uint8_t>(64 + (t < 256 ? t : 511 - t) / 2 + static_cast<int>(r.Next() % 3));
  }
  return v;
}

// The bit stream is a fixed function of the input: these sizes and CRCs change only when
// the coding itself changes (then check the change and update them deliberately).
TEST(RoundTrip, PackedStreamsArePinned) {
  struct Case {
    const char* name;
    Bytes data;
    int level, multimedia;
    size_t size;
    uint32_t crc;
  } cases[] = {
      {"text L1", TextLike(50000, 1), 1, 0, 10620, 0xAE6C066Au},
      {"text L3", TextLike(50000, 1), 3, 0, 9113, 0x34E37FCCu},
      {"text L5", TextLike(50000, 1), 5, 0, 8858, 0xE08DB06Fu},
      {"structured L4", Structured(80000, 3), 4, 0, 23716, 0xEB92ECF4u},
      {"triangles -mm", Triangles(30000, 2, 5), 3, 1, 10061, 0x290575ABu},
      {"triangles -mmf", Triangles(30000, 3, 6), 2, 2, 10297, 0xA9C6189Eu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions o;
    o.level = c.level;
    o.multimedia = c.multimedia;
    std::vector<Bytes> packed = Pack({c.data}, o);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].size(), c.size);
    EXPECT_EQ(Crc(packed[0]), c.crc);
  }
}

// A few corpus files (the whole corpus is the benchmark's).
TEST(RoundTrip, CorpusSample) {
  const std::string dir = CorpusDir();
  const char* names[] = {"canterbury/fields.c", "canterbury/xargs.1", "canterbury/cp.html", "calgary/obj1",
                         "canterbury/sum", "audio/speech_22050_u8_stereo.wav"};
  std::vector<Bytes> files;
  for (const char* n : names) {
    std::ifstream f(dir + "/" + n, std::ios::binary);
    if (!f) GTEST_SKIP() << "corpus not found at " << dir;
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() > 200000) b.resize(200000);
    files.push_back(std::move(b));
  }
  for (int level : {1, 5})
    for (int mm : {0, 2}) {
      PackOptions o;
      o.level = level;
      o.solid = level == 5;
      o.multimedia = mm;
      ExpectRoundTrip(files, o);
    }
}

}  // namespace
