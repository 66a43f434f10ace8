// msg_printf_test.cpp - MsgPrintf's markup, conversions and windows, in both output modes.
#include <functional>

#include "console_fixture.h"

namespace {

// Checks what MsgPrintf produces in two places: the bytes captured from stdout, and the
// characters, attributes and cursor of the screen buffer. StdoutCase pairs a call with its
// expected bytes. The screen tests set rows, colour or command letter first, then print or select
// a window, then read cells back. Cell positions are absolute, while WhereX and WhereY count from
// the current window's corner.
struct StdoutCase {
  const char* name;
  std::function<void()> call;
  const char* expected;
};

class MsgPrintfTest : public ConsoleTest {};

TEST_F(MsgPrintfTest, StdoutModeWritesPlainTextByteForByte) {
  // Plain int conversions keep the low 16 bits, so 70000 prints as 70000 - 65536 = 4464, while the
  // l forms keep 32. A rejected conversion leaves its arguments for the next one: "%*d|%d" with 5
  // and 7 prints d|5.
  const StdoutCase cases[] = {
      {"percent", [] { MsgPrintf("%%"); }, "%"},
      {"width and percent", [] { MsgPrintf("%3u%%", 50); }, " 50%"},
      {"file line with colour", [] { MsgPrintf("%wf%#w\n Cannot create %s", "A.TXT"); }, "\n Cannot create A.TXT"},
      {"status line", [] { MsgPrintf("%ws%#g\n Done"); }, "\n Done"},
      {"skipping line", [] { MsgPrintf("%wf\n Skipping    %-12s|", "X.C"); }, "\n Skipping    X.C         |"},
      {"centred banner", [] { MsgPrintf("%^%#rReading archive\n"); }, "Reading archive\n"},
      {"positions and colours dropped", [] { MsgPrintf("%`%~A%`B", 5, 200, 14, 1, 1, 0); }, "AB"},
      {"repeat", [] { MsgPrintf("[%$]", '-', 3); }, "[---]"},
      {"repeat of none", [] { MsgPrintf("[%$]", '-', -2); }, "[]"},
      {"repeat of a box glyph as UTF-8", [] { MsgPrintf("%$", 0xC4, 2); }, "\u2500\u2500"},
      {"16-bit int", [] { MsgPrintf("%d %u %x", 70000, -1, 0x12345); }, "4464 65535 2345"},
      {"32-bit long", [] { MsgPrintf("%ld %8.8lX %lu", 70000L, 0xDEADBEEFL, 4294967295L); }, "70000 DEADBEEF 4294967295"},
      {"character", [] { MsgPrintf("%c%c", 'O', 'k'); }, "Ok"},
      {"unknown window letter", [] { MsgPrintf("%wxA"); }, "A"},
      {"progress figure", [] { MsgPrintf("\b\b\b\b%3d%%", 7); }, "\b\b\b\b  7%"},
      // A text that is not a format (a name with '%' used as one) reads and writes nothing.
      {"%n is no conversion", [] { MsgPrintf("a%nd|%s", "ok"); }, "ad|ok"},
      {"%* takes no argument", [] { MsgPrintf("%*d|%d", 5, 7); }, "d|5"},
      {"floating point is dropped", [] { MsgPrintf("%5.1f|%u", 3u); }, "|3"},
  };
  for (const StdoutCase& c : cases) EXPECT_EQ(Stdout(c.call), c.expected) << c.name;
}

TEST_F(MsgPrintfTest, NamesShownOnATerminalCannotSendItControls) {
  struct Case {
    bool redirected;
    const char* name;
    const char* expected;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows it. The two
  // bytes C2 9B give one underscore, as does a lone 9B.
  const Case cases[] = {
      {false, "A\x1b]0;owned\x07" "B.TXT", "A_]0;owned_B.TXT"},
      {false, "X\rY\bZ\x7f", "X_Y_Z_"},
      {false, "line\nnext\tcol", "line\nnext\tcol"},
      {false, "caf\xC3\xA9 \xE9", "caf\xC3\xA9 \xE9"},  // UTF-8 and other high bytes stay
      {false, "c1\xC2\x9B" "1m \x9B" "2J", "c1_1m _2J"},     // 8-bit controls do not
      {true, "A\x1b[2J\r", "A\x1b[2J\r"},                   // a file or pipe gets the bytes
  };
  for (const Case& c : cases) {
    frame.stdout_redirected = c.redirected;
    std::string name = c.name;
    EXPECT_EQ(Stdout([&] { MsgPrintf("%s|", name.c_str()); }), std::string(c.expected) + "|") << c.expected;
  }
}

TEST_F(MsgPrintfTest, CentredTextStartsAtColumnFromVisibleLength) {
  MsgPrintf("%^%#rReading archive\n");
  // Fifteen visible letters leave 65 of 80 columns, 33 before and 32 after, hence column 34;
  // counting the line feed too would give 33.
  EXPECT_EQ(ColumnOf("Reading archive", 1), 34);
  EXPECT_EQ(Attr(34, 1), 0x70);
  EXPECT_EQ(WhereY(), 2);  // the line feed moved on and the carriage return to column 1
  EXPECT_EQ(WhereX(), 1);
  // Code page 437 glyphs count as visible, control characters do not.
  MsgPrintf("%`%^\xC4\xC4", 1, 5);
  EXPECT_EQ(Char(40, 5), 0xC4);
}

TEST_F(MsgPrintfTest, PositionRowsCountFromMiddleAndBottom) {
  struct Case {
    int rows, y, row;
  };
  // Zero and small negative rows are added to the row count (25 - 4 = 21); values around 200 are
  // offsets from half of it, rounded down, so 201 gives 12 + 1 = 13.
  const Case cases[] = {{25, 0, 25}, {25, -4, 21}, {25, 200, 12}, {25, 201, 13}, {25, 199, 11}, {50, 200, 25}, {50, 0, 50},
                        {25, 3, 3}};
  for (const Case& c : cases) {
    Reset(c.rows);
    MsgPrintf("%`X", 7, c.y);
    EXPECT_EQ(Char(7, c.row), 'X') << "rows " << c.rows << " y " << c.y;
  }
}

TEST_F(MsgPrintfTest, PositionOutsideTheWindowLeavesTheCursor) {
  SetWindow(10, 10, 20, 12);
  // The window is 11 columns wide, so position 2,2 is screen cell 11,11 and column 30 does not
  // exist; B then follows A.
  MsgPrintf("%`A%`B", 2, 2, 30, 1);
  EXPECT_EQ(Char(11, 11), 'A');
  EXPECT_EQ(Char(12, 11), 'B');
}

TEST_F(MsgPrintfTest, ColourPairsAndBlackAndWhiteMapping) {
  struct Case {
    bool color;
    const char* format;
    int fg, bg;  // for %~
    int attribute;
  };
  // The high hex digit is the background and the low one the foreground: 12 on 1 is 0x1C. Without
  // colour the same pair becomes 0x0F, but 10 on 1 becomes 0x07.
  const Case cases[] = {
      {true, "%#nX", 0, 0, 0x1B},  {true, "%#eX", 0, 0, 0x4F},  {true, "%#IX", 0, 0, 0x30},
      {true, "%#rX", 0, 0, 0x70},  {true, "%~X", 12, 1, 0x1C},  {true, "X", 0, 0, 0x1B},
      {false, "%#IX", 0, 0, 0x70}, {false, "%#hX", 0, 0, 0x0F}, {false, "%#gX", 0, 0, 0x07},
      {false, "%#eX", 0, 0, 0x0F}, {false, "%~X", 0, 15, 0x70}, {false, "%~X", 12, 1, 0x0F},
      {false, "%~X", 10, 1, 0x07}, {false, "X", 0, 0, 0x07},
  };
  for (const Case& c : cases) {
    screen.color_on = c.color;
    // Brings the cursor back to 1,1, so each X overwrites the one before and the attribute read is
    // this case's own.
    SelectWindow(FullScreen);
    MsgPrintf(c.format, c.fg, c.bg);
    EXPECT_EQ(Attr(1, 1), c.attribute) << c.format << " colour " << c.color;
  }
}

TEST_F(MsgPrintfTest, EveryCallStartsInTheNormalPair) {
  MsgPrintf("%#eA");
  MsgPrintf("B");
  EXPECT_EQ(Attr(1, 1), 0x4F);
  EXPECT_EQ(Attr(2, 1), 0x1B);
  EXPECT_EQ(GetTextAttr(), 0x1B);
}

TEST_F(MsgPrintfTest, BellCharacterIsStoredAsTheBulletCell) {
  MsgPrintf("%`(%c)", 11, 16, 7);
  // Row takes the row first, then the first and last column; Attr and Char take the column first.
  EXPECT_EQ(Row(16, 11, 13), std::string("(\x07)"));
  EXPECT_EQ(Attr(12, 16), 0x1B);
  // Through the console's text output the code is dropped, never stored or sent.
  MsgPrintf("%`a\x07" "b", 1, 17);
  EXPECT_EQ(Row(17, 1, 2), "ab");
}

TEST_F(MsgPrintfTest, Utf8LiteralsBecomeCodePage437Cells) {
  MsgPrintf("%`╟%$╢ ▒█√", 1, 3, 0xC4, 2);
  // Each three-byte UTF-8 glyph fills one cell, so the text ends at column 8.
  EXPECT_EQ(Row(3, 1, 8), std::string("\xC7\xC4\xC4\xB6 \xB1\xDB\xFB"));
}

TEST_F(MsgPrintfTest, FileWindowIsTallForTheShortWorkScreenCommands) {
  struct Case {
    char command;
    int bottom;
  };
  const Case cases[] = {{'D', 20}, {'R', 20}, {'S', 20}, {'C', 20}, {'K', 20}, {'A', 16}, {'X', 16}, {0, 16}};
  for (const Case& c : cases) {
    frame.command[0] = c.command;
    SelectWindow(FileWindow);
    ConsoleWindow w = GetWindow();
    EXPECT_EQ(w.top, 3);
    EXPECT_EQ(w.bottom, c.bottom) << c.command;
    EXPECT_EQ(WhereY(), c.bottom - 2) << c.command;
    EXPECT_EQ(WhereX(), 1);
  }
}

TEST_F(MsgPrintfTest, FileLinesScrollTheFileWindowOnly) {
  frame.command[0] = 'A';
  MsgPrintf("%`bottom", 1, 25);
  for (int i = 1; i <= 20; i++) MsgPrintf("%wf\n line %d", i);
  MsgPrintf("  Ok");
  EXPECT_EQ(Row(16, 3, 17), " line 20  Ok   ");
  EXPECT_EQ(Row(3, 3, 10), " line 7 ");
  EXPECT_EQ(Row(2, 1, 5), "     ");
  EXPECT_EQ(Row(25, 1, 6), "bottom");
  MsgPrintf("%ws\n status");
  EXPECT_EQ(Row(24, 3, 9), " status");
}

TEST_F(MsgPrintfTest, OtherWindowsAndUnknownKinds) {
  struct Case {
    int kind, left, top, right, bottom, x, y;
  };
  const Case cases[] = {{FullScreen, 1, 1, 80, 25, 1, 1},     {StatusWindow, 3, 22, 39, 24, 1, 3},
                        {CurrentBox, 2, 18, 39, 20, 1, 1},    {TotalBox, 43, 18, 79, 20, 1, 1},
                        {StatisticsBox, 43, 22, 80, 24, 1, 1}};
  for (const Case& c : cases) {
    SelectWindow(c.kind);
    ConsoleWindow w = GetWindow();
    EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom, WhereX(), WhereY()}),
              (std::vector<int>{c.left, c.top, c.right, c.bottom, c.x, c.y}))
        << c.kind;
  }
  SelectWindow(6);
  EXPECT_EQ(GetWindow().left, 43);  // unchanged
  frame.stdout_mode = true;
  // FullScreen would set the left edge to 1, so finding 43 afterwards shows that stdout mode
  // ignores the selection.
  SelectWindow(FullScreen);
  frame.stdout_mode = false;
  EXPECT_EQ(GetWindow().left, 43);
}
}  // namespace
