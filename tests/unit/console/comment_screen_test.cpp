// comment_screen_test.cpp - the ANSI comment renderer on the cell screen and the
// multi-line comment editor with scripted keys.
#include "console/ansi_render.h"
#include "console/edit_comment.h"
#include "console_fixture.h"

namespace {

class AnsiTest : public ConsoleTest {
 protected:
  void Render(const std::string& text, int colour = 1) {
    GotoXY(1, 1);
    RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), text.size(), colour);
  }
  static std::string Trimmed(int row) {
    std::string r = Row(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
};

TEST_F(AnsiTest, SequencesPlaceTextAndColour) {
  struct Case {
    const char* name;
    std::string text;
    int col, row;    // where the checked cell is (1-based)
    char ch;         // its character
    int attr;        // its attribute
  };
  const Case cases[] = {
      {"plain text starts grey on black", "AB", 2, 1, 'B', 0x07},
      {"H goes to row;column", "\x1b[5;10HX", 10, 5, 'X', 0x07},
      {"f is H", "\x1b[3;4fX", 4, 3, 'X', 0x07},
      {"H alone is the top left", "abc\x1b[HX", 1, 1, 'X', 0x07},
      {"H with one parameter takes column 1", "\x1b[7HX", 1, 7, 'X', 0x07},
      {"A B C D move from the cursor", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[DX", 12, 9, 'X', 0x07},
      {"foreground in ANSI order becomes PC order (31 red = 4)", "\x1b[31mX", 1, 1, 'X', 0x04},
      {"34 blue = 1, 44 blue background", "\x1b[34;44mX", 1, 1, 'X', 0x11},
      {"bold and blink bits, background kept", "\x1b[42m\x1b[1;5;36mX", 1, 1, 'X', 0x80 | 0x20 | 0x08 | 0x03},
      {"0 resets, 7 reverses, 4 underline is blue", "\x1b[1;31;0;7mX\x1b[4mY", 1, 1, 'X', 0x70},
      {"4 sets attribute 1", "\x1b[1;31;0;7mX\x1b[4mY", 2, 1, 'Y', 0x01},
      {"8 hides: foreground = background", "\x1b[33;46;8mX", 1, 1, 'X', 0x33},
      {"38, 39 and 48+ change nothing", "\x1b[32m\x1b[38;39;48;200mX", 1, 1, 'X', 0x02},
      {"other values reset to 7", "\x1b[32;3mX", 1, 1, 'X', 0x07},
      {"m without a digit changes nothing", "\x1b[35m\x1b[mX", 1, 1, 'X', 0x05},
      {"an unknown sequence is ignored", "\x1b[5zX", 1, 1, 'X', 0x07},
      {"ESC not followed by [ shows its glyph", "\x1b" "X", 1, 1, 0x1B, 0x07},
      {"TAB blanks to the next multiple of 8", "ab\tX", 9, 1, 'X', 0x07},
      {"CR and LF act as on a teletype", "abc\r\nX", 1, 2, 'X', 0x07},
      {"BS steps back", "ab\bX", 2, 1, 'X', 0x07},
      {"the bell is silent and takes no cell", "a\x07X", 2, 1, 'X', 0x07},
      {"s and u save and restore the cursor", "\x1b[4;6H\x1b[s\x1b[20;1Hzz\x1b[uX", 6, 4, 'X', 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(25);
    Render(c.text);
    EXPECT_EQ(Char(c.col, c.row), static_cast<uint8_t>(c.ch));
    EXPECT_EQ(Attr(c.col, c.row), c.attr);
  }
}

TEST_F(AnsiTest, ClearScreenAndEraseLine) {
  Render("one\r\ntwo\x1b[44m\x1b[1;2H\x1b[K\x1b[2;1HX");
  EXPECT_EQ(Trimmed(1), "o");
  EXPECT_EQ(Attr(2, 1), 0x17);  // erased in the current attribute
  EXPECT_EQ(Attr(80, 1), 0x17);
  EXPECT_EQ(Trimmed(2), "Xwo");
  Render("\x1b[44mfill\x1b[1J\x1b[0J");  // only 2J clears
  EXPECT_EQ(Trimmed(1), "fill");
  Render("\x1b[44mfill\x1b[2JX");
  EXPECT_EQ(Trimmed(1), "X");
  EXPECT_EQ(Trimmed(2), "");
  EXPECT_EQ(Attr(40, 10), 0x07);  // cleared with attribute 7
  EXPECT_EQ(Attr(1, 1), 0x17);
}

// A comment in the style of real ANSI art: a framed, coloured title, drawn by cursor
// moves and colour changes.
TEST_F(AnsiTest, AnsiArtComment) {
  const std::string art =
      "\x1b[2J\x1b[1;44;33m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
      "\xBA\x1b[0;30;47m ZOK! \x1b[1;44;33m\xBA\r\n"
      "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC\x1b[0m\x1b[s"
      "\x1b[2;20H\x1b[5;31mhot\x1b[u\x1b[0;37mend";
  Render(art);
  EXPECT_EQ(Trimmed(1), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Trimmed(2).substr(0, 8), "\xBA ZOK! \xBA");
  EXPECT_EQ(Attr(1, 1), 0x1E);   // bright yellow on blue
  EXPECT_EQ(Attr(3, 2), 0x70);   // black on light grey
  EXPECT_EQ(Row(2, 20, 22), "hot");
  EXPECT_EQ(Attr(20, 2), 0x84);  // blinking red
  EXPECT_EQ(Row(3, 9, 11), "end");
  EXPECT_EQ(Attr(9, 3), 0x07);
  EXPECT_EQ(WhereX(), 12);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(AnsiTest, MonochromeShowsGreyKeepingIntensityAndBlink) {
  Render("\x1b[1;5;31;44mX\x1b[0;30;47mY\x1b[0;32mZ", 0);
  EXPECT_EQ(Attr(1, 1), 0x8F);
  EXPECT_EQ(Attr(2, 1), 0x07);  // foreground 0
  EXPECT_EQ(Attr(3, 1), 0x07);
}

// Hostile parameters never take the cursor off the screen.
TEST_F(AnsiTest, CursorStaysOnTheScreen) {
  const char* texts[] = {
      "\x1b[0;0HX",        "\x1b[255;255HX", "\x1b[999;999HX",   "\x1b[255A\x1b[255DX",
      "\x1b[255B\x1b[255CX", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;31mX", "\x1b[300;300fX",
      "\x1b[65535;65535HX", "abc\x1b[",          "abc\x1b[12;",       "\x1b[255B\r\n\r\nX",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    Reset(25);
    Render(t);
    EXPECT_GE(WhereX(), 1);
    EXPECT_LE(WhereX(), 80);
    EXPECT_GE(WhereY(), 1);
    EXPECT_LE(WhereY(), 25);
  }
  Reset(25);
  Render("\x1b[255;255HX");  // clamped to the last cell; writing there wraps and scrolls
  EXPECT_EQ(Char(80, 24), 'X');
  Reset(25);
  Render("\x1b[1;2;3;4;5;6;7;8;9;10;11;12;31mX");  // parameters past the ninth are dropped
  EXPECT_EQ(Attr(1, 1), 0x07);
}

TEST_F(AnsiTest, TextScrollsAtTheLastRowAndWrapsAtTheLastColumn) {
  Render("top\x1b[25;79Hab\r\nX");
  EXPECT_EQ(Row(23, 79, 80), "ab");  // the two characters filled the last row, wrapped and scrolled
  EXPECT_EQ(Char(1, 25), 'X');
  EXPECT_EQ(Trimmed(1), "");  // "top" scrolled away
}

class EditCommentTest : public AnsiTest {
 protected:
  uint32_t Edit(const std::string& keys) {
    GotoXY(1, 2);
    Type(keys);
    return EditComment(buffer);
  }
  std::string Text(uint32_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }
  uint8_t buffer[EDIT_COMMENT_BUFFER];
};

constexpr const char* kF10 = "\x1b[21~";

TEST_F(EditCommentTest, LinesEndWithCrLfAndF10EndsTheText) {
  std::string text = "first line\rsecond\rlast";
  text += kF10;
  uint32_t n = Edit(text);
  EXPECT_EQ(Text(n), "first line\r\nsecond\r\nlast");
  EXPECT_EQ(Trimmed(2), "first line");
  EXPECT_EQ(Trimmed(4), "last");
  EXPECT_EQ(setup.mouse, 1);  // switched off only while editing
}

TEST_F(EditCommentTest, F10AtOnceGivesAnEmptyTextAndEscCancels) {
  EXPECT_EQ(Edit(kF10), 0u);
  Reset(25);
  EXPECT_EQ(Edit("kept\rgone\x1b"), EDIT_COMMENT_CANCELLED);
  Reset(25);
  EXPECT_EQ(Edit("kept\r\x03"), EDIT_COMMENT_CANCELLED);
}

TEST_F(EditCommentTest, StopsAfterTheLineThatReaches16384Bytes) {
  std::string line(78, 'x');
  std::string keys;
  for (int i = 0; i < 220; i++) keys += line + "\r";  // 80 bytes a line with CR LF
  uint32_t n = Edit(keys);
  EXPECT_EQ(n, 205u * 80u);  // 204 lines are 16,320 bytes; the 205th passes 16,384
  EXPECT_EQ(Char(1, 24), 'x');  // the screen scrolled at the last row
  EXPECT_EQ(Trimmed(25), "");
  EXPECT_EQ(Trimmed(1).size(), 78u);
}

TEST_F(EditCommentTest, LinesHoldEightyCharacters) {
  std::string text(90, 'y');
  text += kF10;
  uint32_t n = Edit(text);
  EXPECT_EQ(n, 80u);
}

}  // namespace
