// archive_panel_test.cpp - the archive panel's reading (folders, whole names, the header
// cache, totals, continuation marks, broken headers), its lines, and the previous-volume name.
#include <fstream>
#include <vector>

#include "codec/checksum.h"
#include "console/keyboard.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/panel_draw.h"
#include "shell_fixture.h"
#include "tests/support/archive_writer.h"

namespace {

using zoktest::ArchiveWriter;
using zoktest::EntryOptions;

// Each test builds an archive in memory, and Open saves it as p.zok, opens it and has IsArchive
// recognise it. Read then sets the folder to show, calls ReadArchivePanel and returns the
// resulting entries as text, while Names gives just their order. The panel code works on globals
// (arc, archive_panel, panel, frame, setup, memory), so SetUp gives the archive state fresh values
// and TearDown closes the handle. Two tests open no archive: the one on volume names and the one
// on operation keys fill those globals by hand.
class ArchivePanelTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InitCrcTable();
    // These globals outlive a test, so without fresh values the totals, cache flag or handle of an
    // earlier test would still be there.
    arc = ArchiveState();
    archive_panel = ArchivePanelState();
    frame.in_archive_panel = true;
    setup.sort_order = 1;
  }
  void TearDown() override {
    // A test that never called Open has no handle to close; zero or less counts as not open.
    if (arc.archive_handle > 0) DosClose(arc.archive_handle);
    arc.archive_handle = 0;
    // The test on broken headers points this hook at its own lambda, which counts in a local
    // variable; left in place, it would write to a dead variable in a later test.
    continue_after_broken_header = saved_question_;
    ShellTest::TearDown();
  }
  // The stream is a temporary, so the file is flushed and closed at the end of that statement,
  // before DosOpen reads it. The ASSERT macros need a void function, and a failure leaves only
  // Open, not the test that called it.
  void Open(const zoktest::Bytes& bytes) {
    std::ofstream("p.zok", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    arc.archive_handle = DosOpen("p.zok", DOS_READ);
    ASSERT_GT(arc.archive_handle, 0);
    ASSERT_NE(IsArchive(), ARCFORM_NONE);
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PanelEntry& e : panel.entries) names.push_back(e.host_name);
    return names;
  }
  // One line of text per entry, so two readings can be compared as strings in size, packed size,
  // attributes, method and stamp as well as name. The precision in %.10s stops after ten bytes, so
  // the stamp needs no terminating zero.
  static std::string Read(const std::string& path, bool full) {
    archive_panel.archive_path = path;
    ReadArchivePanel(full);
    std::string out;
    for (const PanelEntry& e : panel.entries) {
      char line[80];
      std::snprintf(line, sizeof line, "%s|%llu|%u|%02x|%02x|%.10s\n", e.host_name.c_str(),
                    static_cast<unsigned long long>(e.size), e.packed, e.attr, e.method, e.stamp);
      out += line;
    }
    return out;
  }
  // Set when the fixture object is constructed, one for each test, and so before a test body can
  // replace the hook.
  bool (*saved_question_)() = continue_after_broken_header;
};

// Only Stored has a directory entry of its own. A, B, X, Y and Z exist just as parts of file
// paths, so the panel must derive them, and Stored, known both ways, must still be listed once.
ArchiveWriter Tree() {
  ArchiveWriter w;
  EntryOptions dir_opts;
  dir_opts.attr = 0x10;
  w.File("A\\B\\C.TXT", "deep");
  w.File("a\\Lower Case In A.txt", "other spelling of the folder");
  w.File("Some Long Mixed-Case Name.Text", "long");
  w.Directory("Stored", dir_opts);
  w.File("Stored\\in.txt", "x");
  w.File("X\\Y\\Z\\only nested.bin", "nested");
  return w;
}

