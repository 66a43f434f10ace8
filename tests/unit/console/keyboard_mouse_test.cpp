// keyboard_mouse_test.cpp - the key queue, the end of input, and the mouse state routines.
#include "console_fixture.h"

namespace {

class KeyboardMouseTest : public ConsoleTest {};

TEST_F(KeyboardMouseTest, KeysArriveInOrderAndKeyPressedDoesNotTakeThem) {
  Type("a\x1bOP\x1b[1;5D");
  EXPECT_EQ(KeyPressed(), 0);  // typed later: a poll does not wait for it
  EXPECT_TRUE(WaitForInput(-1));
  EXPECT_EQ(KeyPressed(), 1);
  EXPECT_EQ(KeyPressed(), 1);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), KEY_F1);
  EXPECT_EQ(GetKey(), KEY_CTRL_LEFT);
  EXPECT_EQ(KeyPressed(), 0);
}

TEST_F(KeyboardMouseTest, LoneEscIsToldFromASequenceSplitLater) {
  Type("\x1b");
  Type("[A");
  EXPECT_EQ(GetKey(), KEY_ESC);  // nothing followed within the wait
  EXPECT_EQ(GetKey(), '[');
  EXPECT_EQ(GetKey(), 'A');
}

TEST_F(KeyboardMouseTest, EndedInputReadsAsEsc) {
  Type("x");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(KeyInputEnded());
  EXPECT_EQ(GetKey(), KEY_ESC);
  EXPECT_TRUE(KeyInputEnded());
  EXPECT_EQ(KeyPressed(), 0);
  EXPECT_EQ(GetKey(), KEY_ESC);
}

TEST_F(KeyboardMouseTest, FlushKeysDropsWhatIsWaiting) {
  Type("abc");
  WaitForInput(-1);
  FlushKeys();
  EXPECT_EQ(KeyPressed(), 0);
}

TEST_F(KeyboardMouseTest, PressesAreCountedPerButtonAndResetByTheQuery) {
  Type(Mouse(0, 3, 4, true) + Mouse(0, 3, 4, false) + Mouse(0, 9, 8, true) + Mouse(2, 1, 1, true) +
       "\x1b[<32;20;21M");  // motion with the left button held
  WaitForInput(-1);
  int button = 0, col = 0, row = 0;
  EXPECT_EQ(MousePresses(&button, &col, &row), 2);
  EXPECT_EQ(button, 3);  // both buttons are held now
  EXPECT_EQ(col, 9);     // the place of the last left press
  EXPECT_EQ(row, 8);
  button = 0;
  EXPECT_EQ(MousePresses(&button, &col, &row), 0);
  button = 1;
  EXPECT_EQ(MousePresses(&button, &col, &row), 1);
  EXPECT_EQ(MouseGetState(&col, &row), 3);
  EXPECT_EQ(col, 19);  // the pointer moved on
  EXPECT_EQ(row, 20);
  Type(Mouse(0, 19, 20, false) + Mouse(2, 19, 20, false));
  MouseWaitRelease();
  EXPECT_EQ(MouseGetState(nullptr, nullptr), 0);
}

TEST_F(KeyboardMouseTest, MouseSwitchedOffReadsAsNothing) {
  setup.mouse = 0;
  Type(Mouse(0, 3, 4, true));
  WaitForInput(-1);
  int button = 0;
  EXPECT_EQ(MouseGetState(nullptr, nullptr), 0);
  EXPECT_EQ(MousePresses(&button, nullptr, nullptr), 0);
  MouseWaitRelease();  // returns at once
  EXPECT_EQ(MouseInit(), 0);
  setup.mouse = 1;
  mouse_present = 0;
  EXPECT_EQ(MouseGetState(nullptr, nullptr), 0);  // not set up
}

}  // namespace
