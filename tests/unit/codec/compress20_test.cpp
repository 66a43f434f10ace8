// compress20_test.cpp - the compressor's pieces on their own: BuildHuffmanCode (tie order,
// length limit), PutBits and FinishPackedOutput (byte order, completion, padding), the
// tokens the front end chooses for small inputs, and the audio analyser's verdicts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/audio_analyse.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/huffman_encode.h"
#include "codec/match_finder.h"
#include "tests/unit/codec/roundtrip_data.h"
#include "tests/unit/codec/roundtrip_harness.h"

using namespace roundtrip;

namespace {

// ---- Match tables ------------------------------------------------------------------------

// Inserting the positions of a match as one run (eight hashes at a time) must leave the
// pair table, chains, heads and rolling hash exactly as inserting them one by one does:
// from any hash, near the window's end (where the run falls back and wraps), with both
// hash masks and with runs of every length class.
TEST(MatchTables, RunInsertEqualsInsertingOneByOne) {
  struct Tables {
    std::vector<uint8_t> window = std::vector<uint8_t>(65536);
    std::vector<uint16_t> links = std::vector<uint16_t>(65536);
    std::vector<uint16_t> heads = std::vector<uint16_t>(32768);
    Compress20State s;
    Tables(const std::vector<uint8_t>& data, uint16_t mask, uint16_t hash) {
      window = data;
      for (size_t i = 0; i < links.size(); i++) links[i] = static_cast<uint16_t>(i * 7);
      for (size_t i = 0; i < heads.size(); i++) heads[i] = static_cast<uint16_t>(i * 13);
      for (int i = 0; i < 4096; i++) s.pair_table[i] = static_cast<uint8_t>(i);
      s.window = window.data();
      s.links = links.data();
      s.hash_heads = heads.data();
      s.hash_mask = mask;
      s.hash = hash;
    }
  };
  Rng r(77);
  std::vector<uint8_t> data(65536);
  for (auto& b : data) b = static_cast<uint8_t>("abcab\x00\xff"[r.Next() % 7] + (r.Next() % 4 == 0 ? 1 : 0));
  for (uint16_t mask : {0xFFFF, 0x7FFF})
    for (uint32_t p : {1u, 4000u, 65536u - 400u, 65536u - 268u, 65536u - 40u, 65535u})
      for (uint32_t n : {1u, 2u, 3u, 4u, 10u, 17u, 256u, 257u})
        for (uint16_t hash : {0, 0x1234, 0xFFFE}) {
          SCOPED_TRACE("mask " + std::to_string(mask) + " p " + std::to_string(p) + " n " + std::to_string(n) +
                       " hash " + std::to_string(hash));
          Tables one(data, mask, hash & mask), run(data, mask, hash & mask);
          for (uint32_t i = 0; i < n; i++) match_finder::Insert(one.s, p + i);
          match_finder::InsertRun(run.s, p, n);
          EXPECT_EQ(one.s.hash, run.s.hash);
          EXPECT_TRUE(one.links == run.links);
          EXPECT_TRUE(one.heads == run.heads);
          EXPECT_EQ(0, std::memcmp(one.s.pair_table, run.s.pair_table, sizeof one.s.pair_table));
        }
}

// ---- BuildHuffmanCode --------------------------------------------------------------------

struct HuffCase {
  const char* name;
  std::vector<uint32_t> freq;
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;
};

TEST(BuildHuffmanCode, LengthsAndCodesFollowTheHeapOrder) {
  const HuffCase cases[] = {
      {"two equal", {1, 1}, {1, 1}, {0, 1}},
      // three equal symbols: the heap order gives the middle one the short code
      {"tie of three", {3, 1, 1, 1}, {1, 3, 2, 3}, {0, 6, 2, 7}},
      {"one rare", {2, 1, 1}, {1, 2, 2}, {0, 2, 3}},
      {"single symbol", {0, 5, 0}, {0, 0, 0}, {0, 0, 0}},
      {"nothing used", {0, 0}, {0, 0}, {0, 0}},
      {"unused in between", {4, 0, 4, 0, 4, 4}, {2, 0, 2, 0, 2, 2}, {0, 0, 1, 0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.freq.size());
    std::vector<uint8_t> len(n);
    std::vector<uint16_t> code(n);
    BuildHuffmanCode(n, c.freq.data(), len.data(), code.data());
    EXPECT_EQ(len, c.lengths);
    EXPECT_EQ(code, c.codes);
  }
}

TEST(BuildHuffmanCode, LongCodesAreCutToFifteenBitsWithAFullKraftSum) {
  // Fibonacci frequencies make a tree 29 levels deep.
  std::vector<uint32_t> freq(30);
  freq[0] = freq[1] = 1;
  for (int i = 2; i < 30; i++) freq[i] = freq[i - 1] + freq[i - 2];
  std::vector<uint8_t> len(30);
  std::vector<uint16_t> code(30);
  BuildHuffmanCode(30, freq.data(), len.data(), code.data());
  uint32_t kraft = 0;
  for (int i = 0; i < 30; i++) {
    ASSERT_GE(len[i], 1);
    ASSERT_LE(len[i], 15);
    kraft += 1u << (15 - len[i]);
  }
  EXPECT_EQ(kraft, 32768u);
  // More frequent symbols never get longer codes.
  for (int i = 1; i < 30; i++) EXPECT_LE(len[i], len[i - 1]);
}

// ---- PutBits and FinishPackedOutput ------------------------------------------------------

std::vector<uint8_t> written;
int CaptureWrite(uint8_t* buffer, int count) {
  // The zero padding up to a multiple of 16 must be there.
  int padded = (count + 15) & ~15;
  for (int i = count; i < padded; i++) EXPECT_EQ(buffer[i], 0);
  written.insert(written.end(), buffer, buffer + count);
  written.push_back(0xEE);  // marks the end of each piece
  return count;
}

struct BitsCase {
  const char* name;
  std::vector<std::pair<int, uint32_t>> puts;  // (n, value)
  std::vector<uint8_t> expected;               // pieces, each followed by 0xEE
};

TEST(PutBits, MostSignificantFirstCompletedToWholeBytes) {
  const BitsCase cases[] = {
      {"nothing", {}, {}},
      {"three bits: one byte", {{3, 0b101}}, {0xA0, 0xEE}},
      {"nine bits: two bytes", {{9, 0x1FF}}, {0xFF, 0x80, 0xEE}},
      {"exactly sixteen", {{16, 0x1234}}, {0x12, 0x34, 0xEE}},
      {"crossing the accumulator", {{12, 0xABC}, {8, 0xDE}}, {0xAB, 0xCD, 0xE0, 0xEE}},
      {"high bits of value ignored", {{4, 0xFFF5}, {4, 0x3}}, {0x53, 0xEE}},
      {"zero-length puts", {{0, 7}, {1, 1}, {0, 0}}, {0x80, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEncoder(false);
    packed_output.write_packed = CaptureWrite;
    written.clear();
    for (auto [n, v] : c.puts) PutBits(n, v);
    EXPECT_EQ(FinishPackedOutput(), 0);
    EXPECT_EQ(written, c.expected);
  }
}

TEST(PutBits, FullBuffersGoOutInPiecesOf8176) {
  ResetEncoder(false);
  packed_output.write_packed = CaptureWrite;
  written.clear();
  for (int i = 0; i < 8176 / 2 + 1; i++) PutBits(16, 0x0102);
  EXPECT_EQ(written.size(), 8176u + 1);  // one full piece written so far
  EXPECT_EQ(written[8176], 0xEE);
  PutBits(5, 0x1F);
  FinishPackedOutput();
  const std::vector<uint8_t> tail = {0x01, 0x02, 0xF8, 0xEE};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), written.end() - 4));
}

// ---- The new-table symbol in enciphered output ----------------------------------------

// Blocks whose new-table symbol (269, frequency 1) gets the all-zero code: the middle of
// three symbols of frequency 1 (then it swaps lengths with the literal), and one of two
// (then it shares its code space with symbol 0). Enciphered, it must hold another code,
// in a table that is still complete.
TEST(EncodeTokens, EncipheredOutputKeepsTheNewTableSymbolOffTheZeroCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tokens;
  } cases[] = {
      {"literal and match", {TOKEN_TO_LZ, TOKEN_LITERAL, 'x', TOKEN_MATCH, 47, 0x3B, 0x0F}},
      {"match only", {TOKEN_TO_LZ, TOKEN_MATCH, 47, 0x3B, 0x0F}},
  };
  CodecMemory& m = Memory();
  for (const auto& c : cases)
    for (int version : {0, CIPHER_BLOCK}) {
      SCOPED_TRACE(std::string(c.name) + (version ? " enciphered" : " plain"));
      ResetEncoder(false);
      packed_output.write_packed = CaptureWrite;
      packed_output.file_boundary = nullptr;
      cipher.cipher_version = version;
      compress20.token_buffer = m.tokens.data();
      std::memcpy(m.tokens.data(), c.tokens.data(), c.tokens.size());
      compress20.token_fill = static_cast<uint32_t>(c.tokens.size());
      ASSERT_EQ(EncodeTokens(), 0);
      ASSERT_TRUE(encoder.table_code_saved);
      if (version == 0) {
        EXPECT_EQ(encoder.new_table_code, 0) << "the case no longer arises";
      } else {
        EXPECT_NE(encoder.new_table_code, 0);
      }
      uint32_t kraft = 0;
      for (int sym = 0; sym < MAIN_SYMBOLS; sym++)
        if (encoder.old_lengths[sym]) kraft += 1u << (15 - encoder.old_lengths[sym]);
      EXPECT_EQ(kraft, 1u << 15);
    }
  cipher.cipher_version = 0;
}