TEST_F(ArchivePanelTest, FoldersAndWholeNamesAtEveryLevel) {
  Open(Tree().bytes());
  struct Case {
    const char* path;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"<RETURN>", "A", "Stored", "X", "Some Long Mixed-Case Name.Text"}},
      {"A", {"..", "B", "Lower Case In A.txt"}},  // "a\..." is the same folder
      {"a", {"..", "B", "Lower Case In A.txt"}},
      {"A\\B", {"..", "C.TXT"}},
      {"X\\Y", {"..", "Z"}},
      {"X\\Y\\Z", {"..", "only nested.bin"}},
      {"Nowhere", {".."}},
  };
  // The full read at the root comes first; the folder reads after it pass false and jump between
  // branches, from A\B to X\Y, without passing through the root.
  Read("", true);
  for (const Case& c : cases) {
    Read(c.path, false);
    EXPECT_EQ(Names(), c.names) << "folder " << c.path;
  }
  Read("", true);
  // Entry 4 is the first file, after <RETURN> and three folders. Its 30 characters are cut to 11
  // and a tilde, while host_name keeps them all.
  EXPECT_STREQ(panel.entries[4].name, "Some Long M~");
  EXPECT_EQ(std::string(panel.entries[0].stamp, 10), "**********");
  Read("A", false);
  EXPECT_EQ(std::string(panel.entries[0].stamp, 10), "----------");
}

TEST_F(ArchivePanelTest, CachedPanelEqualsOneReadFromTheFile) {
  Open(Tree().bytes());
  Read("", true);
  ASSERT_TRUE(archive_panel.cache_holds_archive);
  std::vector<std::string> cached;
  for (const char* path : {"", "A", "A\\B", "X\\Y\\Z", "Stored"}) cached.push_back(Read(path, false));
  // No room for a cache: every folder is read from the file.
  memory.work_size = 131072 + 5 * HEADER_CACHE_RECORD;
  // Five records' worth of memory above 131072 bytes still gives no capacity, so the next full
  // read cannot fill a cache.
  EXPECT_EQ(HeaderCacheCapacity(), 0);
  // A second full read is needed because the first one left cache_holds_archive set.
  Read("", true);
  ASSERT_FALSE(archive_panel.cache_holds_archive);
  std::vector<std::string> uncached;
  // The same folders in the same order as above, since the two vectors are compared element by
  // element.
  for (const char* path : {"", "A", "A\\B", "X\\Y\\Z", "Stored"}) uncached.push_back(Read(path, false));
  EXPECT_EQ(cached, uncached);
}

// The numbers come from two entries: secret.txt with 10 bytes and noted.txt with 5 make 2 files
// and 15 bytes. The 4 bytes of split.bin are left out because it continues from a previous volume.
TEST_F(ArchivePanelTest, TotalsFlagsAndContinuationMarks) {
  ArchiveWriter w;
  EntryOptions secret;
  secret.flags = FILE_ENCRYPTED | 0x40;  // dictionary code 2: 256 KB
  secret.host_os = 3;
  EntryOptions noted;
  noted.comment = "a file comment";
  EntryOptions split;
  split.flags = FILE_CONT_PREV | FILE_CONT_NEXT;
  w.File("secret.txt", "1234567890", secret);
  w.File("noted.txt", "12345", noted);
  w.File("split.bin", "part", split);
  w.Directory("D", EntryOptions{.attr = 0x10});
  Open(w.bytes());
  Read("", true);
  const ArchiveTotals& t = archive_panel.totals;
  EXPECT_EQ(t.files, 2u);  // a continued part and a directory are no new files
  EXPECT_EQ(t.unpacked, 15u);
  EXPECT_EQ(t.dictionary_kb, 256);
  EXPECT_EQ(t.host, -1);
  EXPECT_TRUE(t.passwords);
  EXPECT_TRUE(t.file_comments);
  EXPECT_EQ(Names(), (std::vector<std::string>{"<RETURN>", "D", "noted.txt", "secret.txt", "split.bin"}));
  EXPECT_TRUE(panel.entries[3].attr & PANEL_ENCRYPTED);
  EXPECT_EQ(panel.entries[3].method, 0x40);
  // The top two bits of the first stamp byte carry the continuation marks, and split.bin has both.
  // An ASCII digit, 0x30 to 0x39, has neither bit set, so a date cannot be taken for a mark.
  EXPECT_EQ(panel.entries[4].stamp[0] & 0xC0, 0xC0);

  uint16_t cells[53];
  FormatArchiveRow(panel.entries[4], false, cells);
  std::string text;
  for (uint16_t c : cells) text += static_cast<char>(c & 0xFF);
  // Offsets in the row: name to 13, bar at 14, size in 15 to 24, bar at 25, then the two arrows at
  // 26 and 27, left for the previous volume and right for the next. The packed size starts at 28.
  EXPECT_EQ(text.substr(0, 28), std::string("  split    bin\xB3         4\xB3\x11\x10"));
  EXPECT_EQ(text.substr(28, 11), "         4\xB3");
  FormatArchiveRow(panel.entries[3], false, cells);
  // The encryption star has the second cell, next to the cell of the selection mark, so a row can
  // show both.
  EXPECT_EQ(cells[1] & 0xFF, '*');
}

