// viewer_test.cpp - the text and hex viewer on the headless screen: pages as text
// snapshots, end-of-line modes, moving, searching, the mouse, the help box, the largest
// screen, and a file that is still growing.
#include <random>

#include "viewer_fixture.h"

namespace {

std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string Digits(int tens) {
  std::string s;
  for (int i = 0; i < tens; i++) s += "0123456789";
  return s;
}
std::string Lines(int count, const char* prefix = "line ") {
  std::string s;
  for (int i = 1; i <= count; i++) s += prefix + std::to_string(i) + "\n";
  return s;
}

const char* const kKeyBar = "1Help   2Unwrap 3       4Hex    5       6CR/LF  7Search 8       9       10Return";

TEST_F(ViewerTest, TextPageWrappedThenUnwrappedWithColumnOffset) {
  Open("first line\n\tindented\ncol8\tcol16\n" + Digits(10) + "\nlast");
  RecordScreens();
  Type(kF2);
  Type(kCtrlRight);
  EXPECT_EQ(View(), -1);
  ASSERT_EQ(shots.size(), 3u);
  const std::string wrapped =
      "  View  FILE.TXT" + Spaces(43) + "Col 0" + Spaces(10) + "  0%\n"
      "first line\n"
      "        indented\n"
      "col8    col16\n" +
      Digits(8) + "\n" + Digits(2) + "\nlast\n" + std::string(17, '\n') + kKeyBar + "\n";
  EXPECT_EQ(shots[0], wrapped);
  // Unwrapped, scrolled by 40: the 100-character line shows its characters 41 to 100.
  EXPECT_EQ(Rows(shots[2], 1, 7), "  View  FILE.TXT" + Spaces(43) + "Col 40" + Spaces(9) + "  0%\n\n\n\n" +
                                      Digits(6) + "\n\n\n");
  EXPECT_NE(Rows(shots[2], 25, 25).find("2Wrap  "), std::string::npos);
  EXPECT_EQ(Attr(1, 2), 0x1B);  // light cyan on blue
}

TEST_F(ViewerTest, ControlBytesShowAsGlyphs) {
  Open(std::string("\x1b[2J\x1b]0;x\x07\x08\x00!\r\n", 15));
  View();
  EXPECT_EQ(Text(2, 2), "←[2J←]0;x•◘ !\n");
}

TEST_F(ViewerTest, ColumnKeysStayWithinTheirLimits) {
  struct Case {
    std::vector<std::string> keys;
    int col;
  };
  const Case cases[] = {
      {{kLeft}, 0},
      {{kRight, kRight}, 2},
      {{kCtrlRight, kLeft}, 39},
      {{kCtrlRight, kCtrlRight, kCtrlRight, kCtrlRight}, 120},
      {{kCtrlRight, kCtrlRight, kCtrlRight, "\x1b[1;5D"}, 80},
      {{kCtrlRight, kCtrlRight, kCtrlRight, std::string(kRight)}, 120},
      {{kRight, "\x1b[1;5D"}, 0},
      {{kF4, kRight}, 0},  // hex mode has no columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    viewer_state = ViewerState();
    Open("text\n");
    for (const std::string& k : c.keys) Type(k);
    View();
    EXPECT_EQ(viewer_state.view_col, c.col);
    EXPECT_EQ(Row(1, 60, 66), "Col " + std::to_string(c.col) + Spaces(3 - static_cast<int>(std::to_string(c.col).size())));
  }
}

TEST_F(ViewerTest, EndOfLineDetectionAndTheF6Cycle) {
  const struct {
    const char* name;
    std::string head;
    int current, detected;
  } detect[] = {
      {"CR LF", "a\r\nb", VIEW_EOL_LF, VIEW_EOL_CRLF},
      {"CR alone", "a\rb", VIEW_EOL_CRLF, VIEW_EOL_CR},
      {"LF alone", "a\nb", VIEW_EOL_CRLF, VIEW_EOL_LF},
      {"CR and LF apart", "a\rb\nc", VIEW_EOL_LF, VIEW_EOL_CRLF},
      {"neither keeps the current", "abc", VIEW_EOL_CR, VIEW_EOL_CR},
  };
  for (const auto& c : detect) {
    EXPECT_EQ(DetectViewEol(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), c.current), c.detected)
        << c.name;
  }

  // Only the first 500 bytes count: LF there, a CR later.
  std::string head(600, 'x');
  head[100] = '\n';
  Open(head + "\r");
  View();
  EXPECT_EQ(viewer_state.view_eol, VIEW_EOL_LF);

