// viewer_member_test.cpp - viewing an archive member while it is extracted (the view code
// of RunCommand with the viewer on the extraction's call points), a file on disk from the
// panel, and the external viewer given a hostile name.
#include <sys/stat.h>

#include <filesystem>

#include "codec/stream_driver.h"
#include "extract/extract_state.h"
#include "files/mask_list.h"
#include "format/archive_names.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "tests/support/archive_writer.h"
#include "update/external_archiver.h"
#include "viewer_fixture.h"

namespace {

// Runs the shell's view commands through RunCommand, ViewDiskFile and the external_text_viewer
// hook, and checks the recorded screens, the global state and the files left on disk. Tests first
// write their input and queue the keys, since the view call returns only after the viewer has been
// left. ViewMember passes the request through the globals frame and extract plus the mask list, so
// SetUp and TearDown clear what one test could hand to the next. Leftovers then tells whether
// temporary files outlived the command.
class MemberViewTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The work area is global and may still exist from an earlier test in the same process, so it
    // is allocated only when absent.
    if (memory.work_area == nullptr) AllocateMemory();
    ConnectMemberViewer();
    ClearMasks();
  }
  void TearDown() override {
    ClearMasks();
    extract = ExtractRun{};
    ViewerTest::TearDown();
  }

  // Runs the view code on one member of ARCH.ZOK, as the shell hands it over (external:
  // with the viewer of the setting).
  void ViewMember(const char* member, bool external = false) {
    frame.command[0] = CMD_VIEW_EXTRACTED;
    frame.command[1] = external ? 1 : 0;
    frame.shell_mode = true;
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "ARCH.ZOK");
    ExpandArchiveNames();
    std::snprintf(extract.view_name, sizeof extract.view_name, "%s", member);
    // The member is named twice: view_name gives it to the view code, and the mask selects it in
    // the archive.
    AddMask(member);
    RunCommand();
    ResetCommandState();
  }
  // Looks in the current directory only. rfind with position 0 can match only at the start of a
  // name, so it acts as a prefix test.
  static std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind("$ZOK$", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
};

// Stops at the first whole row that reaches 3 MiB, so the text always ends in CR LF. The row
// numbers let a test read the position in the data off the screen.
std::string BigText() {
  std::string s;
  for (int i = 1; s.size() < 3 * 1024 * 1024; i++) s += "row " + std::to_string(i) + " of the big member\r\n";
  return s;
}

TEST_F(MemberViewTest, EscWhileExtractingStopsAndLeavesNoTemporaryFile) {
  const std::string data = BigText();
  WriteFile("ARCH.ZOK", [&] {
    auto b = zoktest::ArchiveWriter().File("BIG.TXT", data).bytes();
    return std::string(b.begin(), b.end());
  }());
  RecordScreens();
  Type(kPgDn);
  Type("\x1b");
  ViewMember("BIG.TXT");
  ASSERT_GE(shots.size(), 2u);
  EXPECT_NE(Rows(shots[0], 1, 1).find("View ARCH.ZOK:BIG.TXT"), std::string::npos);
  EXPECT_EQ(Rows(shots[0], 2, 2), "row 1 of the big member\n");
  // A page has 23 rows and PgDn keeps one of them: 1 + 22 = 23.
  EXPECT_EQ(Rows(shots[1], 2, 2), "row 23 of the big member\n");
  EXPECT_LT(stream.unpacked_total, data.size() / 2);  // stopped long before the end
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(cmd_files.view_handle, 0);
}

