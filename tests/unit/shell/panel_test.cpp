// panel_test.cpp - the directory panel: reading, sort orders, display names, the lines,
// the status line and the key bar, drawn into the headless cell buffer.
#include <sys/stat.h>

#include <vector>

#include "shell/info_panes.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/panel_select.h"
#include "shell_fixture.h"

namespace {

// Most tests fill the global panel, through SetPanel or by reading a directory of files they make,
// call one panel function and check the entries, counters or screen cells it leaves. LineText and
// LineAttr skip the screen and format a single row into 40 cells, with the character in the low
// byte and the colour in the high byte. Tests that add to panel.entries directly must also set
// panel_count, which is kept apart from the vector's size.
class PanelTest : public ShellTest {
 protected:
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PanelEntry& e : panel.entries) names.push_back(e.host_name);
    return names;
  }
  // The 40 cells of a line as text (CP437 bytes) and as attributes.
  static std::string LineText(const PanelEntry& e, bool highlighted = false) {
    uint16_t cells[40];
    FormatDirectoryRow(e, highlighted, cells);
    std::string text;
    for (uint16_t c : cells) text += static_cast<char>(c & 0xFF);
    return text;
  }
  // Cell 2 holds the first character of the name, after the two cells for marks, and stands for
  // the colour of the row.
  static int LineAttr(const PanelEntry& e, bool highlighted) {
    uint16_t cells[40];
    FormatDirectoryRow(e, highlighted, cells);
    return cells[2] >> 8;
  }
};

// Case is ignored until names are otherwise equal; then B.c precedes b.c by character code. In
// order 2 the last place of x..y shows that the extension starts after the last dot: it is "y",
// which follows "txt", whereas ".y" would sort before "c".
TEST_F(PanelTest, SortOrders) {
  auto dir = [](const char* n) { return Entry(n, 0, true); };
  struct Case {
    int order;
    std::vector<std::string> want;
  } cases[] = {
      // Names equal but for case by their exact spelling, so the order is stable.
      {1, {"<RETURN>", "..", "Docs", "src", "a.TXT", "B.c", "b.c", "c", "x..y"}},
      // No extension first, then by extension.
      {2, {"<RETURN>", "..", "Docs", "src", "c", "B.c", "b.c", "a.TXT", "x..y"}},
      // Larger first, equal sizes by name; directories stay above files.
      {3, {"<RETURN>", "..", "Docs", "src", "c", "a.TXT", "B.c", "b.c", "x..y"}},
  };
  for (const Case& c : cases) {
    // Filled again for each order, because SortPanel sorts in place and every order should start
    // from the same mixed list.
    SetPanel({Entry("b.c", 5), dir("src"), Entry("a.TXT", 20), Entry("x..y", 1), dir(".."), Entry("B.c", 5),
              dir("Docs"), Entry("c", 30), dir("<RETURN>")});
    SortPanel(c.order);
    EXPECT_EQ(Names(), c.want) << "sort order " << c.order;
  }
}

// A display name has at most 12 glyphs, one byte each, so 13 bytes hold it with its zero. The
// lower-case rule applies to files only, as DOCS with the directory bit 0x10 shows. A longer name
// keeps 11 glyphs and ends in a tilde, and a multi-byte UTF-8 character takes one place, even as a
// question mark.
TEST_F(PanelTest, DisplayNames) {
  struct Case {
    const char* host;
    int attr;
    const char* shown;
  } cases[] = {
      {"README.TXT", 0x20, "readme.txt"},  // all upper case: the lower-case rule
      {"IO.SYS", 0x24, "Io.sys"},          // a system file keeps its first letter up
      {"DOCS", 0x10, "DOCS"},
      {"Makefile", 0x20, "Makefile"},      // otherwise as on disk
      {"src", 0x10, "src"},
      {"a-rather-long-name.txt", 0x20, "a-rather-lo~"},
      {"r\xC3\xA9sum\xC3\xA9.txt", 0x20, "r\x82sum\x82.txt"},  // UTF-8 as its PC glyphs
      {"a\nb\x1b[2J", 0x20, "a_b_[2J"},                    // control characters never act
      {"\xE2\x82\xAC", 0x20, "?"},                         // no PC glyph
  };
  for (const Case& c : cases) {
    char out[13];
    MakeDisplayName(c.host, c.attr, out);
    EXPECT_STREQ(out, c.shown) << c.host;
  }
}

