// decompress20_large_test.cpp - the 1 MB dictionary decoder against a flat-window
// reference, with its history spread over conventional blocks, expanded memory and a
// swap file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codec/decompress20.h"
#include "codec/history_slots.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "tests/unit/codec/method20_stream.h"

namespace {

constexpr uint32_t FLAT_ZEROS = 1u << 20;  // bytes before the stream read as zeros

// A random mix of literals, long-distance matches (some straddling the window start,
// some reaching the oldest history byte) and old-distance repeats, written for the
// large decoder's length corrections.
std::vector<uint8_t> LongDistanceStream(uint32_t target, uint32_t seed, std::vector<uint8_t>* expected) {
  std::mt19937 rng(seed);
  TestBitWriter w;
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  FlatReference ref(FLAT_ZEROS);
  uint32_t old_dists[4] = {}, old_index = 0;
  auto push = [&](uint32_t d) { old_dists[old_index++ & 3] = d; };
  while (ref.out.size() - FLAT_ZEROS < target) {
    uint32_t produced = static_cast<uint32_t>(ref.out.size() - FLAT_ZEROS);
    uint32_t pos_in_window = produced & 0xFFFF;
    uint32_t r = rng() % 100;
    if (r < 30) {
      uint8_t b = static_cast<uint8_t>(rng());
      lz.Literal(b);
      ref.Literal(b);
    } else if (r < 85) {
      uint32_t dist;
      switch (rng() % 4) {
        case 0: dist = 1 + rng() % 1048576; break;                       // anywhere
        case 1: dist = pos_in_window + 1 + rng() % 200; break;           // straddles the window start
        case 2: dist = 1048576 - rng() % 300; break;                     // the oldest history
        default: dist = 65536 * (1 + rng() % 15) + pos_in_window - rng() % 100; break;  // slot borders
      }
      if (dist < 1 || dist > 1048576) dist = 1 + rng() % 1000;
      uint32_t extra = (dist >= DIST_LONGER_1) + (dist >= DIST_LONGER_2);
      uint32_t value = rng() % 256;  // stored length - 3
      lz.MatchValue(value, dist);
      ref.Copy(dist, value + 3 + extra);
      push(dist);
    } else {
      int k = static_cast<int>(rng() % 4);
      uint32_t dist = old_dists[(old_index - 1 - k) & 3];
      if (dist == 0) continue;
      uint32_t extra = (dist >= OLD_DIST_LONGER) + (dist >= DIST_LONGER_1) + (dist >= DIST_LONGER_2);
      uint32_t value = rng() % 200;  // stored length - 2
      lz.OldDist(k, value);
      ref.Copy(dist, value + 2 + extra);
      push(dist);
    }
  }
  *expected = ref.Data();
  return w.Finish();
}

class Decompress20LargeTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZOK_EMS", "256", 1);  // four expanded-memory blocks
    const char* tmp = std::getenv("ZOK_TEST_TMP");
    std::string dir = tmp ? std::string(tmp) + "/" : std::string("/tmp/");
    DosMkdir(dir.c_str());
    std::snprintf(setup.work_dir, sizeof(setup.work_dir), "%s", dir.c_str());
  }
  void TearDown() override { ReleaseHistory(false); }
};

TEST_F(Decompress20LargeTest, MatchesAFlatWindowAcrossEveryStorageKind) {
  // Three conventional blocks, then four expanded-memory blocks, then the swap file.
  uint32_t work_bytes = 20000 + 8192 + 65536 * 4 + 16;
  std::vector<uint8_t> work(work_bytes);
  std::vector<uint8_t> expected;
  std::vector<uint8_t> packed = LongDistanceStream(1400000, 1, &expected);
  MemoryCodecIo::Install(packed);
  stream.remaining_size = static_cast<int32_t>(expected.size());
  Decompress20Large(work.data(), work_bytes, false);
  EXPECT_LT(stream.remaining_size, 0);
  ASSERT_EQ(MemoryCodecIo::output.size(), expected.size());
  EXPECT_TRUE(MemoryCodecIo::output == expected);
  int kinds[4] = {};
  for (const HistorySlot& s : history.slot) kinds[s.kind]++;
  EXPECT_EQ(kinds[HISTORY_CONV], 3);
  EXPECT_EQ(kinds[HISTORY_EMS], 4);
  EXPECT_EQ(kinds[HISTORY_SWAP], 9);
  // Output leaves the window in 32 KB halves at every wrap.
  EXPECT_EQ(MemoryCodecIo::write_sizes[0], 32768);
  EXPECT_EQ(MemoryCodecIo::write_sizes[1], 32768);
}

TEST_F(Decompress20LargeTest, SizeOf4GBLessOneIsCountedWhole) {
  // The packed data ends long before the member's size (unsigned 32-bit): all of it comes out.
  uint32_t work_bytes = 20000 + 8192 + 65536 * 17 + 16;
  std::vector<uint8_t> work(work_bytes);
  std::vector<uint8_t> expected;
  MemoryCodecIo::Install(LongDistanceStream(200000, 3, &expected));
  stream.remaining_size = int64_t{0xFFFFFFFF};
  Decompress20Large(work.data(), work_bytes, false);
  ASSERT_GE(MemoryCodecIo::output.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), MemoryCodecIo::output.begin()));
}

TEST_F(Decompress20LargeTest, SolidFileContinuesTheHistory) {
  uint32_t work_bytes = 20000 + 8192 + 65536 * 17 + 16;  // sixteen conventional blocks
  std::vector<uint8_t> work(work_bytes);
  std::vector<uint8_t> first;
  MemoryCodecIo::Install(LongDistanceStream(300000, 2, &first));
  stream.remaining_size = static_cast<int32_t>(first.size());
  Decompress20Large(work.data(), work_bytes, false);

  // The second file copies from far back into the first.
  TestBitWriter w;  // solid: no tables of its own
  LzWriter lz{w};
  FlatReference ref(FLAT_ZEROS);
  ref.out.insert(ref.out.end(), first.begin(), first.end());
  size_t before = ref.out.size();
  lz.MatchValue(100, 280000);
  ref.Copy(280000, 100 + 3 + 2);  // two corrections: beyond 0x40000
  lz.Literal('!');
  ref.Literal('!');
  MemoryCodecIo::NextFile(w.Finish());
  stream.remaining_size = 106;
  Decompress20Large(work.data(), work_bytes, true);
  std::vector<uint8_t> tail(MemoryCodecIo::output.end() - 106, MemoryCodecIo::output.end());
  EXPECT_EQ(tail, std::vector<uint8_t>(ref.out.begin() + static_cast<long>(before), ref.out.end()));
}

TEST_F(Decompress20LargeTest, TooLittleMemoryIsRefused) {
  uint32_t work_bytes = 20000 + 8192 + 65536 * 2 - 1;  // not even one history block
  std::vector<uint8_t> work(work_bytes);
  EXPECT_EQ(SetUpHistoryMemory(work.data(), work_bytes, 20000), 0);
  EXPECT_EQ(SetUpHistoryMemory(work.data(), work_bytes + 32, 20000), 1);
}

}  // namespace
