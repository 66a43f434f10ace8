// progress_test.cpp - ToPercent, the work screen and the progress displays.
#include "console/progress.h"

#include "console_fixture.h"
#include "frame/clock_signal.h"

namespace {

TEST(ToPercent, RatiosWithTheOverflowGuardAndTheCap) {
  struct Case {
    int32_t part, whole, scale;
    int result;
  };
  const Case cases[] = {
      {50, 200, 100, 25},   {300, 200, 100, 100},        {5, 0, 100, 0},   {0, 0, 100, 0},
      {20000, 40000, 100, 50}, {1, 3, 35, 11},           {10000, 10000, 100, 100},
      {2000000000, 2100000000, 100, 95},  // part * scale would overflow 32 bits without the guard
      {10050, 99, 100, 0},     // both divided by 100 first: the whole becomes 0
      {0, 5, 34, 0},
      // Sizes of 2 GB and more (sign bit set in 32 bits) are the sizes they are.
      {-2000000000, 1000, 100, 100},
      {static_cast<int32_t>(3000000000u), static_cast<int32_t>(4000000000u), 100, 75},
      {1000000, static_cast<int32_t>(4000000000u), 35, 0},
      {static_cast<int32_t>(2200000000u), static_cast<int32_t>(4294967295u), 34, 17},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToPercent(c.part, c.whole, c.scale), c.result) << c.part << "/" << c.whole << "*" << c.scale;
}

class ProgressTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    progress_enabled = 1;
    progress_done = 0;
    progress_total = 0;
    progress_start = MsClock();
  }
  void TearDown() override { progress_enabled = 0; }
};

TEST_F(ProgressTest, WorkScreenForPackingAndTheShortForm) {
  DrawWorkScreen(0);
  EXPECT_EQ(Char(1, 1), 0xC9);
  EXPECT_EQ(Char(80, 25), 0xBC);
  EXPECT_EQ(Attr(1, 1), 0x1B);
  EXPECT_EQ(ColumnOf(" Files ", 1), 4);
  EXPECT_EQ(Attr(4, 1), 0x1A);
  EXPECT_EQ(ColumnOf("Name", 2), 16);
  EXPECT_EQ(Attr(16, 2), 0x1E);
  EXPECT_EQ(Row(17, 1, 3), "\xC7\xC4\xC4");  // ╟── on row R-8
  EXPECT_EQ(Char(80, 17), 0xB6);
  EXPECT_EQ(Char(41, 17), 0xC2);
  EXPECT_EQ(Char(41, 21), 0xC5);
  EXPECT_EQ(Char(41, 25), 0xCF);
  EXPECT_EQ(ScreenCellAt(41, 18), 0x1BB3);
  EXPECT_EQ(ColumnOf(" Current ", 17), 4);
  EXPECT_EQ(ColumnOf(" Total ", 17), 45);
  EXPECT_EQ(ColumnOf(" Status ", 21), 4);
  EXPECT_EQ(ColumnOf(" Statistics ", 21), 45);
  EXPECT_EQ(ScreenCellAt(4, 20), 0x1EB1);
  EXPECT_EQ(ScreenCellAt(38, 20), 0x1EB1);
  EXPECT_EQ(Char(39, 20), ' ');
  EXPECT_EQ(ScreenCellAt(44, 20), 0x1EB1);
  EXPECT_EQ(ScreenCellAt(77, 20), 0x1EB1);

  DrawWorkScreen(1);
  EXPECT_EQ(Char(44, 20), ' ');  // no total bar when extracting
  EXPECT_EQ(ScreenCellAt(4, 20), 0x1EB1);

  DrawWorkScreen(2);
  EXPECT_EQ(ColumnOf("Name", 2), 14);
  EXPECT_EQ(Char(1, 17), 0xBA);  // no upper separator
  EXPECT_EQ(Char(41, 21), 0xC2);
  EXPECT_EQ(Char(41, 20), ' ');
  EXPECT_EQ(ColumnOf(" Current ", 17), 0);
  EXPECT_EQ(ColumnOf(" Status ", 21), 4);
}