TEST_F(MemberViewTest, EndWaitsForTheWholeMemberThenShowsItsLastPage) {
  const std::string data = BigText();
  WriteFile("ARCH.ZOK", [&] {
    auto b = zoktest::ArchiveWriter().File("BIG.TXT", data).bytes();
    return std::string(b.begin(), b.end());
  }());
  RecordScreens();
  Type(kEnd);
  Type("\x1b");
  ViewMember("BIG.TXT");
  ASSERT_GE(shots.size(), 2u);
  EXPECT_NE(shots[1].find(" 100%"), std::string::npos);
  // The search starts at the last character before the final CR LF and goes backwards to the start
  // of the last row. Adding 4 skips "row ", and stoi stops at the space after the number.
  const int last_row = std::stoi(data.substr(data.rfind("row ", data.size() - 3) + 4));
  // The last text is on screen row 23, not 24, because the empty line after the final CR LF takes
  // the page's bottom row.
  EXPECT_EQ(Rows(shots[1], 23, 23), "row " + std::to_string(last_row) + " of the big member\n");
  EXPECT_EQ(stream.unpacked_total, data.size());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(MemberViewTest, EmptyMemberIsShownUntilLeft) {
  WriteFile("ARCH.ZOK", [&] {
    auto b = zoktest::ArchiveWriter().File("EMPTY.TXT", "").bytes();
    return std::string(b.begin(), b.end());
  }());
  RecordScreens();
  ViewMember("EMPTY.TXT");
  ASSERT_EQ(shots.size(), 1u);  // the viewer waited for a key (the input's end: Esc)
  EXPECT_NE(Rows(shots[0], 1, 1).find("View ARCH.ZOK:EMPTY.TXT"), std::string::npos);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(MemberViewTest, DiskFileAndFifo) {
  MsgPrintf("%`panel text", 5, 10);
  const std::string before = Text(1, 25);
  WriteFile("notes.txt", "some notes\n");
  RecordScreens();
  ViewDiskFile("notes.txt");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(Rows(shots[0], 1, 2), "  View  notes.txt" + std::string(42, ' ') + "Col 0" + std::string(10, ' ') +
                                      "  0%\nsome notes\n");
  EXPECT_EQ(Text(1, 25), before);  // the panel is back

  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // an attempt to open it would hang the test.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  shots.clear();
  Type("x");  // answers the message
  ViewDiskFile("pipe");  // never opened: no hang
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].find("Cannot open pipe"), std::string::npos);
  EXPECT_EQ(Text(1, 25), before);
}

TEST_F(MemberViewTest, ExternalViewerGetsTheNameAsOneArgument) {
  // The last one would be an option of the viewer's program (cat -n) without its "./".
  const char* const names[] = {"$(touch PWNED).txt", "it's `touch PWNED` a; file.txt", "-n.txt"};
  // The redirection needs a command interpreter, so the names below really pass through one. It
  // also truncates viewed.out on each run, so no earlier content can satisfy the check.
  std::snprintf(setup.viewer, sizeof setup.viewer, "cat >viewed.out");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WriteFile(name, std::string("content of ") + name);
    frame.command[0] = CMD_RUN_VIEWER;
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", name);
    RunCommand();
    EXPECT_EQ(ReadAll("viewed.out"), std::string("content of ") + name);
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
  }
}

TEST_F(MemberViewTest, MemberOfAnotherFormatIsShownWhole) {
  WriteFile("member.txt", "first\n" + std::string(3000, 'x') + "\nlast\n");
  int handle = DosOpen("member.txt", DOS_READ);
  ASSERT_GT(handle, 4);
  RecordScreens();
  Type(kEnd);
  // The file has 6 + 3000 + 1 + 5 = 3012 bytes. If the 10 passed here were taken as its size, End
  // would not reach "last".
  external_text_viewer(handle, 10, "member.txt");  // the panel's size is not the file's
  DosClose(handle);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(Rows(shots[0], 1, 2), "  View  member.txt" + std::string(41, ' ') + "Col 0" + std::string(10, ' ') +
                                      "  0%\nfirst\n");
  EXPECT_NE(Rows(shots[1], 1, 25).find("last"), std::string::npos);
}

TEST_F(MemberViewTest, HostileMemberNameInTheExternalViewerRunsNothing) {
  const char* const member = "$(touch PWNED).txt";
  WriteFile("ARCH.ZOK", [&] {
    auto b = zoktest::ArchiveWriter().File(member, "member data\n").bytes();
    return std::string(b.begin(), b.end());
  }());
  std::snprintf(setup.viewer, sizeof setup.viewer, "cat >viewed.out");
  // An expanded $(touch PWNED) would create that file, which makes its absence the proof that the
  // name stayed plain text.
  ViewMember(member, true);
  EXPECT_EQ(ReadAll("viewed.out"), "member data\n");
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});  // the extracted copy and its directory
}

}  // namespace
