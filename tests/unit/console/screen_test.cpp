// screen_test.cpp - the cell buffer's console services: wrap, scroll, cells, saving.
#include <vector>

#include "console_fixture.h"

namespace {

// Exercises the console calls beneath formatted printing: window limits, wrapping, scrolling,
// direct cell access and saved pictures. Tests put known text or cells on the screen, run the
// calls, and read the buffer back by absolute position. Window, cursor, scrolling and output mode
// are shared state, so a test that switches scrolling or stdout mode switches it back before
// checking.
class ScreenTest : public ConsoleTest {};

TEST_F(ScreenTest, TextWrapsAtTheWindowEdgeAndScrollsAtItsEnd) {
  SetWindow(10, 5, 14, 6);
  SetTextAttr(0x1E);
  ConsoleWrite("abcdefgh", 8);
  EXPECT_EQ(Row(5, 10, 14), "abcde");
  EXPECT_EQ(Row(6, 10, 14), "fgh  ");
  ConsoleWrite("\n\rXY", 4);
  EXPECT_EQ(Row(5, 10, 14), "fgh  ");  // scrolled up by one line
  EXPECT_EQ(Row(6, 10, 14), "XY   ");
  EXPECT_EQ(Attr(14, 6), 0x1E);        // the new line is blank in the current colours
  EXPECT_EQ(Row(7, 10, 14), "     ");  // nothing outside the window moved
}

TEST_F(ScreenTest, WithScrollingOffTheLastCellDoesNotScroll) {
  SetWindow(1, 1, 80, 25);
  // This marker would leave row 1 if writing the last cell scrolled the window.
  MsgPrintf("%`top", 1, 1);
  SetScrolling(false);
  GotoXY(80, 25);
  ConsoleWrite("#", 1);
  SetScrolling(true);
  EXPECT_EQ(Row(1, 1, 3), "top");
  EXPECT_EQ(Char(80, 25), '#');
}

TEST_F(ScreenTest, InvalidWindowsAreIgnored) {
  // A valid window comes first; each later call breaks one limit and must leave it standing.
  SetWindow(5, 5, 20, 10);
  SetWindow(0, 1, 10, 10);
  SetWindow(1, 1, 81, 10);
  SetWindow(1, 1, 10, 26);
  SetWindow(10, 10, 9, 12);
  ConsoleWindow w = GetWindow();
  EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{5, 5, 20, 10}));
}

TEST_F(ScreenTest, DirectCellsAndTheBlackAndWhiteRule) {
  SetCellPos(79, 25);
  FillCells(0x1E41, 3);  // the third cell lies beyond the screen and is dropped
  EXPECT_EQ(ScreenCellAt(79, 25), 0x1E41);
  EXPECT_EQ(ScreenCellAt(80, 25), 0x1E41);
  SetCellPos(80, 25);
  EXPECT_EQ(GetCell(), 0x1E41);
  // The position is a byte offset at two bytes per cell, and reading a cell does not advance it.
  EXPECT_EQ(screen.cell_pos, ((25 - 1) * 80 + 79) * 2);
  screen.color_on = false;
  SetCellPos(1, 1);
  PutCell(0x1EB1);
  PutCell(0x7041);
  FillCells(0x13DB, 0);
  EXPECT_EQ(ScreenCellAt(1, 1), 0x07B1);
  EXPECT_EQ(ScreenCellAt(2, 1), 0x7041);
  // Two PutCell calls advance it by 2 bytes each; a fill of zero cells moves nothing.
  EXPECT_EQ(screen.cell_pos, 4);
}

TEST_F(ScreenTest, RectanglesAndTheWholeScreenComeBack) {
  MsgPrintf("%`abc%`def", 1, 1, 1, 2);
  uint16_t saved[6];
  SaveScreenRect(1, 1, 3, 2, saved);
  SetWindow(20, 10, 30, 12);
  GotoXY(3, 2);
  // Taken after the window and cursor are set, because the save covers both as well as the cells.
  SaveWholeScreen();
  SelectWindow(FullScreen);
  ClearWindow();
  EXPECT_EQ(Row(1, 1, 3), "   ");
  RestoreScreenRect(2, 5, 4, 6, saved);
  EXPECT_EQ(Row(5, 2, 4), "abc");
  EXPECT_EQ(Row(6, 2, 4), "def");
  RestoreWholeScreen();
  EXPECT_EQ(Row(1, 1, 3), "abc");
  EXPECT_EQ(Row(5, 2, 4), "   ");
  EXPECT_EQ(GetWindow().left, 20);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ScreenTest, ScreenPrimitivesDoNothingInStdoutMode) {
  MsgPrintf("%`abc", 1, 1);
  frame.stdout_mode = true;
  SaveWholeScreen();
  ClearWindow();
  frame.stdout_mode = false;
  EXPECT_EQ(Row(1, 1, 3), "abc");
}

}  // namespace