TEST_F(ProgressTest, PackProgressFillsTheBarAndShowsThePercentage) {
  DrawWorkScreen(0);
  ShowPackProgress(100, 100, 300);  // 11 of 35 cells
  EXPECT_EQ(ScreenCellAt(4, 20), 0x13DB);
  EXPECT_EQ(ScreenCellAt(14, 20), 0x13DB);
  EXPECT_EQ(ScreenCellAt(15, 20), 0x1EB1);
  EXPECT_EQ(Row(19, 34, 37), " 33%");
  ShowPackProgress(100, 200, 300);  // within 100 ms: not drawn
  EXPECT_EQ(Row(19, 34, 37), " 33%");
  ShowPackProgress(100, 300, 300);  // the last update of a file is always drawn
  EXPECT_EQ(Row(19, 34, 37), "100%");
  EXPECT_EQ(progress_done, 300);
  ClearWorkArea(3);
  EXPECT_EQ(ScreenCellAt(4, 20), 0x1EB1);
}

TEST_F(ProgressTest, PackProgressInStdoutModeIsBackspacesAndDigits) {
  EXPECT_EQ(Stdout([] { ShowPackProgress(0, 0, 0); }), "\b\b\b\b  0%");
  progress_enabled = 0;
  EXPECT_EQ(Stdout([] { ShowPackProgress(5, 5, 10); }), "");
  progress_enabled = 1;
  EXPECT_EQ(Stdout([] { ShowTotalProgress(); }), "");
}

TEST_F(ProgressTest, TotalProgressEstimatesFromTheRateSoFar) {
  DrawWorkScreen(0);
  progress_start = MsClock() - 2500;
  progress_total = 1000000;
  progress_done = 500000;
  ShowTotalProgress();
  EXPECT_EQ(Row(18, 44, 67), "Elapsed time    00:00:02");
  EXPECT_EQ(Row(19, 44, 67), "Estimated time  00:00:05");
  EXPECT_EQ(Row(19, 74, 77), " 50%");
  EXPECT_EQ(Attr(60, 18), 0x1B);
  EXPECT_EQ(ScreenCellAt(44, 20), 0x13DB);  // 17 of 34 cells
  EXPECT_EQ(ScreenCellAt(60, 20), 0x13DB);
  EXPECT_EQ(ScreenCellAt(61, 20), 0x1EB1);
  progress_done = progress_total;  // complete: drawn at once, times in yellow
  ShowTotalProgress();
  EXPECT_EQ(Attr(60, 18), 0x1E);
  EXPECT_EQ(Row(19, 74, 77), "100%");
  progress_start = MsClock() - 180000u * 1000u;
  ShowTotalProgress();
  EXPECT_EQ(Row(18, 44, 67), "Elapsed time    50:50:50");
  // The next command starts its clock again: its first update is shown although fewer
  // tenths have passed than in the run before.
  progress_start = MsClock();
  progress_done = 1;
  ShowTotalProgress();
  EXPECT_EQ(Row(18, 44, 67), "Elapsed time    00:00:00");
  // Runs of 3 GB and of 6 GB (counts past 32 bits) estimate the same way.
  progress_start = MsClock() - 2500;
  progress_total = 3000000000;
  progress_done = 1500000000;
  ShowTotalProgress();
  EXPECT_EQ(Row(19, 44, 67), "Estimated time  00:00:05");
  EXPECT_EQ(Row(19, 74, 77), " 50%");
  progress_start = MsClock() - 2500;
  progress_total = 6000000000;
  progress_done = 3000000000;
  ShowTotalProgress();
  EXPECT_EQ(Row(19, 44, 67), "Estimated time  00:00:05");
  EXPECT_EQ(Row(19, 74, 77), " 50%");
}

TEST_F(ProgressTest, UnpackProgressAndStatistics) {
  frame.command[0] = 'X';
  DrawWorkScreen(1);
  progress_start = MsClock() - 3723000;  // 1 h 2 min 3 s
  EXPECT_EQ(ShowUnpackProgress(0, 0), 0);
  EXPECT_EQ(Row(19, 34, 37), "  0%");
  ShowUnpackProgress(1, 3);
  EXPECT_EQ(Row(19, 34, 37), " 33%");
  EXPECT_EQ(Row(19, 44, 67), "Elapsed time    01:02:03");
  ShowStatistics(0, 3, 1, 1, 2000, 500);
  EXPECT_EQ(Row(22, 44, 79), "Files         3    Size       2000  ");
  EXPECT_EQ(Row(23, 44, 79), "Directories   1    Packed      500  ");
  EXPECT_EQ(Row(24, 44, 79), "Archives      1    Ratio       25%  ");
  SelectWindow(StatisticsBox);
  ClearWindow();
  ShowStatistics(2, 7, 2);  // from the window's top left, then column 20 of it
  EXPECT_EQ(Row(22, 43, 79), "  Total 7          Commented 2       ");
}

}  // namespace