  // A CR LF file in each mode: the bytes that do not end a line show as their glyphs.
  viewer_state = ViewerState();
  Open("ab\r\ncd\r\n");
  RecordScreens();
  Type(kF6);
  Type(kF6);
  Type(kF6);
  View();
  // The label names what F6 switches to: CR LF offers "CR", CR offers "LF", LF "CR/LF".
  ASSERT_EQ(shots.size(), 4u);
  const struct {
    const char* label;
    const char* rows;
  } modes[] = {
      {"6CR    ", "ab\ncd\n\n"},
      {"6LF    ", "ab\n◙cd\n◙\n"},
      {"6CR/LF ", "ab♪\ncd♪\n\n"},
  };
  for (int i = 0; i < 4; i++) {  // the fourth F6 is back at CR LF
    SCOPED_TRACE(i);
    EXPECT_EQ(Rows(shots[static_cast<size_t>(i)], 2, 4), modes[i % 3].rows);
    EXPECT_NE(Rows(shots[static_cast<size_t>(i)], 25, 25).find(modes[i % 3].label), std::string::npos);
  }
}

TEST_F(ViewerTest, HexRowsOffsetsSeparatorAndCharacters) {
  Open("line 1\nABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n\x01\xff");  // 47 bytes
  RecordScreens();
  Type(kDown);  // the page starts at 7: hex mode starts the row at 0
  Type(kF4);
  View();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(Rows(shots[2], 2, 6),
            "00000000:  6C 69 6E 65 20 31 0A 41 │ 42 43 44 45 46 47 48 49   line 1◙ABCDEFGHI\n"
            "00000010:  4A 4B 4C 4D 4E 4F 50 51 │ 52 53 54 55 56 57 58 59   JKLMNOPQRSTUVWXY\n"
            "00000020:  5A 30 31 32 33 34 35 36 │ 37 38 39 0D 0A 01 FF      Z0123456789♪◙☺\u00a0\n"
            "\n\n");
  EXPECT_NE(Rows(shots[2], 25, 25).find("4Text  "), std::string::npos);
}

TEST_F(ViewerTest, SearchFindsWithoutRegardToCaseHighlightsAndContinues) {
  Open(Lines(40, "filler ") + "xx ABC yy\n" + Lines(30, "more ") + "second aBc here\n");
  RecordScreens();
  Type(kF7);
  Type("abc\r");
  Type(kShiftF7);
  View();
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_NE(Rows(shots[1], 1, 25).find("Search"), std::string::npos);  // the box with its line
  EXPECT_EQ(Rows(shots[2], 2, 3), "xx ABC yy\nmore 1\n");
  EXPECT_EQ(Rows(shots[3], 2, 2), "second aBc here\n");
  // The second match stays highlighted when the input ends.
  EXPECT_EQ(Attr(7, 2), 0x1B);
  for (int col = 8; col <= 10; col++) EXPECT_EQ(Attr(col, 2), 0x30) << col;
  EXPECT_EQ(Attr(11, 2), 0x1B);
}

TEST_F(ViewerTest, SearchNotFoundTellsSoAndReturnsToTheStartingPage) {
  Open(Lines(60));
  RecordScreens();
  Type(kPgDn);
  Type(kF7);
  Type("nowhere\r");
  Type("x");  // answers the message
  View();
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_NE(shots[3].find("Search string not found"), std::string::npos);
  EXPECT_EQ(Rows(shots[4], 2, 2), "line 23\n");  // the page where the search began
  EXPECT_EQ(shots[4].find("Search string not found"), std::string::npos);
  EXPECT_FALSE(viewer_state.search_active);
}

TEST_F(ViewerTest, SearchReadsInChunksAndFindsAMatchAcrossTheirBorder) {
  // Chunks of 10000 bytes, each next one read from 100 bytes before the last one's end.
  const int64_t where[] = {0, 9997, 9998, 9999, 10000, 19898, 19899, 29797, 39990};
  for (int64_t at : where) {
    SCOPED_TRACE(at);
    std::string data(40000, '.');
    data.replace(static_cast<size_t>(at), 3, "AbC");
    viewer_state = ViewerState();
    Open(data);
    viewer_state.available = viewer_state.size = static_cast<int64_t>(data.size());
    std::snprintf(viewer_state.search_text, sizeof viewer_state.search_text, "aBc");
    EXPECT_EQ(ViewerSearch(handle_), 1);
    EXPECT_EQ(viewer_state.match_pos, at);
    EXPECT_EQ(viewer_state.match_len, 3);
    DosClose(handle_);
    handle_ = 0;
  }
}