// Names in messages and on the status line: cut in glyphs, never inside a UTF-8 sequence.
TEST_F(PanelTest, ShownNamesAreCutInGlyphs) {
  // The limit includes the tilde: with 4, five glyphs become three and a tilde. Unlike the display
  // names above, the result stays UTF-8.
  struct Case {
    const char* name;
    size_t max;
    const char* shown;
  } cases[] = {
      {"short.txt", 10, "short.txt"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven.char", 10, "eleven.ch~"},
      {"a\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 4, "a\xC3\xBC\xC3\xBC~"},  // aüüüü: 5 glyphs, 9 bytes
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 3, "\xC3\xBC\xC3\xBC\xC3\xBC"},
      {"a\nb", 10, "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownName(c.name, c.max), c.shown) << c.name;
}

// The title keeps the end of a long path and is centred by its glyphs, not its bytes.
TEST_F(PanelTest, LongTitlesKeepTheirEndInGlyphs) {
  const std::string ascii = " C:\\" + std::string(100, 'd') + " ";
  // The 105 characters become a space and three dots plus the last 72, which makes 76.
  EXPECT_EQ(FitTitle(ascii, 76), " ..." + ascii.substr(ascii.size() - 72));
  EXPECT_EQ(FitTitle(" C:\\short ", 76), " C:\\short ");
  std::string umlauts;
  for (int i = 0; i < 100; i++) umlauts += "\xC3\xBC";  // 100 glyphs, 200 bytes
  const std::string fitted = FitTitle(umlauts, 76);
  EXPECT_EQ(GlyphWidth(fitted), 76);
  // The last 72 glyphs take 144 of the 200 bytes, so the kept part starts at byte 56, between two
  // glyphs.
  EXPECT_EQ(fitted, " ..." + umlauts.substr(200 - 2 * 72));
  EXPECT_EQ(GlyphWidth(umlauts), 100);
}

TEST_F(PanelTest, LineLayoutAndColours) {
  PanelEntry up = Entry("..", 0, true);
  // With the stamp blanked, the date and time columns of ".." must come out empty.
  std::memset(up.stamp, ' ', 10);
  PanelEntry hidden = Entry(".profile", 7);
  hidden.attr |= 0x02;
  // The widths add up to 40: 14 for marks and name, 10 for the size, 8 for the date, 5 for the
  // time and three bars. The literal is split after \xB3 because a hex escape goes on through any
  // hex digits, so the 0 of the date would become part of it.
  EXPECT_EQ(LineText(Entry("readme.txt", 6)), "  readme   txt\xB3         6\xB3" "01-02-03\xB3" "14:15");
  EXPECT_EQ(LineText(up).substr(0, 35), "  ..          \xB3\x10UP\xC4\xC4\xC4" "DIR\x11\xB3        \xB3");
  EXPECT_EQ(LineText(Entry("src", 0, true)).substr(14, 12), "\xB3\x10SUB\xC4\xC4" "DIR\x11\xB3");
  // The hidden mark takes the cell between name and extension, and the leading dot of .profile
  // starts no extension.
  EXPECT_EQ(LineText(hidden).substr(2, 12), ".profile\xB0   ");
  EXPECT_EQ(LineText(Entry("zero", 0)).substr(15, 10), "         0");
  PanelEntry selected = Entry("a.txt", 1);
  selected.attr |= PANEL_SELECTED;
  EXPECT_EQ(LineText(selected)[0], '\xFB');
  EXPECT_EQ(LineAttr(Entry("a.txt"), false), 0x1B);
  EXPECT_EQ(LineAttr(Entry("a.txt"), true), 0x30);
  // Selection changes the text colour to 0xE and the highlight changes the background from 1 to 3,
  // so a row with both has 0x3E.
  EXPECT_EQ(LineAttr(selected, false), 0x1E);
  EXPECT_EQ(LineAttr(selected, true), 0x3E);
  // Comes after the colour checks, since the setting is global. In monochrome the highlight is
  // reverse video and a selected row is bright, so both together give 0x7F.
  screen.color_on = false;
  EXPECT_EQ(LineAttr(selected, false), 0x0F);
  EXPECT_EQ(LineAttr(selected, true), 0x7F);
  EXPECT_EQ(LineAttr(Entry("a.txt"), true), 0x70);
}

TEST_F(PanelTest, ReadingKeepsRealNamesFiltersAndAddsTheParent) {
  std::filesystem::create_directory("Sub");
  MakeFile("Foo.txt", 3);
  // Needs a file system that tells case apart; the sizes 3 and 4 show which file is which.
  MakeFile("foo.txt", 4);
  MakeFile(".hidden");
  MakeFile("locked.txt");
  // Without write permission the file counts as read-only, which the second mask leaves out.
  chmod("locked.txt", 0444);
  setup.include_attr = 0x27;  // read-only, hidden, system and archive files shown
  ReadDirectoryPanel();
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "Sub", ".hidden", "Foo.txt", "foo.txt", "locked.txt"}));
  EXPECT_EQ(panel.entries[3].size, 3u);
  EXPECT_STREQ(panel.entries[1].name, "Sub");
  // Sub stays in the list although neither mask contains the directory bit 0x10: the mask filters
  // files, not directories.
  setup.include_attr = 0x20;  // neither hidden nor read-only files
  ReadDirectoryPanel();
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "Sub", "Foo.txt", "foo.txt"}));
}

