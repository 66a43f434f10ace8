// Where the true parse may leave one piece's record for the next one's: both must start a
// token at the position, and the next record must decide from there as the truth would
// (the same last match distance, or its guessed distance not looked at since).
#include "codec/piece_records.h"

#include <gtest/gtest.h>

using namespace piece_records;

namespace {

uint32_t Steps(uint32_t n) { return RUN_FLAG | n; }
uint32_t Match(uint32_t length, uint32_t dist) { return length << 16 | dist; }

struct Record {
  std::vector<uint32_t> entries;
  std::vector<GuessUse> uses;
  Cursor At(uint64_t start, uint32_t last_dist, uint64_t first_match = 0) const {
    Cursor c;
    c.rec = &entries;
    c.pos = start;
    c.last_dist = last_dist;
    c.first_match = first_match;
    c.uses = &uses;
    return c;
  }
};

// The meeting position, or NO_MEETING.
uint64_t Meet(const Cursor& truth, const Cursor& next, bool uses_last_dist = true) {
  Cursor a = truth, b = next;
  if (!FindMeet(uses_last_dist, a, b)) return NO_MEETING;
  EXPECT_EQ(a.pos, b.pos);
  return a.pos;
}

TEST(PieceRecords, MeetAtTheFirstCommonTokenStartWithTheSameDistance) {
  Record a{{Match(10, 5), Steps(20), Match(30, 7), Steps(50)}, {}};
  Record b{{Steps(18), Match(30, 7), Steps(50)}, {}};
  // b's distance is its own (its first match lies before its start): 5 as the truth's.
  EXPECT_EQ(Meet(a.At(100, 3), b.At(112, 5)), 112u);
  // A different distance there: the records meet once both have made the same match.
  EXPECT_EQ(Meet(a.At(100, 3), b.At(112, 9)), 160u);
}

TEST(PieceRecords, MatchesOutOfStepNeverMeet) {
  Record a{{Match(257, 1), Match(257, 1), Match(257, 1), Match(257, 1)}, {}};
  Record b{{Match(257, 1), Match(257, 1), Match(257, 1)}, {}};
  EXPECT_EQ(Meet(a.At(0, 1), b.At(300, 1)), NO_MEETING);
  // In step they meet at the first shared start.
  EXPECT_EQ(Meet(a.At(0, 1), b.At(514, 1)), 514u);
}

TEST(PieceRecords, AGuessedDistanceCountsOnlyWhereItWasLookedAt) {
  // b guessed 0 at its start (112); its first match is at 130.
  Record a{{Match(10, 5), Steps(40), Match(8, 11), Steps(20)}, {}};
  Record unused{{Steps(18), Match(8, 11), Steps(20)}, {}};
  EXPECT_EQ(Meet(a.At(100, 3), unused.At(112, 0, 130)), 112u);

  // Its decision at 120 looked at the guess: it holds for every distance but 6...
  Record other{{Steps(18), Match(8, 11), Steps(20)}, {{120, 6, false}}};
  EXPECT_EQ(Meet(a.At(100, 3), other.At(112, 0, 130)), 112u);
  // ...and the truth's distance here is 5: the records meet only after that decision.
  Record same{{Steps(18), Match(8, 11), Steps(20)}, {{120, 5, false}}};
  EXPECT_EQ(Meet(a.At(100, 3), same.At(112, 0, 130)), 121u);
  // A tie (a lazy candidate one longer) may have gone either way: after it too.
  Record tie{{Steps(18), Match(8, 11), Steps(20)}, {{125, 9, true}}};
  EXPECT_EQ(Meet(a.At(100, 3), tie.At(112, 0, 130)), 126u);
  // A use at the first match itself: no meeting before the match; after it both agree.
  Record at_match{{Steps(38), Match(8, 11), Steps(20)}, {{150, 5, false}}};
  EXPECT_EQ(Meet(a.At(100, 3), at_match.At(112, 0, 150)), 158u);
}

TEST(PieceRecords, BelowLevelThreeTheDistanceDoesNotMatter) {
  Record a{{Match(10, 5), Steps(20)}, {}};
  Record b{{Steps(18)}, {}};
  EXPECT_EQ(Meet(a.At(100, 3), b.At(112, 9)), NO_MEETING);
  EXPECT_EQ(Meet(a.At(100, 3), b.At(112, 9), false), 112u);
}

TEST(PieceRecords, AMatchMeetsARunOnlyAtItsStart) {
  Record a{{Steps(10), Match(6, 4), Steps(10)}, {}};
  Record b{{Match(5, 4), Steps(10)}, {}};
  // b's match starts inside a's run, at 103 (a token start of a): they meet there.
  EXPECT_EQ(Meet(a.At(100, 4), b.At(103, 4)), 103u);
  // c starts inside a's match (at 112) and matches from 115 to 120: the first start both
  // share is 120.
  Record c{{Steps(3), Match(5, 4), Steps(10)}, {}};
  EXPECT_EQ(Meet(a.At(100, 4), c.At(112, 4)), 120u);
}

TEST(PieceRecords, TakingDecisionsFollowsTheRecord) {
  Record r{{Steps(2), Match(4, 9), Steps(1)}, {}};
  Cursor c = r.At(50, 0);
  uint32_t B, D;
  std::vector<std::pair<uint32_t, uint32_t>> taken;
  while (!c.AtEnd()) {
    c.Take(&B, &D);
    taken.push_back({B, D});
  }
  EXPECT_EQ(taken, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 0}, {4, 9}, {1, 0}}));
  EXPECT_EQ(c.pos, 57u);
  EXPECT_EQ(c.last_dist, 9u);
}

}  // namespace
