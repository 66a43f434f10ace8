// dialogs_test.cpp - boxes, message boxes, button rows and menus on the headless screen.
#include "console/menu_select.h"

#include "console/input_queue.h"
#include "console_fixture.h"

namespace {

class DialogsTest : public ConsoleTest {};

TEST_F(DialogsTest, QuestionKeepsTheMouseItFindsSetUpAndIgnoresEarlierClicks) {
  // The shell has the mouse set up and its cursor shown; a click it already handled
  // lies on the place where the Yes button will be drawn.
  mouse_present = 1;
  mouse_shown = 1;
  mouse_state.presses[0] = 1;
  mouse_state.press_col[0] = 27;
  mouse_state.press_row[0] = 12;
  GotoXY(1, 13);
  Type("n");
  ChooseButton("_Yes_No_All");
  EXPECT_EQ(ask_answer, 2);
  EXPECT_EQ(mouse_present, 1);
  EXPECT_EQ(mouse_shown, 1);
}

TEST_F(DialogsTest, CentredBoxGeometry) {
  struct Case {
    int rows, left, top, right, bottom;
  };
  const Case cases[] = {{25, 9, 11, 72, 13}, {50, 9, 24, 72, 26}};
  for (const Case& c : cases) {
    Reset(c.rows);
    OpenCentredBox(64, 2, 7, "Enter archive name");
    EXPECT_EQ(Char(c.left, c.top), 0xC9) << c.rows;
    EXPECT_EQ(Char(c.right, c.bottom), 0xBC) << c.rows;
    EXPECT_EQ(Char(c.left, c.top + 1), 0xBA);
    EXPECT_EQ(Attr(c.left, c.top), 0x70);  // black frame on light grey
    EXPECT_EQ(ColumnOf(" Enter archive name ", c.top), 31);
    // The blank margin, then the shadow: dark grey, characters kept.
    EXPECT_EQ(Attr(c.left - 3, c.top - 1), 0x70);
    EXPECT_EQ(Attr(c.right + 4, c.top), 0x08);
    EXPECT_EQ(Attr(c.right + 5, c.bottom + 1), 0x08);
    EXPECT_EQ(Attr(c.left, c.bottom + 2), 0x08);
    EXPECT_EQ(Attr(c.left - 1, c.bottom + 2), 0x07);
    EXPECT_EQ(WhereX(), c.left);
    EXPECT_EQ(WhereY(), c.top + 1);
  }
}

TEST_F(DialogsTest, BoxWithoutShadowInBlackAndWhite) {
  screen.color_on = false;
  DrawBox(2, 5, 79, 8, 4, "");
  EXPECT_EQ(Char(4, 5), 0xC9);  // left raised to 4, right lowered to 77
  EXPECT_EQ(Char(77, 8), 0xBC);
  EXPECT_EQ(Attr(4, 5), 0x07);
  EXPECT_EQ(Attr(3, 5), 0x07);
  EXPECT_EQ(Char(3, 4), ' ');
}

TEST_F(DialogsTest, FrameCountsRowsFromTheBottomAndDoesNotScroll) {
  MsgPrintf("%`top", 1, 1);
  DrawFrame(1, 1, 80, 0, 11, 1, false);
  EXPECT_EQ(Char(1, 1), 0xDA);
  EXPECT_EQ(Char(80, 25), 0xD9);
  EXPECT_EQ(Char(2, 25), 0xC4);
  EXPECT_EQ(Char(80, 24), 0xB3);
  EXPECT_EQ(Row(1, 2, 4), "\xC4\xC4\xC4");
}

TEST_F(DialogsTest, MessageBoxRestoresTheScreenUnlessTheCallerSavedIt) {
  MsgPrintf("%`under", 40, 12);
  Type("x");
  MessageBox("ERROR", "Passwords do not match", 4, 0);
  EXPECT_EQ(Row(12, 40, 44), "under");
  Type("x");
  MessageBox("ERROR", "Passwords do not match", 1004, 0);
  EXPECT_EQ(ColumnOf("Passwords do not match", 12), 30);
  EXPECT_EQ(Attr(30, 12), 0x4F);
  EXPECT_EQ(ColumnOf(" ERROR ", 11), 38);
}

TEST_F(DialogsTest, ButtonRowLayout) {
  struct Case {
    const char* spec;
    const char* row;  // from column 42 - 5n
    int first;
  };
  const Case cases[] = {
      {"_Yes_No_All", "[ Yes  ]  [  No  ]  [ All  ]  ", 27},
      {"_Yes_Abort", "[ Yes  ]  [Abort ]  ", 32},
      {"_Ok_Cancel", "[  Ok  ]  [Cancel]  ", 32},
      {"_Yes_No_All_Rename_Quit", "[ Yes  ]  [  No  ]  [ All  ]  [Rename]  [ Quit ]  ", 17},
  };
  for (const Case& c : cases) {
    SelectWindow(FullScreen);
    ClearWindow();
    GotoXY(1, 13);
    Type("\x1b");
    ChooseButton(c.spec);
    int width = static_cast<int>(std::strlen(c.row));
    EXPECT_EQ(Row(13, c.first, c.first + width - 1), c.row) << c.spec;
    EXPECT_EQ(Attr(c.first, 13), 0x30) << c.spec;       // the first button is selected
    EXPECT_EQ(Attr(c.first + 10, 13), 0x70) << c.spec;  // the others black on light grey
    EXPECT_EQ(Attr(c.first + 8, 13), 0x70) << c.spec;   // the gap in the box colours
    EXPECT_EQ(ask_answer, -1);
  }
}

TEST_F(DialogsTest, ButtonAnswersFromKeys) {
  struct Case {
    const char* spec;
    const char* keys;
    int answer;
  };
  const Case cases[] = {
      {"_Yes_No_All", "a", 3},          {"_Yes_No_All", "\r", 1},      {"_Yes_No_All", "\x1b", -1},
      {"_Yes_No_All", "\x03", -1},      {"_Yes_No_All", "\t\t\r", 3},  {"_Yes_No_All", "\t\t\t\r", 1},
      {"_Yes_No_All", "\x1b[D\r", 3},   {"_Yes_No_All", "\x1b[Z\x1b[Z\r", 2},
      {"_Yes_No_All", "\x1b[C\r", 2},   {"_Yes_No_All", "qzN", 2},     {"_Ok_Cancel", "c", 2},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    GotoXY(1, 13);
    Type(c.keys);
    ChooseButton(c.spec);
    EXPECT_EQ(ask_answer, c.answer) << c.spec << " " << c.keys;
  }
}

TEST_F(DialogsTest, SelectedButtonIsRedrawnAfterEachKey) {
  GotoXY(1, 13);
  Type("\t");
  ChooseButton("_Yes_No");
  EXPECT_EQ(Attr(32, 13), 0x70);
  EXPECT_EQ(Attr(42, 13), 0x30);
  screen.color_on = false;
  GotoXY(1, 13);
  Type("\t");
  ChooseButton("_Yes_No");
  EXPECT_EQ(Attr(32, 13), 0x07);
  EXPECT_EQ(Attr(42, 13), 0x70);  // reverse video in black and white
}

TEST_F(DialogsTest, ClickOnAButtonAnswersIt) {
  GotoXY(1, 13);
  // Mouse row 12 is screen row 13; "_Yes_No_All" starts at mouse column 25.
  Type(Mouse(0, 25 + 10 + 3, 12, true));
  Type(Mouse(0, 25 + 10 + 3, 12, false));
  ChooseButton("_Yes_No_All");
  EXPECT_EQ(ask_answer, 2);
  // Press and release in one read (a quick tap) still answer.
  ResetKeyboard();
  GotoXY(1, 13);
  Type(Mouse(0, 25 + 20 + 3, 12, true) + Mouse(0, 25 + 20 + 3, 12, false));
  ChooseButton("_Yes_No_All");
  EXPECT_EQ(ask_answer, 3);
  // A click beside the row does nothing; then a key answers.
  ResetKeyboard();
  GotoXY(1, 13);
  Type(Mouse(0, 20, 12, true));
  Type(Mouse(0, 20, 12, false));
  Type("y");
  ChooseButton("_Yes_No_All");
  EXPECT_EQ(ask_answer, 1);
}

TEST_F(DialogsTest, AssumeYesAnswersOnlyAYesRow) {
  options.assume_yes = true;
  GotoXY(1, 13);
  ChooseButton("_Yes_No");
  EXPECT_EQ(ask_answer, 1);
  EXPECT_EQ(Row(13, 32, 39), "        ");  // nothing drawn
  Type("c");
  ChooseButton("_Ok_Cancel");
  EXPECT_EQ(ask_answer, 2);
}

TEST_F(DialogsTest, StdoutQuestionListsTheButtonsAndIgnoresEnter) {
  std::string out = Stdout([] {
    Type("\r\t");
    Type("a");
    AskQuestion(7, "", "%^%#rZOK interrupted by user. Continue ?", "_Yes_Abort", "");
  });
  EXPECT_EQ(out, "\nZOK interrupted by user. Continue ?   Yes/Abort");
  EXPECT_EQ(ask_answer, 2);
}

TEST_F(DialogsTest, StdoutErrorBoxAndMessages) {
  EXPECT_EQ(Stdout([] { AskQuestion(4, "ERROR", "%^%#eWrite error\n", "%^%#eProgram aborted\n", ""); }),
            "\nWrite error\nProgram aborted\n");
  EXPECT_EQ(Stdout([] { ShowMessage("", "User break", 3); }), "\nUser break");
  EXPECT_EQ(Stdout([] { MessageBox("ERROR", "Passwords do not match", 1004, 0); }), "\nPasswords do not match");
}

TEST_F(DialogsTest, QuestionBoxSizeFollowsItsWidestLine) {
  char line[80];
  std::snprintf(line, sizeof line, "%%^%%#rOverwrite %s ?", "README.TXT");
  Type("n");
  AskQuestion(7, "Warning", line, "_Yes_No_All_Rename_Quit", "");
  // 50 columns of buttons + 5: width 55 -> columns 14..67, height 3 -> rows 11..14.
  EXPECT_EQ(Char(14, 11), 0xC9);
  EXPECT_EQ(Char(67, 14), 0xBC);
  EXPECT_EQ(ColumnOf("Overwrite README.TXT ?", 12), 30);
  EXPECT_EQ(ColumnOf("[ Yes  ]", 13), 17);
  EXPECT_EQ(ask_answer, 2);
}

TEST_F(DialogsTest, MessageTextPlaceAndColour) {
  struct Case {
    bool color;
    int background;
    const char* text;
    int column;     // 41 - width / 2
    int attribute;  // of the text
  };
  const Case cases[] = {
      {true, 4, "Passwords do not match", 30, 0x4F},
      {false, 4, "Passwords do not match", 30, 0x0F},  // white stays white in black and white
      {false, 7, "Search string not found", 30, 0x07},
      {false, 3, "User break", 36, 0x07},
      {true, 7, "\x82t\x82", 40, 0x70},  // code page 437 bytes are one column each
      {true, 7, "\xC3\xA9t\xC3\xA9", 40, 0x70},  // so is a UTF-8 character
  };
  for (const Case& c : cases) {
    Reset(25);
    screen.color_on = c.color;
    ShowMessage("", c.text, c.background);
    EXPECT_NE(Char(c.column, 12), ' ') << c.text;
    EXPECT_EQ(Char(c.column - 1, 12), ' ') << c.text;
    EXPECT_EQ(Attr(c.column, 12), c.attribute) << c.text << " colour " << c.color;
  }
}

TEST_F(DialogsTest, PercentSignsOfANameAreTextInTheQuestion) {
  // As callers write a name into a question line: each '%' doubled.
  const char* line = "%^%#rOverwrite SALES_GREW_BY_40%%_IN_THE_THIRD_QUARTER_OF_THE_YEAR.TXT ?";
  Type("n");
  AskQuestion(7, "File already exists", line, "_Yes_No_All_Rename_Quit", "");
  EXPECT_EQ(ask_answer, 2);
  // Width: "rOverwrite " + 54 characters of the name + " ?" = 67, plus 5: columns 5..76.
  EXPECT_EQ(Char(5, 11), 0xC9);
  EXPECT_EQ(Char(76, 14), 0xBC);
  EXPECT_NE(Row(12).find("BY_40%_IN"), std::string::npos) << Row(12);
  // A name whose doubled signs end in underscores is still a text line, not buttons.
  Reset(25);
  Type("y");
  AskQuestion(7, "Next volume", "%^%#rInsert disk with A%%%%__", "_Ok_Cancel", "");
  EXPECT_NE(Row(12).find("Insert disk with A%%__"), std::string::npos) << Row(12);
  EXPECT_EQ(ColumnOf("[  Ok  ]", 13), 32);
  // A name written in without doubling its signs reads no argument that was not passed.
  Reset(25);
  Type("c");
  AskQuestion(7, "Next volume", "%^%#rInsert disk with A%s%ld%~%$%`.ZOK", "_Ok_Cancel", "");
  EXPECT_EQ(ask_answer, 2);
  EXPECT_NE(Row(12).find("Insert disk with A%s%ld%~%$%`.ZOK"), std::string::npos) << Row(12);
}

TEST_F(DialogsTest, MenuSelectKeysAndDisplayOnly) {
  const char* items[] = {" One   ", " Two   ", " Three "};
  struct Case {
    int initial;
    const char* keys;
    int result;
  };
  const Case cases[] = {
      {1, "\x1b[A\r", 3}, {3, "\x1b[B\r", 1}, {2, "\x1b[H\r", 1}, {1, "\x1b[F\r", 3},
      {2, "\x1b", -1},    {2, "\t", -2},      {0, "\r", -1},      {4, "\r", -1},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    Type(c.keys);
    EXPECT_EQ(MenuSelect(items, 3, c.initial, 0, 0, KEY_TAB, "Menu"), c.result) << c.initial << " " << c.keys;
  }
  // Centred: left 39 - 7/2 = 36, top (25 - 3)/2 - 1 = 10; items from row 11 at column 38.
  ResetKeyboard();
  Type("\x1b[B");
  Type("\x1b");
  MenuSelect(items, 3, 1, 0, 0, 0, "Menu");
  EXPECT_EQ(Row(12, 38, 44), " Two   ");
  EXPECT_EQ(Attr(38, 12), 0x0F);  // the selected item white on black
  EXPECT_EQ(Attr(38, 11), 0x70);
}

TEST_F(DialogsTest, MenuSelectMouse) {
  const char* items[] = {" One   ", " Two   ", " Three "};
  // Press and release on "Three" (screen row 13 = mouse row 12; columns 37..45 are inside).
  Type(Mouse(0, 40, 12, true));
  Type(Mouse(0, 40, 12, false));
  EXPECT_EQ(MenuSelect(items, 3, 1, 0, 0, 0, ""), 3);
  // A fresh press outside cancels and leaves its place.
  ResetKeyboard();
  Type(Mouse(0, 5, 3, true));
  Type(Mouse(0, 5, 3, false));
  EXPECT_EQ(MenuSelect(items, 3, 1, 0, 0, 0, ""), -1);
  EXPECT_EQ(outside_click_col, 5);
  EXPECT_EQ(outside_click_row, 3);
  // Press and release in one read: chosen on the item, a cancel outside.
  ResetKeyboard();
  Type(Mouse(0, 40, 11, true) + Mouse(0, 40, 11, false));
  EXPECT_EQ(MenuSelect(items, 3, 1, 0, 0, 0, ""), 2);
  ResetKeyboard();
  Type(Mouse(0, 70, 20, true) + Mouse(0, 70, 20, false));
  EXPECT_EQ(MenuSelect(items, 3, 1, 0, 0, 0, ""), -1);
  EXPECT_EQ(outside_click_col, 70);
  EXPECT_EQ(outside_click_row, 20);
}

}  // namespace