TEST_F(PanelTest, ThePanelGrowsWithTheWorkMemoryAndIsCutWhenItIsSmall) {
  for (int i = 0; i < 5000; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", i);
    MakeFile(name, 0);
  }
  ReadDirectoryPanel();
  EXPECT_EQ(panel.panel_count, 5001);  // past the layout's 3,878, and sorted
  EXPECT_FALSE(panel.cut_short);
  EXPECT_EQ(panel.entries[1].host_name, "f0");
  EXPECT_EQ(panel.entries[2].host_name, "f1");
  EXPECT_GE(PanelCapacity(), 100000);
  memory.work_alloc_size = 600000;
  // At 33 bytes an entry this is room for 1,000. The parent comes on top of that, so even a list
  // cut short keeps its way up.
  memory.work_size = 33 * 1000;
  ReadDirectoryPanel();
  EXPECT_TRUE(panel.cut_short);
  EXPECT_EQ(panel.panel_count, 1001);  // 1,000 entries and ".."
  EXPECT_EQ(panel.entries[0].host_name, "..");
}

TEST_F(PanelTest, SelectionCountersAndTheSaveAcrossManyEntries) {
  // Inverting selects all but "..": one directory and two files of 1,000 + 234,567 = 235,567
  // bytes.
  SetPanel({Entry("..", 0, true), Entry("docs", 0, true), Entry("a.txt", 1000), Entry("b.doc", 234567)});
  InvertSelection();
  EXPECT_EQ(panel.selected_dirs, 1);
  EXPECT_EQ(panel.selected_count, 2);
  EXPECT_EQ(panel.selected_bytes, 235567u);
  EXPECT_FALSE(IsSelected(0));  // ".." is never selected
  // False takes marks away. The mask matches a.txt whatever its case, which leaves b.doc and its
  // 234,567 bytes.
  SelectByMask("*.TXT", false);
  EXPECT_EQ(panel.selected_count, 1);
  EXPECT_EQ(panel.selected_bytes, 234567u);
  // 100,000 entries keep their marks across a save, past the layout's 4,000.
  panel.entries.clear();
  for (int i = 0; i < 100000; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "n%06d", i);
    panel.entries.push_back(Entry(name, 1));
  }
  panel.panel_count = 100000;
  // The entries were replaced without SetPanel, so the counters have to start from zero by hand
  // before SetSelected adds to them.
  panel.selected_count = panel.selected_dirs = 0;
  panel.selected_bytes = 0;
  // 3999 and 4000 lie on either side of the layout's limit, and 99999 is the last entry.
  for (int32_t i : {3, 3999, 4000, 99999}) SetSelected(i, true);
  // Saving also clears the marks and counters, so the marks found later can only come from
  // RestoreSelection.
  SaveSelection();
  EXPECT_EQ(panel.selected_count, 0);
  EXPECT_FALSE(IsSelected(99999));
  RestoreSelection();
  EXPECT_EQ(panel.selected_count, 4);
  for (int32_t i : {3, 3999, 4000, 99999}) EXPECT_TRUE(IsSelected(i)) << i;
  // The marks follow the names when the directory changed meanwhile.
  SaveSelection();
  // An entry put in at index 1 moves all later ones up by one, so the marks belong at 4, 4000,
  // 4001 and 100000. Marks saved by index would land on the wrong files.
  panel.entries.insert(panel.entries.begin() + 1, Entry("new-file", 1));
  panel.panel_count++;
  RestoreSelection();
  EXPECT_EQ(panel.selected_count, 4);
  for (int32_t i : {4, 4000, 4001, 100000}) EXPECT_TRUE(IsSelected(i)) << i;
}