TEST_F(ArchivePanelTest, BrokenHeaderIsAskedAboutAndLeftOut) {
  ArchiveWriter w;
  w.File("good.txt", "1");
  EntryOptions broken;
  broken.break_header_crc = true;
  w.File("bad.txt", "2", broken);
  w.File("after.txt", "3");
  Open(w.bytes());
  int asked = 0;
  // The hook is a plain function pointer, so its lambda can capture nothing and reaches the local
  // count through this static pointer, set anew on each run.
  static int* counter;
  counter = &asked;
  continue_after_broken_header = [] {
    ++*counter;
    // True means go on: the entry with the bad header is dropped, yet after.txt behind it is still
    // read.
    return true;
  };
  Read("", true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"<RETURN>", "after.txt", "good.txt"}));
}

TEST_F(ArchivePanelTest, PanelIsCutAtItsCapacity) {
  ArchiveWriter w;
  for (int i = 0; i < 40; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", 100 + i);
    w.File(name, "x");
  }
  Open(w.bytes());
  // Room for 20 entries against 40 files, so the list must stop at 20 and say so in cut_short.
  memory.work_alloc_size = memory.work_size = 20 * PANEL_ENTRY_BYTES;
  ScreenSetHeadless(25);
  Read("", true);
  EXPECT_EQ(panel.panel_count, 20);
  EXPECT_TRUE(panel.cut_short);
}

// The name is changed in place and becomes empty when there is no earlier volume. The files made
// here decide the first volume's extension: DATA.Z00 leads to DATA.ZOK, but SFX.Z00 to SFX.EXE, as
// only that file exists. In DIR.V\NAME the dot belongs to the folder, so there is no extension to
// count down.
TEST_F(ArchivePanelTest, PreviousVolumeName) {
  MakeFile("DATA.ZOK");
  MakeFile("SFX.EXE");
  MakeFile("SET.ARJ");
  struct Case {
    const char* name;
    const char* previous;
    int other_format = OTHER_NONE;
  } cases[] = {
      {"DATA.Z03", "DATA.Z02"}, {"DATA.Z10", "DATA.Z09"}, {"DATA.Z00", "DATA.ZOK"},
      {"SFX.Z00", "SFX.EXE"},   {"DATA.ZOK", ""},         {"DATA.Z1A", ""},
      {"DIR.V\\NAME", ""},      {"data.z00", "data.zok"},
      // An ARJ set: NAME.ARJ, NAME.A01, NAME.A02 ... (or NAME.EXE first).
      {"SET.A02", "SET.A01", OTHER_ARJ}, {"SET.A01", "SET.ARJ", OTHER_ARJ}, {"SFX.A01", "SFX.EXE", OTHER_ARJ},
      {"SET.ARJ", "", OTHER_ARJ},
  };
  for (const Case& c : cases) {
    arc.other_format = c.other_format;
    // Written again for each case, because the call before has overwritten it.
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", c.name);
    PreviousVolumeName();
    EXPECT_STREQ(frame.archive_name, c.previous) << c.name;
  }
  arc.other_format = OTHER_NONE;
}

}  // namespace