TEST_F(ViewerTest, SearchNeverComparesPastTheBytesAvailable) {
  std::string data = std::string(100, '.') + "ABC" + std::string(100, '.');
  Open(data);
  ViewerState& v = viewer_state;
  v.size = static_cast<int64_t>(data.size());
  std::snprintf(v.search_text, sizeof v.search_text, "abc");
  v.available = 102;  // "AB" is there, the C not yet
  EXPECT_EQ(ViewerSearch(handle_), 0);
  EXPECT_EQ(v.search_next, 100);  // goes on with the text that was not wholly there
  v.available = v.size;
  EXPECT_EQ(ViewerSearch(handle_), 1);
  EXPECT_EQ(v.match_pos, 100);
}

// Moving down line by line and back up again passes the same line starts, for lines
// shorter and longer than the width, tabs, empty lines, a line far longer than the
// backward search reads at once, every end of line and both widths.
TEST_F(ViewerTest, LinesUpRetraceLinesDown) {
  std::mt19937 random(20);
  const char* const eols[] = {"\r\n", "\r", "\n"};
  for (int eol = 0; eol < 3; eol++) {
    for (int wrap = 0; wrap < 2; wrap++) {
      SCOPED_TRACE(eol * 10 + wrap);
      std::string data = std::string(20000, 'x') + eols[eol];  // longer than the look-back
      for (int line = 0; line < 80; line++) {
        int length = static_cast<int>(random() % 5 == 0 ? random() % 600 : random() % 90);
        for (int i = 0; i < length; i++) data += random() % 9 == 0 ? '\t' : static_cast<char>('a' + random() % 26);
        data += eols[eol];
      }
      viewer_state = ViewerState();
      Open(data);
      ViewerState& v = viewer_state;
      v.available = v.size = static_cast<int64_t>(data.size());
      v.view_eol = eol;
      v.view_wrap = wrap;
      std::vector<int64_t> starts{0};
      for (;;) {
        MoveViewLines(handle_, 1);
        if (v.view_pos == starts.back()) break;
        starts.push_back(v.view_pos);
      }
      EXPECT_EQ(starts.back(), v.size);
      for (size_t i = starts.size() - 1; i-- > 0;) {
        MoveViewLines(handle_, -1);
        ASSERT_EQ(v.view_pos, starts[i]) << "line " << i;
      }
      DosClose(handle_);
      handle_ = 0;
    }
  }
}

TEST_F(ViewerTest, HomeEndAndPagesMoveByWholePages) {
  Open(Lines(100));
  RecordScreens();
  for (const char* k : {kEnd, kDown, kPgUp, kUp, kPgDn, kHome}) Type(k);
  View();
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_EQ(Rows(shots[1], 2, 2), "line 79\n");  // End: the last 22 lines and the empty one after them
  EXPECT_EQ(Rows(shots[1], 23, 24), "line 100\n\n");
  EXPECT_NE(Rows(shots[1], 1, 1).find("100%"), std::string::npos);
  EXPECT_NE(Rows(shots[3], 1, 1).find(" 78%"), std::string::npos);  // 23 rows: the page ends before line 80
  EXPECT_EQ(Rows(shots[2], 2, 2), "line 79\n");  // Down at the end of the data does nothing
  EXPECT_EQ(Rows(shots[3], 2, 2), "line 57\n");  // PgUp: 22 lines up (one stays on the page)
  EXPECT_EQ(Rows(shots[4], 2, 2), "line 56\n");
  EXPECT_EQ(Rows(shots[5], 2, 2), "line 78\n");  // PgDn: 22 lines down
  EXPECT_EQ(Rows(shots[6], 2, 2), "line 1\n");

  // End on a file shorter than the page shows it from its first line.
  viewer_state = ViewerState();
  Open(Lines(10));
  RecordScreens();
  Type(kEnd);
  Type(kDown);
  View();
  EXPECT_EQ(Rows(shots[1], 2, 3), "line 1\nline 2\n");
  EXPECT_EQ(Rows(shots[2], 2, 3), "line 1\nline 2\n");
  EXPECT_EQ(viewer_state.view_pos, 0);
}