// The cursor and the selected numbers are indices into the five entries set below. An archive
// under the cursor wins even over two selected files; several selected files take the last part of
// the directory, and at the root, which has no name, the result is Archive.
TEST_F(PanelTest, DefaultArchiveNames) {
  struct Case {
    const char* what;
    int cursor;
    std::vector<int> selected;
    std::string directory;
    bool sfx;
    std::string want;
  } cases[] = {
      {"the highlighted file", 2, {}, "work", false, "report.ZOK"},
      {"the highlighted directory", 1, {}, "work", false, "Docs.ZOK"},
      {"nothing on ..", 0, {}, "work", false, "?"},
      {"one selected", 0, {3}, "work", false, "notes.ZOK"},
      {"several: the directory", 0, {2, 3}, "home\\work", false, "work.ZOK"},
      {"several at the root", 0, {2, 3}, "", false, "Archive.ZOK"},
      {"an archive under the cursor", 4, {2, 3}, "work", false, "old.ZOK"},
      {"self-extracting", 2, {}, "work", true, "report.EXE"},
  };
  for (const Case& c : cases) {
    SetPanel({Entry("..", 0, true), Entry("Docs", 0, true), Entry("report.txt", 1), Entry("notes", 1),
              Entry("old.zok", 1)});
    panel.selected_count = panel.selected_dirs = 0;
    panel.directory = c.directory;
    panel.panel_cursor = c.cursor;
    options.make_sfx = c.sfx;
    for (int i : c.selected) SetSelected(i, true);
    EXPECT_EQ(DefaultArchiveName(nullptr), c.want) << c.what;
  }
}