// ---- Tokens chosen by the front end ------------------------------------------------------

struct TokenCapture {
  std::vector<std::vector<uint8_t>> tokens;  // each token's bytes
} capture;

int CaptureTokens() {
  const uint8_t* b = compress20.token_buffer;
  static const int kSize[13] = {2, 4, 2, 1, 3, 1, 1, 1, 2, 2, 2, 2, 2};
  for (uint32_t t = 0; t < compress20.token_fill;) {
    int n = kSize[b[t]];
    capture.tokens.emplace_back(b + t, b + t + n);
    t += n;
  }
  compress20.token_fill = 0;
  return 0;
}

std::vector<std::vector<uint8_t>> TokensOf(const Bytes& data, int level, int multimedia = 0) {
  CodecMemory& m = Memory();
  capture.tokens.clear();
  io.source = &data;
  io.source_pos = 0;
  io.read_piece = 0;
  ResetEncoder(false);
  compress20.multimedia = multimedia;
  EXPECT_EQ(Compress20(m.window.data(), m.chain_low.data(), m.chain_high.data(), m.hash_heads.data(), 0xFF,
                       ReadFromSource, CaptureTokens, false, LevelChainLimit[level], m.tokens.data()),
            0);
  CaptureTokens();
  return capture.tokens;
}