TEST_F(ViewerTest, MouseScrollsAndPressesTheKeyBar) {
  Open(Lines(100));
  RecordScreens();
  Type(Mouse(0, 40, 20, true));  // held low on the page: Down
  Type(Mouse(0, 40, 20, false));
  Type(Mouse(0, 9, 24, true));   // the bottom row: F2 after the release
  Type(Mouse(0, 9, 24, false));
  Type(Mouse(0, 70, 12, true));  // the right side: Right
  Type(Mouse(0, 70, 12, false));
  Type(Mouse(0, 40, 3, true));   // high on the page: Up
  Type(Mouse(0, 40, 3, false));
  View();
  ASSERT_EQ(shots.size(), 9u);
  EXPECT_EQ(Rows(shots[1], 2, 2), "line 2\n");
  EXPECT_NE(Rows(shots[4], 25, 25).find("2Wrap  "), std::string::npos);
  EXPECT_NE(Rows(shots[6], 1, 1).find("Col 1 "), std::string::npos);
  EXPECT_EQ(Rows(shots[8], 2, 2), "ine 1\n");  // scrolled by one column
}

TEST_F(ViewerTest, HelpBoxListsTheKeysUntilAKey) {
  Open(Lines(30));
  RecordScreens();
  Type(kF1);
  Type("x");
  View();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_NE(Rows(shots[1], 8, 8).find("ZOK VIEWER"), std::string::npos);
  EXPECT_NE(Rows(shots[1], 11, 11).find("Line up       ↑"), std::string::npos);
  EXPECT_NE(Rows(shots[1], 16, 16).find("Shift-F7  Continue search"), std::string::npos);
  EXPECT_EQ(Rows(shots[2], 11, 11), "line 10\n");  // the page again
}

// The largest screen: 58 rows of 240-column unwrapped lines fill the page buffer.
TEST_F(ViewerTest, SixtyRowsOfLongLines) {
  Reset(60);
  std::string data;
  for (int i = 0; i < 200; i++) {
    data.append(239, static_cast<char>('A' + i % 26));
    data += "|\r\n";
  }
  Open(data);
  RecordScreens();
  Type(kF2);
  Type(kCtrlRight);
  Type(kCtrlRight);
  Type(kCtrlRight);
  Type(kPgDn);
  View();
  ASSERT_EQ(shots.size(), 6u);
  std::string bar = std::string(kKeyBar).replace(9, 6, "Wrap  ").replace(41, 6, "CR    ");
  EXPECT_EQ(Rows(shots[1], 59, 60), std::string(80, 'F') + "\n" + bar + "\n");
  // Scrolled to column 120: characters 121 to 200 of each line.
  EXPECT_EQ(Rows(shots[4], 2, 2), std::string(80, 'A') + "\n");
  EXPECT_EQ(Rows(shots[5], 2, 2), std::string(80, 'F') + "\n");  // 57 lines further
  EXPECT_EQ(viewer_state.view_pos, 57 * 242);
}

TEST_F(ViewerTest, GrowingFileWaitsForItsBytes) {
  const std::string data = Lines(200);
  WriteFile("GROW.TXT", data);
  handle_ = DosOpen("GROW.TXT", DOS_READ);
  const int64_t size = static_cast<int64_t>(data.size());
  ViewFile(handle_, 0, size, true);
  ViewerState& v = viewer_state;

  // Too little for a page: "Wait" at once, without reading a key.
  EXPECT_EQ(ViewFile(handle_, 30, size, false), 0);
  EXPECT_NE(Text(1, 25).find("Extracting"), std::string::npos);
  // Enough for the page: the viewer waits for keys; End needs the rest.
  Type(kEnd);
  EXPECT_EQ(ViewFile(handle_, 1000, size, false), 0);
  EXPECT_TRUE(v.end_requested);
  EXPECT_EQ(ViewFile(handle_, 1500, size, false), 0);
  Type(kUp);
  EXPECT_EQ(ViewFile(handle_, size, size, false), -1);
  EXPECT_EQ(Trimmed(2), "line 178");
  EXPECT_EQ(DosTell(handle_), 0);  // the handle's position is given back

  // A search waits for more data and then finds its text.
  v.view_pos = 0;
  Type(kF7);
  Type("line 150\r");
  EXPECT_EQ(ViewFile(handle_, 1000, size, false), 0);
  EXPECT_TRUE(v.search_active);
  EXPECT_EQ(ViewFile(handle_, size, size, false), -1);
  EXPECT_EQ(Trimmed(2), "line 149");
}

}  // namespace
