// screen_saves_test.cpp - whole-screen saves nest: a box over a box comes off in order.
#include "console_fixture.h"

namespace {

class ScreenSavesTest : public ConsoleTest {};

TEST_F(ScreenSavesTest, NestedSavesRestoreInOrderAndCanBeDropped) {
  MsgPrintf("%`panel", 1, 1);
  SaveWholeScreen();
  MsgPrintf("%`box 1", 1, 1);
  SaveWholeScreen();
  MsgPrintf("%`box 2", 1, 1);
  EXPECT_EQ(ScreenSaveDepth(), 2);
  RestoreWholeScreen();
  EXPECT_EQ(Row(1, 1, 5), "box 1");
  RestoreWholeScreen();
  EXPECT_EQ(Row(1, 1, 5), "panel");
  RestoreWholeScreen();  // nothing outstanding: the bottom picture again
  EXPECT_EQ(Row(1, 1, 5), "panel");
  // More saves than slots keep the oldest pictures; a recovery point forgets them all.
  for (int i = 0; i < 12; i++) SaveWholeScreen();
  EXPECT_EQ(ScreenSaveDepth(), 8);
  ScreenDropSaves();
  EXPECT_EQ(ScreenSaveDepth(), 0);
}

}  // namespace