int Count(const std::vector<std::vector<uint8_t>>& toks, uint8_t kind) {
  int n = 0;
  for (const auto& t : toks) n += t[0] == kind;
  return n;
}

TEST(Compress20Tokens, SmallFilesAreLiteralsFramedByFileStartAndEnd) {
  const Bytes data = {'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  auto toks = TokensOf(data, 5);
  ASSERT_EQ(toks.size(), 9u);
  EXPECT_EQ(toks.front()[0], TOKEN_FILE_START);
  EXPECT_EQ(toks.back()[0], TOKEN_FILE_END);
  for (size_t i = 1; i + 1 < toks.size(); i++) EXPECT_EQ(toks[i], (std::vector<uint8_t>{TOKEN_LITERAL, 'a'}));
}

// The distance of a match token, 0 for other kinds (old distances and repeats: the
// distance they refer to is checked through the tokens before them).
uint32_t DistanceOf(const std::vector<uint8_t>& t) {
  if (t[0] == TOKEN_MATCH) return (t[2] | (t[3] << 8)) + 1;
  if (t[0] == TOKEN_SHORT) return t[1] + 1u;
  return 0;
}

TEST(Compress20Tokens, ARunIsALiteralThenDistanceOneMatchesAndNeverTheLastByte) {
  const Bytes data = RunOf(1000, 'x');
  auto toks = TokensOf(data, 3);
  ASSERT_GE(toks.size(), 6u);
  EXPECT_EQ(toks[1], (std::vector<uint8_t>{TOKEN_LITERAL, 'x'}));
  size_t i = 2;
  for (; i < toks.size() && toks[i][0] != TOKEN_LITERAL; i++) {
    uint8_t k = toks[i][0];
    ASSERT_TRUE(k == TOKEN_MATCH || k == TOKEN_SHORT || k == TOKEN_REPEAT || (k == TOKEN_OLD_DIST && toks[i][1] == 0))
        << "token " << i;
    if (k == TOKEN_MATCH || k == TOKEN_SHORT) {
      EXPECT_EQ(DistanceOf(toks[i]), 1u);
    }
  }
  EXPECT_GE(Count(toks, TOKEN_REPEAT), 1);  // 257-byte matches at distance 1 repeat
  // Only literals after the matches, the last byte among them.
  ASSERT_LT(i, toks.size() - 1);
  for (; i + 1 < toks.size(); i++) EXPECT_EQ(toks[i], (std::vector<uint8_t>{TOKEN_LITERAL, 'x'}));
}

TEST(Compress20Tokens, OldDistancesShortMatchesAndTheirLimits) {
  // The same 100 bytes again, then after other data once more at the same distance.
  const Bytes unit = NoRepeats(100, 11);
  const Bytes other = NoRepeats(100, 12, unit);
  auto toks = TokensOf(Concat({unit, unit, other, other, unit, RandomBytes(30, 13)}), 5);
  ASSERT_GE(Count(toks, TOKEN_MATCH), 1);
  EXPECT_GE(Count(toks, TOKEN_OLD_DIST), 1);

  const Bytes qz = {'Q', 'Z'}, qzj = {'Q', 'Z', 'J'}, qzjk = {'Q', 'Z', 'J', 'K'};
  struct Case {
    const char* name;
    Bytes head;
    size_t gap;   // bytes between the two copies
    uint8_t kind; // the token expected for the second copy, or 0 for none
    uint32_t distance;
  } cases[] = {
      {"pair 100 back: short match", qz, 98, TOKEN_SHORT, 100},
      {"pair 256 back: short match", qz, 254, TOKEN_SHORT, 256},
      {"pair 300 back: not found", qz, 298, 0, 0},
      {"three bytes 8,191 back: match", qzj, 8188, TOKEN_MATCH, 8191},
      {"three bytes 9,000 back: not used", qzj, 8997, 0, 0},
      {"four bytes 9,000 back: match", qzjk, 8996, TOKEN_MATCH, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // (The first two positions of a file are hashed without their predecessors.)
    Bytes lead = NoRepeats(4, 16, c.head);
    Bytes filler = NoRepeats(c.gap, 14, Concat({c.head, lead}));
    Bytes tail = NoRepeats(20, 15, Concat({c.head, lead, filler}));
    Bytes data = Concat({lead, c.head, filler, c.head, tail});
    int matches = 0;
    for (const auto& t : TokensOf(data, 5)) {
      if (t[0] == TOKEN_LITERAL || t[0] == TOKEN_FILE_START || t[0] == TOKEN_FILE_END) continue;
      matches++;
      EXPECT_EQ(t[0], c.kind);
      EXPECT_EQ(DistanceOf(t), c.distance);
      if (t[0] == TOKEN_MATCH) {
        EXPECT_EQ(t[1], c.head.size() - 3 - (c.distance >= 0x2000 ? 1 : 0));
      }
    }
    EXPECT_EQ(matches, c.kind ? 1 : 0);
  }
}

TEST(Compress20Tokens, MultimediaOptionDecidesAudio) {
  const Bytes sound = Sound(40000, 2, 21);
  EXPECT_EQ(Count(TokensOf(sound, 3, 0), TOKEN_TO_AUDIO), 0);
  auto detected = TokensOf(sound, 3, 1);
  ASSERT_GE(Count(detected, TOKEN_TO_AUDIO), 1);
  for (const auto& t : detected)
    if (t[0] == TOKEN_TO_AUDIO) {
      EXPECT_EQ(t[1], 2);
    }
  EXPECT_EQ(Count(TokensOf(TextLike(40000, 22), 3, 1), TOKEN_TO_AUDIO), 0);
  // Forced: text is coded as audio too, and the block returns to LZ for nothing.
  auto forced = TokensOf(TextLike(40000, 22), 3, 2);
  EXPECT_EQ(Count(forced, TOKEN_TO_AUDIO), 1);
  EXPECT_EQ(Count(forced, TOKEN_TO_LZ), 0);
  EXPECT_EQ(Count(forced, TOKEN_LITERAL), 0);
}

// ---- The audio analyser ------------------------------------------------------------------

TEST(AnalyseAudio, StrideOfInterleavedChannels) {
  for (int channels = 1; channels <= 4; channels++) {
    SCOPED_TRACE(channels);
    const Bytes sound = Sound(4096, channels, 30 + channels);
    bool audio = false;
    ClearAudioRepeats();
    EXPECT_EQ(ClassifyAudioChunk(sound.data(), 0, 1, 0, &audio), channels);
    EXPECT_TRUE(audio);
  }
  const Bytes text = TextLike(4096, 40);
  bool audio = true;
  ClearAudioRepeats();
  ClassifyAudioChunk(text.data(), 0, 1, 10, &audio);
  EXPECT_FALSE(audio);
}

TEST(AnalyseAudio, SwitchListMarksRunsAndSkipsShortTails) {
  const Bytes mixed = Concat({TextLike(8192, 50), Sound(8192, 2, 51), TextLike(8192, 52), RandomBytes(1500, 53)});
  ResetEncoder(false);
  compress20.multimedia = 1;
  AnalyseAudio(mixed.data(), static_cast<int>(mixed.size()), 100);
  const SwitchEntry* e = compress20.switch_list;
  ASSERT_EQ(e[0].pos, 100 + 8192);
  EXPECT_EQ(e[0].mode, 2);
  ASSERT_EQ(e[1].pos, 100 + 16384);
  EXPECT_EQ(e[1].mode, 0);
  EXPECT_EQ(e[2].pos, 0xFFFF);

  compress20.multimedia = 0;
  AnalyseAudio(mixed.data(), static_cast<int>(mixed.size()), 0);
  EXPECT_EQ(compress20.switch_list[0].pos, 0xFFFF);
}

}  // namespace