TEST_F(PanelTest, StatusLineAndGroupedNumbers) {
  SetPanel({Entry("..", 0, true), Entry("a", 0, true), Entry("b", 0, true), Entry("x", 1234000)});
  // The totals are made up from x and f0, 1,234,000 + 567 = 1,234,567. The three empty files still
  // count, which makes five files, and a and b are the two directories.
  for (int i = 0; i < 4; i++) panel.entries.push_back(Entry(std::to_string(i).insert(0, "f"), i == 0 ? 567 : 0));
  panel.panel_count = 8;
  for (int i = 1; i < 8; i++) SetSelected(i, true);
  DrawStatusLine();
  // Columns 2 to 67 are 66 cells: 55 of text and 11 blanks up to the end of the field.
  EXPECT_EQ(Row(23, 2, 67), "  Selected 2 directories and 1,234,567 bytes in 5 files" + std::string(11, ' '));
  ClearSelection();
  panel.panel_cursor = 3;
  DrawStatusLine();
  EXPECT_EQ(Row(23, 2, 6), "  x  ");
  panel.entries[3].host_name = "line\nfeed\r";  // stays on its line
  DrawStatusLine();
  EXPECT_EQ(Row(23, 2, 16), "  line_feed_   ");
  // A line feed that reached the screen would have put "feed" on this row.
  EXPECT_EQ(Row(24, 1, 3), "   ");
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"}};
  for (const Case& c : cases) {
    SelectWindow(FullScreen);
    GotoXY(1, 1);
    // Twenty blanks cover the longest number, 13 characters, and the cell after it, so the check
    // for a blank there cannot trip over the number before.
    MsgPrintf("%20s", "");
    GotoXY(1, 1);
    PrintGrouped(c.value);
    EXPECT_EQ(Row(1, 1, static_cast<int>(std::strlen(c.text))), c.text);
    EXPECT_EQ(Char(static_cast<int>(std::strlen(c.text)) + 1, 1), ' ');
  }
}

// The cursor is brought into the list first, then the top line moves just far enough to show it.
// For cursor 40 and 18 lines the top becomes 40 - 18 + 1 = 23, with the cursor on the last line; a
// cursor above the top becomes the top itself.
TEST_F(PanelTest, ClampingTheCursor) {
  struct Case {
    int32_t count, cursor, top, want_cursor, want_top;
  } cases[] = {
      {0, 5, 3, 0, 0},      // an empty panel
      {10, 12, 0, 9, 0},    // past the end
      {10, -1, 0, 0, 0},
      {100, 40, 0, 40, 23},  // below the last visible line (18 lines)
      {100, 5, 20, 5, 5},    // above the first
  };
  for (const Case& c : cases) {
    panel.panel_count = c.count;
    panel.panel_cursor = c.cursor;
    panel.panel_top = c.top;
    ClampPanelCursor();
    EXPECT_EQ(panel.panel_cursor, c.want_cursor);
    EXPECT_EQ(panel.panel_top, c.want_top);
  }
}

TEST_F(PanelTest, KeyBarAndFullDraw) {
  // A set bit blanks a label, bit 0 standing for F1. 0x7A has bits 1, 3, 4, 5 and 6, so F2 and F4
  // to F7 are empty but keep their numbers.
  DrawKeyBar(KeyBarLabels(KEYS_DIRECTORY), 0x7A);
  EXPECT_EQ(Row(25), "1Help   2       3View   4       5       6       7       8Delete 9Option 10Quit  ");
  EXPECT_EQ(Attr(1, 25), 0x07);
  EXPECT_EQ(Attr(2, 25), 0x30);
  SetPanel({Entry("..", 0, true), Entry("readme.txt", 6)});
  panel.directory = "home\\user";
  // On 43 rows the panel's bottom line is row 40 and the key bar row 43, the same distance from
  // the end as rows 22 and 25 on a small screen.
  Reset(43);
  panel.entries.push_back(Entry("z", 1));
  panel.panel_count = 3;
  DrawDirectoryPanel(0);
  EXPECT_NE(Row(1).find(" C:\\home\\user "), std::string::npos);
  // The frame is column 1 and the row's 14 name cells are columns 2 to 15, so the first bar falls
  // on column 16, where the top and bottom lines need their junctions.
  EXPECT_EQ(Row(3, 1, 17), "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4");
  EXPECT_EQ(Char(16, 40), 0xC1);
  EXPECT_EQ(Char(42, 40), 0xC1);
  EXPECT_EQ(Char(80, 40), 0xB6);
  // Entries start on row 4, so the second one is on row 5, its name from column 4 after the frame
  // and two mark cells.
  EXPECT_EQ(Row(5, 4, 15), "readme   txt");
  EXPECT_EQ(Row(43, 1, 5), "1Help");
  EXPECT_EQ(Attr(16, 20), 0x1B);  // the lines on empty rows too
}

}  // namespace