namespace {

// Which operation keys an archive offers, by its kind, and what the key bar leaves blank.
TEST_F(ArchivePanelTest, OperationKeysFollowTheArchiveKind) {
  // One below the first key, so that F + 2 is F2 and AltF + 5 is Alt-F5; this relies on
  // consecutive key codes.
  constexpr int F = KEY_F1 - 1, AltF = KEY_ALT_F1 - 1;
  struct Kind {
    const char* what;
    int form;
    int other;
    bool locked;
    uint32_t sfx_offset;
    const char* key_bar;
    const char* alt_bar;
  } kinds[] = {
      {"plain", ARCFORM_PLAIN, OTHER_NONE, false, 0,
       "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7SFX    8Delete 9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5FilCmt 6AddRec 7Lock   8       9       10      "},
      {"volume", ARCFORM_VOLUME, OTHER_NONE, false, 0,
       "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7       8       9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5       6AddRec 7Lock   8       9       10      "},
      {"locked", ARCFORM_PLAIN, OTHER_NONE, true, 0,
       "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7SFX    8       9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5       6AddRec 7       8       9       10      "},
      {"sfx", ARCFORM_SFX, OTHER_NONE, false, 5000,
       "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7       8Delete 9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5FilCmt 6AddRec 7Lock   8       9       10      "},
      // ZIP and LHA: only what their programs can do (LHA has no comments); no repair, no
      // recovery record, no lock.
      {"zip", ARCFORM_NONE, OTHER_ZIP, false, 0,
       "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7SFX    8Delete 9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5FilCmt 6       7       8       9       10      "},
      {"lha", ARCFORM_NONE, OTHER_LHA, false, 0,
       "1Help   2Test   3View   4Extr   5       6ExCurD 7SFX    8Delete 9Option 10Quit  ",
       "1       2       3View.. 4ExtrTo 5       6       7       8       9       10      "},
  };
  // The command each key should leave in frame.command, one column per kind. An empty string means
  // the key is refused, and for these keys the label in the key bar is blank as well.
  struct Key {
    int key;
    const char* plain;
    const char* volume;
    const char* locked;
    const char* sfx;
    const char* zip;
    const char* lha;
  } keys[] = {
      {F + 2, "T", "T", "T", "T", "T", "T"},           {F + 4, "X", "X", "X", "X", "X", "X"},
      {F + 6, "E", "E", "E", "E", "E", "E"},           {F + 5, "C", "C", "C", "C", "C", ""},
      {AltF + 5, "CF", "", "", "CF", "CF", ""},        {AltF + 6, "RR", "RR", "RR", "RR", "", ""},
      {F + 7, "S", "", "S", "", "S", "S"},             {AltF + 7, "K", "K", "", "K", "", ""},
      {F + 8, "D", "", "", "D", "D", "D"},
  };
  for (const Kind& k : kinds) {
    frame.panel_archive_form = k.form;
    arc.other_format = k.other;
    arc.arc_locked = k.locked;
    arc.sfx_offset = k.sfx_offset;
    SetPanel({Entry("<RETURN>", 0, true), Entry("file.txt", 5)});
    panel.panel_cursor = 1;
    for (const Key& key : keys) {
      // A refused key writes no command, so the one from the key before would otherwise remain and
      // be compared.
      std::memset(frame.command, 0, sizeof frame.command);
      if (key.key == F + 8) Type("\r");  // Yes to the question, where it is asked
      EXPECT_TRUE(StartArchiveOperation(key.key));
      // The order matters: ZIP and LHA are told by other_format, and the locked archive has the
      // same form as the plain one, so plain comes last as what remains.
      const char* want = k.other == OTHER_ZIP ? key.zip : k.other == OTHER_LHA ? key.lha
                         : k.form == ARCFORM_VOLUME ? key.volume : k.locked ? key.locked
                         : k.sfx_offset       ? key.sfx
                                              : key.plain;
      EXPECT_STREQ(frame.command, want) << k.what << " key " << key.key;
      // Where F8 is refused no question is asked, and the Enter typed for it would still be
      // waiting for a later key.
      ResetKeyboard();
    }
    DrawArchivePanel(1);
    EXPECT_EQ(Row(25), k.key_bar) << k.what;
    DrawArchivePanel(2);
    EXPECT_EQ(Row(25), k.alt_bar) << k.what << " with Alt";
  }
  // False is for a key that is no archive operation at all; a refused one, such as F7 on a volume,
  // still returns true.
  EXPECT_FALSE(StartArchiveOperation(AltF + 8));
}

}  // namespace
