// parallel_encode_test.cpp - the back end with blocks encoded away from the encoder's
// thread: a bit string joined at any bit (PutBitString) gives the bits put one by one, and
// token buffers encoded on other threads and joined in order (BlockPipeline) give the
// output of EncodeTokens byte for byte, with the same writes and file boundaries.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/parallel_encode.h"
#include "tests/unit/codec/roundtrip_data.h"
#include "tests/unit/codec/roundtrip_harness.h"
#include "update/pending_headers.h"

using namespace roundtrip;

namespace {

// Everything the back end hands out, in order: each write (its bytes, then a marker) and
// each file boundary.
std::vector<int> output_log;
int LogWrite(uint8_t* buffer, int count) {
  output_log.insert(output_log.end(), buffer, buffer + count);
  output_log.push_back(-1);
  return count;
}
void LogBoundary(int kind) { output_log.push_back(-100 - kind); }
uint16_t solid_flags = 0;
uint16_t LogFlags() { return solid_flags; }

void StartOutput(int cipher_version) {
  ResetEncoder(false);
  cipher.cipher_version = cipher_version;
  packed_output = PackedOutputHooks{LogWrite, LogBoundary, LogFlags};
  output_log.clear();
}

// ---- PutBitString --------------------------------------------------------------------------

TEST(PutBitString, EqualsTheBitsPutOneByOne) {
  Rng r(24);
  std::vector<uint8_t> string(20000 + 8);  // 160,000 bits and the 8 readable bytes after
  for (auto& b : string) b = static_cast<uint8_t>(r.Next());
  struct Case {
    int before;          // bits in the output before the string
    uint64_t from, to;   // the part of the string appended
  } cases[] = {
      {0, 0, 0},       {13, 5, 5},        {0, 0, 1},          {7, 3, 4},           {31, 0, 32},
      {1, 1, 33},      {17, 9, 72},       {0, 8, 8 + 64 * 8}, {5, 3, 150003},      {32, 7, 160000 - 64},
      {29, 0, 160000}, {3, 159990, 160000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("before " + std::to_string(c.before) + " bits " + std::to_string(c.from) + ".." +
                 std::to_string(c.to));
    std::vector<int> joined, one_by_one;
    for (int pass = 0; pass < 2; pass++) {
      StartOutput(0);
      for (int i = 0; i < c.before; i++) PutBits(1, static_cast<uint32_t>(i * 5 / 3));
      if (pass == 0) {
        PutBitString(string.data(), c.from, c.to);
      } else {
        for (uint64_t b = c.from; b < c.to; b++) PutBits(1, string[b >> 3] >> (7 - (b & 7)));
      }
      PutBits(3, 5);  // the bits after it land behind it
      FinishPackedOutput();
      (pass == 0 ? joined : one_by_one) = output_log;
    }
    EXPECT_EQ(joined, one_by_one);
  }
}

// ---- The parallel back end -------------------------------------------------------------------

// What the back end gets from the front end: token buffers, and the end of a file's packed
// output (the driver's FinishPackedOutput).
struct Step {
  Bytes tokens;   // empty: FinishPackedOutput
};
std::vector<Step>* capture = nullptr;
int CaptureTokens() {
  capture->push_back({Bytes(compress20.token_buffer, compress20.token_buffer + compress20.token_fill)});
  compress20.token_fill = 0;
  return 0;
}

// The steps of packing files as one stream (solid) or one after another, as PackOne drives
// the encoder.
std::vector<Step> FrontEndSteps(const std::vector<Bytes>& files, const PackOptions& opt) {
  CodecMemory& m = Memory();
  std::vector<Step> steps;
  capture = &steps;
  ResetEncoder(false);
  for (size_t i = 0; i < files.size(); i++) {
    bool solid = opt.solid && i > 0;
    io.source = &files[i];
    io.source_pos = 0;
    io.read_piece = 0;
    ResetEncoder(solid);
    compress20.multimedia = opt.multimedia;
    EXPECT_EQ(Compress20(m.window.data(), m.chain_low.data(), m.chain_high.data(), m.hash_heads.data(), 0xFF,
                         ReadFromSource, CaptureTokens, solid, LevelChainLimit[opt.level], m.tokens.data()),
              0);
    if (!opt.solid || i + 1 == files.size() || LastBlockAudio()) {
      if (compress20.token_fill) CaptureTokens();
      steps.push_back({});
    }
  }
  return steps;
}

// Runs the steps through EncodeTokens, or through a BlockPipeline whose helper runs the
// tasks in the reverse order, after the owner has submitted them all (so the owner takes
// some blocks over, waits for others and finds others done).
std::vector<int> BackEndOutput(std::vector<Step> steps, bool away, int cipher_version) {
  StartOutput(cipher_version);
  if (!away) {
    for (Step& s : steps) {
      if (s.tokens.empty()) {
        EXPECT_EQ(FinishPackedOutput(), 0);
        continue;
      }
      compress20.token_buffer = s.tokens.data();
      compress20.token_fill = static_cast<uint32_t>(s.tokens.size());
      EXPECT_EQ(EncodeTokens(), 0);
    }
    return output_log;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::function<void()>> tasks;
  size_t at = 0;
  while (at < steps.size()) {
    BlockPipeline blocks([&](std::function<void()> task) { tasks.push_back(std::move(task)); }, mutex, changed);
    size_t from = at;
    for (; at < steps.size() && !steps[at].tokens.empty(); at++)
      blocks.Submit(steps[at].tokens.data(), static_cast<uint32_t>(steps[at].tokens.size()));
    std::thread helper([&] {
      for (size_t i = tasks.size(); i-- > 0;) tasks[i]();
    });
    for (size_t i = from; i < at; i++) {
      int result = -1;
      EXPECT_EQ(blocks.TakeFront(false, &result), steps[i].tokens.data());
      EXPECT_EQ(result, 0);
    }
    helper.join();
    tasks.clear();
    EXPECT_TRUE(blocks.Empty());
    if (at < steps.size()) {
      EXPECT_EQ(FinishPackedOutput(), 0);
      at++;
    }
  }
  return output_log;
}

TEST(ParallelEncode, BlocksEncodedAwayGiveTheOutputOfEncodeTokens) {
  const Bytes text = TextLike(150000, 1), sound = Sound(120000, 2, 2), sound4 = Sound(90000, 4, 3);
  struct Case {
    const char* name;
    std::vector<Bytes> files;
    PackOptions opt;
    int cipher_version;
  } cases[] = {
      // Many blocks, kept and reset lengths, the last block short.
      {"text -m3", {text}, {.level = 3}, 0},
      {"structured -m5", {Structured(200000, 4)}, {.level = 5}, 0},
      // Tables of one used symbol each: a run, and literals only.
      {"run", {RunOf(70000, 'a')}, {.level = 1}, 0},
      {"no repeats", {NoRepeats(40000, 5)}, {.level = 2}, 0},
      {"tiny file", {Bytes{'x', 'y'}}, {.level = 3}, 0},
      // Audio blocks, switches both ways, and audio continued without a mode token.
      {"audio mixed -mm", {Concat({text, sound, text, sound4, sound})}, {.level = 3, .multimedia = 1}, 0},
      {"audio -mmf", {sound4}, {.level = 1, .multimedia = 2}, 0},
      // A solid stream: file starts and ends inside blocks, a file start in audio mode
      // (a block of its own inside a buffer, so the next buffer's mode is not the one its
      // first token suggests), and the new-table symbol before a solid file.
      {"solid with audio",
       {sound, Bytes(text.begin(), text.begin() + 5000), sound4, Bytes{'z'}, text},
       {.level = 3, .solid = true, .multimedia = 1},
       0},
      // Enciphered: the new-table symbol kept off the all-zero code.
      {"enciphered", {Concat({text, sound})}, {.level = 4, .multimedia = 1}, CIPHER_BLOCK},
      {"enciphered solid", {RunOf(3000, 0), text}, {.level = 2, .solid = true}, CIPHER_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    solid_flags = c.opt.solid ? FILE_SOLID : 0;
    std::vector<Step> steps = FrontEndSteps(c.files, c.opt);
    ASSERT_FALSE(steps.empty());
    std::vector<int> one = BackEndOutput(steps, false, c.cipher_version);
    std::vector<int> away = BackEndOutput(steps, true, c.cipher_version);
    EXPECT_GT(one.size(), 16u);
    EXPECT_TRUE(one == away) << "serial " << one.size() << " entries, away " << away.size();
  }
}

// The front end begins a buffer at every mode switch, but the back end takes any token
// stream: a file start in audio mode begins an LZ block inside the buffer, and the next
// buffer, which the pipeline expects in audio mode, is LZ. Its join finds that out.
TEST(ParallelEncode, ABufferEncodedInTheWrongModeIsEncodedAgainInOrder) {
  Rng r(9);
  Bytes audio_then_lz = {TOKEN_TO_AUDIO, 2};
  auto put = [](Bytes& b, std::initializer_list<uint32_t> token) {
    for (uint32_t x : token) b.push_back(static_cast<uint8_t>(x));
  };
  for (int i = 0; i < 3000; i++) put(audio_then_lz, {TOKEN_AUDIO + i % 2u, r.Next() % 9});
  put(audio_then_lz, {TOKEN_FILE_END, TOKEN_FILE_START});
  for (int i = 0; i < 600; i++) put(audio_then_lz, {TOKEN_LITERAL, 'a' + r.Next() % 5});
  Bytes lz;
  for (int i = 0; i < 2000; i++) {
    if (i % 7 == 0) put(lz, {TOKEN_MATCH, r.Next() % 40, r.Next() & 0xFF, r.Next() % 3});
    else put(lz, {TOKEN_LITERAL, 'a' + r.Next() % 12});
  }
  lz.push_back(TOKEN_FILE_END);
  solid_flags = FILE_SOLID;
  std::vector<Step> steps = {{Bytes{TOKEN_FILE_START}}, {audio_then_lz}, {lz}, {}};
  EXPECT_TRUE(BackEndOutput(steps, false, 0) == BackEndOutput(steps, true, 0));
}

}  // namespace
