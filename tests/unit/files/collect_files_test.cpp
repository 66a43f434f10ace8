// collect_files_test.cpp - CollectFiles on real directory trees.
#include "files/collect_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "files/solid_order.h"
#include "files/wildcards.h"
#include "platform/platform.h"
#include "files_fixture.h"
#include "frame/err_exit.h"

namespace {

// Builds small file trees on disk, runs the collector over them with given masks and compares the
// entries it leaves in the global `collect`. Most tests go through Collect, which sets up the mask
// list, adds the masks, collects and returns sorted paths. Switches and the archive name are
// global state, so a test sets them before collecting. Runs meant to end the program go through
// EXPECT_EXIT in a child process, whose effects on the disk stay visible to the checks after it.
class CollectTest : public FilesTest {
 protected:
  // README, README.TXT, A.TXT, B.DOC, DOC (a file), ro.txt (read-only), .hidden.txt,
  // notes.markdown, x.marble, MiXed.Txt, $ZOK$_AB12CD, SUB\C.TXT, SUB\DOC,
  // SUB\DEEP\D.TXT, DIR\E.TXT, DIR\INNER\F.TXT, EMPTY\ ; plus a symlink loop, a
  // dangling symlink and a FIFO, none of which may be collected.
  void MakeTree() {
    // MakeFile makes the parent directories, so SUB, DIR and those below them need no step of
    // their own. Each file holds 5 bytes, which the size test counts on.
    for (const char* f : {"README", "README.TXT", "A.TXT", "B.DOC", "DOC", "ro.txt", ".hidden.txt",
                          "notes.markdown", "x.marble", "MiXed.Txt", "$ZOK$_AB12CD", "SUB/C.TXT", "SUB/DOC",
                          "SUB/DEEP/D.TXT", "DIR/E.TXT", "DIR/INNER/F.TXT"})
      MakeFile(f, "12345");
    MakeDir("EMPTY");
    // Mode 0444 gives the file its read-only attribute; the -er row expects it to be missing.
    chmod("ro.txt", 0444);
    // The link leads from SUB back to the top of the tree, so a recursive search that followed it
    // would go round in circles.
    symlink("..", "SUB/loop");
    symlink("nowhere.txt", "dangling.txt");
    // The name fits *.TXT, so it is the file type that must keep the FIFO out.
    mkfifo("pipe.txt", 0644);
  }

  // The collected paths ('/' for '\'), directories with a trailing '/'.
  std::vector<std::string> Collect(std::initializer_list<const char*> masks) {
    // The command comes first because SetupMaskList chooses the region of the list by it.
    std::snprintf(frame.command, sizeof frame.command, "A");
    SetupMaskList();
    for (const char* m : masks) AddMask(m);
    CollectFiles();
    std::vector<std::string> out;
    for (uint32_t i = 0; i < collect.entry_count; i++) {
      char path[4096];
      EntryPath(CollectedEntry(i), path, sizeof path);
      std::string s = path;
      std::replace(s.begin(), s.end(), '\\', '/');
      // The slash tells a directory entry such as DIR/ from a file without extension such as DOC.
      if (EntryAttr(CollectedEntry(i)) & ATTR_DIRECTORY) s += '/';
      out.push_back(s);
    }
    // The order is by byte value: '.' comes before capitals and capitals before small letters.
    // Expected lists must be written in that order. Duplicates stay, so a path collected twice is
    // seen.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Paths = std::vector<std::string>;

// One row of the table test: the masks and switches to apply and the paths expected, in the sorted
// order Collect returns.
struct CollectCase {
  const char* title;
  std::initializer_list<const char*> masks;
  const char* switches;  // r, r0, eh, ea, er, ao, ed, ep, shell, x<mask> (blank-separated)
  Paths want;
};

// Takes the text apart at blanks and changes the globals for each word. It only adds to the state
// it finds, so the caller resets that first. Whole words are compared before the leading x is
// looked at, and the rest of such a word is the exclusion mask: x*.TXT excludes *.TXT.
void ApplySwitches(const char* text) {
  std::string s = text;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    std::string sw = s.substr(pos, end - pos);
    // After the last word this lies past the end and stops the loop: in "r ed" the words end at 1
    // and 4, so pos becomes 2 and then 5, with a size of 4.
    pos = end + 1;
    if (sw == "r") options.recurse = 1;
    else if (sw == "r0") options.recurse = 2;
    else if (sw == "eh") setup.include_attr &= ~ATTR_HIDDEN;
    else if (sw == "ea") setup.include_attr &= ~ATTR_ARCHIVE;
    else if (sw == "er") setup.include_attr &= ~ATTR_READONLY;
    else if (sw == "ao") options.archive_attr_only = true;
    else if (sw == "ed") setup.no_empty_dirs = 1;
    else if (sw == "ep") options.exclude_paths = 1;
    else if (sw == "shell") frame.shell_mode = true;
    else if (!sw.empty() && sw[0] == 'x') AddExclusion(sw.c_str() + 1);
  }
}

// What *.* gives without -r: the regular files at the top, without the temporary name, the links
// and the FIFO.
const Paths top_files = {".hidden.txt", "A.TXT", "B.DOC", "DOC", "MiXed.Txt", "README", "README.TXT",
                         "notes.markdown", "ro.txt", "x.marble"};

TEST_F(CollectTest, MasksSwitchesAndTrees) {
  // In the exclusion row xDIR removes the entry DIR/ and x*.TXT removes both E.TXT and F.TXT, yet
  // DIR/INNER/ stays, because an excluded directory is still searched. The two overlap rows with
  // *.TXT and A.TXT differ only in shell mode, where A.TXT comes out twice.
  const CollectCase cases[] = {
      {"star selects names without extension", {"*"}, "", {"DOC", "README"}},
      {"star-dot-star selects every file", {"*.*"}, "", top_files},
      {"long extensions compared whole", {"*.markdown"}, "", {"notes.markdown"}},
      {"mixed case kept as it is", {"mixed.txt"}, "", {"MiXed.Txt"}},
      {"-r collects in every subdirectory",
       {"*.TXT"},
       "r",
       {".hidden.txt", "A.TXT", "DIR/E.TXT", "DIR/INNER/F.TXT", "MiXed.Txt", "README.TXT", "SUB/C.TXT",
        "SUB/DEEP/D.TXT", "ro.txt"}},
      {"-r0 with a plain name: that name only", {"DOC"}, "r0", {"DOC"}},
      {"-r with a plain name: every such name below", {"DOC"}, "r", {"DOC", "SUB/DOC"}},
      {"a directory mask collects its files", {"DIR"}, "", {"DIR/E.TXT"}},
      {"-r and a directory mask: it and all below",
       {"DIR"},
       "r",
       {"DIR/", "DIR/E.TXT", "DIR/INNER/", "DIR/INNER/F.TXT"}},
      {"-r0 and a directory mask: the same", {"DIR"}, "r0", {"DIR/", "DIR/E.TXT", "DIR/INNER/", "DIR/INNER/F.TXT"}},
      {"-ed: no directory entries", {"DIR"}, "r ed", {"DIR/E.TXT", "DIR/INNER/F.TXT"}},
      {"-ep: no directory entries", {"DIR"}, "r ep", {"DIR/E.TXT", "DIR/INNER/F.TXT"}},
      {"empty directories are entries under -r", {"EMPTY"}, "r", {"EMPTY/"}},
      {"a directory part in the mask", {"SUB\\*.TXT"}, "", {"SUB/C.TXT"}},
      {"a directory part with -r", {"SUB/*.TXT"}, "r", {"SUB/C.TXT", "SUB/DEEP/D.TXT"}},
      {"an overlapping plain mask is collected once", {"*.TXT", "A.TXT"}, "",
       {".hidden.txt", "A.TXT", "MiXed.Txt", "README.TXT", "ro.txt"}},
      {"a mask inside an earlier directory mask", {"DIR", "DIR\\E.TXT"}, "", {"DIR/E.TXT"}},
      {"under -r an earlier wildcard covers deeper paths", {"*.TXT", "DIR\\INNER\\F.TXT"}, "r",
       {".hidden.txt", "A.TXT", "DIR/E.TXT", "DIR/INNER/F.TXT", "MiXed.Txt", "README.TXT", "SUB/C.TXT",
        "SUB/DEEP/D.TXT", "ro.txt"}},
      {"-eh drops hidden files", {"*.TXT"}, "eh", {"A.TXT", "MiXed.Txt", "README.TXT", "ro.txt"}},
      {"-er drops read-only files", {"*.TXT"}, "er", {".hidden.txt", "A.TXT", "MiXed.Txt", "README.TXT"}},
      {"-ea drops files with the archive bit (every file here)", {"*.*"}, "ea", {}},
      {"-ao keeps files with the archive bit (every file here)", {"*.TXT"}, "ao",
       {".hidden.txt", "A.TXT", "MiXed.Txt", "README.TXT", "ro.txt"}},
      {"exclusions apply in every directory (an excluded directory, not its contents)", {"*.*"}, "r x*.TXT x*.marble xEMPTY xDIR",
       {"B.DOC", "DIR/INNER/", "DOC", "README", "SUB/", "SUB/DEEP/", "SUB/DOC", "notes.markdown"}},
      {"the temporary file is never collected", {"$ZOK$_AB12CD"}, "", {}},
      {"in the shell a plain name is searched as it is", {"DOC"}, "r shell", {"DOC"}},
      {"in the shell overlapping masks are not merged", {"*.TXT", "A.TXT"}, "shell",
       {".hidden.txt", "A.TXT", "A.TXT", "MiXed.Txt", "README.TXT", "ro.txt"}},
      {"a missing name collects nothing", {"NOSUCH.TXT"}, "r", {}},
      {"names given one by one, in any case, each collected once",
       {"a.txt", "A.TXT", "readme", "SUB\\C.TXT", "sub/c.txt"}, "", {"A.TXT", "README", "SUB/C.TXT"}},
      {"one by one under -r", {"DOC", "doc"}, "r", {"DOC", "SUB/DOC"}},
      {"a directory mask covers its own files named later, in any case", {"dir", "DIR\\e.txt"}, "",
       {"DIR/E.TXT"}},  // stored as spelled on disk, not as typed
      {"a typed directory takes the disk's spelling", {"dir\\inner\\f.txt", "sub/*.txt"}, "",
       {"DIR/INNER/F.TXT", "SUB/C.TXT"}},
      {"without -r a directory mask does not cover deeper names", {"DIR", "DIR\\INNER\\F.TXT"}, "",
       {"DIR/E.TXT", "DIR/INNER/F.TXT"}},
      {"under -r a directory mask covers deeper names", {"DIR", "dir\\inner\\f.txt"}, "r",
       {"DIR/", "DIR/E.TXT", "DIR/INNER/", "DIR/INNER/F.TXT"}},
  };
  MakeTree();
  for (const CollectCase& c : cases) {
    // Each row starts from the defaults; otherwise an -r or a cleared attribute bit of one row
    // would carry over into the next.
    setup = SetupRecord{};
    options = Options{};
    // The frame is not reset as a whole here, so the flag set by the "shell" word is taken back by
    // itself.
    frame.shell_mode = false;
    ClearExclusions();
    ApplySwitches(c.switches);
    EXPECT_EQ(Collect(c.masks), c.want) << c.title;
  }
}

TEST_F(CollectTest, SizesPrefixesAndSharedDirectoryRecords) {
  MakeTree();
  options.recurse = 1;
  Collect({"SUB\\*.TXT"});
  ASSERT_EQ(collect.entry_count, 2u);
  // C.TXT and DEEP\D.TXT, 5 bytes each.
  EXPECT_EQ(collect.total_size, 10u);
  // The prefix is the directory part of the mask, "SUB\" with its 4 characters. It stays 4 for the
  // file found deeper, in SUB\DEEP.
  for (uint32_t i = 0; i < collect.entry_count; i++) EXPECT_EQ(DirRecordPrefix(EntryDir(CollectedEntry(i))), 4);
  Collect({"*.TXT"});
  // The four root files share one directory record.
  std::vector<uint32_t> root_dirs;
  for (uint32_t i = 0; i < collect.entry_count; i++) {
    char dir[256];
    // A path length of 0 marks the top directory; files found in DIR and SUB under -r are passed
    // over.
    if (DirRecordPath(EntryDir(CollectedEntry(i)), dir, sizeof dir) == 0) root_dirs.push_back(EntryDir(CollectedEntry(i)));
  }
  // .hidden.txt, A.TXT, MiXed.Txt, README.TXT and ro.txt.
  ASSERT_EQ(root_dirs.size(), 5u);
  // The record numbers themselves are compared, since equal paths could also come from separate
  // records.
  EXPECT_TRUE(std::all_of(root_dirs.begin(), root_dirs.end(), [&](uint32_t d) { return d == root_dirs[0]; }));
}

TEST_F(CollectTest, ArchiveIsRenamedAsideAndBackUnderItsOwnName) {
  MakeFile("backup.zok", "archive");
  MakeFile("A.TXT");
  // Typed in capitals while the disk has small letters, so the archive must be found without
  // regard to case.
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "BACKUP.ZOK");
  // *.* would match the archive too; it is missing from the result because it does not bear its
  // own name during the search.
  EXPECT_EQ(Collect({"*.*"}), Paths{"A.TXT"});
  EXPECT_EQ(ReadFile("backup.zok"), "archive");
  // Fails if the archive is renamed back to the typed spelling instead of the one it had on disk.
  EXPECT_FALSE(Exists("BACKUP.ZOK"));
  // An empty name means that no archive is waiting to be renamed back.
  EXPECT_EQ(collect.moved_archive[0], 0);
  for (const auto& e : std::filesystem::directory_iterator(".")) EXPECT_FALSE(IsTempName(e.path().filename().c_str()));
}

TEST_F(CollectTest, TooManyFilesExactlyWhereTheLayoutRunsOut) {
  // Entries from 32,768 up; one directory record (the empty path, 2 bytes) at the top;
  // a 200-byte margin: a work size of 32,768 + 10 * 23 + 200 + 2 holds exactly 10 files.
  const uint32_t work = ENTRY_ARRAY_START + 10 * ENTRY_BYTES + COLLECT_MARGIN + 2;
  for (int i = 0; i < 10; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "F%d.TXT", i);
    MakeFile(name);
  }
  // The archive does not match *.TXT and so takes none of the ten places.
  MakeFile("keep.zok", "archive");
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "KEEP.ZOK");
  // Asking for 20 bytes more than wanted leaves a work size of exactly `work`, as the next line
  // confirms.
  SetWorkArea(work + 20);
  ASSERT_EQ(memory.work_size, work);
  EXPECT_EQ(Collect({"*.TXT"}).size(), 10u);
  // The eleventh entry needs 23 bytes more than the area has.
  MakeFile("F10.TXT");
  // The message goes to standard output in stdout mode, while the death test reads standard error,
  // hence the dup2 in the child.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Collect({"*.TXT"});
      },
      ::testing::ExitedWithCode(8), "Too many files and directories");
  EXPECT_EQ(ReadFile("keep.zok"), "archive");  // given back its name on the error
  // SetUp and TearDown leave the memory as it is, so the small area would otherwise stay for the
  // next test.
  DefaultWorkArea();
}

TEST_F(CollectTest, LargeMemoryTakesAHundredThousandEntries) {
  // Memory DOS never had lifts the 640 KB layout's limit (about 6,900 files): with the
  // default work area one add collects 100,000 files and directories and more.
  const int dirs = 250, files_per_dir = 400;  // 100,250 entries with the directories
  char path[96];
  for (int d = 0; d < dirs; d++) {
    std::snprintf(path, sizeof path, "T/Directory_%03d", d);
    MakeDir(path);
    for (int f = 0; f < files_per_dir; f++) {
      std::snprintf(path, sizeof path, "T/Directory_%03d/File name %03d.txt", d, f);
      // The directory already exists, so the file is opened directly, without the parent check
      // MakeFile makes on every call.
      int fd = open(path, O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
  }
  DefaultWorkArea();
  options.recurse = 1;
  std::snprintf(frame.command, sizeof frame.command, "A");
  SetupMaskList();
  // Typed in small letters; the path checked at the end must still begin with the T on disk.
  AddMask("t");
  CollectFiles();
  // 250 * 400 files, 250 directories and T itself: 100,251 entries.
  EXPECT_EQ(collect.entry_count, static_cast<uint32_t>(dirs * files_per_dir + dirs + 1));
  // 23 bytes an entry, 4 + 16 for its 16-character name, each directory's path once.
  uint64_t used = uint64_t{collect.entry_count} * ENTRY_BYTES + (collect.dir_top - collect.dir_bottom);
  // A file takes about 23 + 20 = 43 bytes, and the directory paths shared out over all entries
  // must fit in the rest.
  EXPECT_LT(used / collect.entry_count, 50u);
  char name[64];
  // A directory is read from disk in no fixed order, so finding the highest names in the last
  // entry shows that entries are collected in sorted order.
  EntryPath(CollectedEntry(collect.entry_count - 1), name, sizeof name);
  EXPECT_STREQ(name, "T\\Directory_249\\File name 399.txt");
  // Simulated memory of a DOS machine still gives the described limit.
  SetWorkArea(600000);
  // The work area was released and allocated again, so the list has to be set up and filled anew.
  SetupMaskList();
  AddMask("t");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CollectFiles();
      },
      ::testing::ExitedWithCode(8), "Too many files and directories");
  DefaultWorkArea();
}

// Keeps a Ctrl-Break pending until the archive is aside, then lets it through.
int BreakOnceAside() {
  // While no archive name is stored, the break is raised again and 1 returned, so that the
  // collection goes on and the handler gets another call later.
  if (collect.moved_archive[0] == 0) {
    DosRaiseBreak(1);
    return 1;
  }
  // With the archive aside the program's own handler takes over; it must rename the archive back
  // before it ends with code 255.
  return CtrlBreakHandler();
}

TEST_F(CollectTest, CtrlBreakDuringCollectionGivesTheArchiveBack) {
  MakeFile("keep.zok", "archive");
  MakeFile("A.TXT");
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "KEEP.ZOK");
  // The handler is installed and the break raised in the child only, so the test process keeps its
  // own state.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        DosInstallBreakHandler(BreakOnceAside);
        DosRaiseBreak(1);
        Collect({"*.*"});
      },
      ::testing::ExitedWithCode(255), "Control-Break pressed");
  EXPECT_EQ(ReadFile("keep.zok"), "archive");
  for (const auto& e : std::filesystem::directory_iterator(".")) EXPECT_FALSE(IsTempName(e.path().filename().c_str()));
}

TEST_F(CollectTest, SolidGroupsFromTheOrderFile) {
  // Groups are numbered by the order of the words, and ';' drops just the word it stands on: *.TXT
  // is 0, $Default is 1, ;*.COM takes no number and *.EXE is 2. The mixed line ends and the
  // capital in $Default must make no difference.
  MakeFile("ZOKFILES.LST", ";solid-order\n*.TXT\r\n$Default ;*.COM *.EXE\n");
  MakeFile("A.TXT");
  MakeFile("B.DOC");
  MakeFile("C.EXE");
  MakeFile("D.txt");
  Collect({"*.*"});
  std::map<std::string, int> groups;
  for (uint32_t i = 0; i < collect.entry_count; i++) {
    char name[64];
    EntryName(CollectedEntry(i), name, sizeof name);
    groups[name] = EntryGroup(CollectedEntry(i));
  }
  EXPECT_EQ(groups["A.TXT"], 0);
  EXPECT_EQ(groups["D.txt"], 0);
  // B.DOC matches no pattern and takes the number of $Default, as the order file itself does
  // below.
  EXPECT_EQ(groups["B.DOC"], 1);
  EXPECT_EQ(groups["C.EXE"], 2);
  EXPECT_EQ(groups["ZOKFILES.LST"], 1);
  // Without "$default", unmatched names get 32767; without the file, everything does.
  MakeFile("other.lst", "*.TXT *.EXE");
  ASSERT_TRUE(LoadSolidOrderFrom("other.lst"));
  EXPECT_EQ(SolidGroup("X.DOC"), SOLID_GROUP_NONE);
  // *.TXT is 0 and *.EXE is 1, also when both stand on one line.
  EXPECT_EQ(SolidGroup("X.EXE"), 1);
  // A failed load also drops the list loaded before: X.TXT would be in group 0 by other.lst and
  // now has no group.
  EXPECT_FALSE(LoadSolidOrderFrom("missing.lst"));
  EXPECT_EQ(SolidGroup("X.TXT"), SOLID_GROUP_NONE);
}

TEST_F(CollectTest, LongNamesAndPathsSurviveTheCompactLayout) {
  std::string deep = "a-rather-long-directory-name/";
  std::string path;
  for (int i = 0; i < 10; i++) path += deep;  // a path of 290 bytes: the long record form
  MakeFile(path + "a file with a long name.text", "abc");
  // Twelve characters is the length of a full 8.3 name with its dot.
  MakeFile("exactly12chr", "abc");
  options.recurse = 1;
  // Under -r the ten nested directories are entries as well, so the two files are looked for
  // instead of comparing the whole list.
  Paths got = Collect({"*.*"});
  EXPECT_NE(std::find(got.begin(), got.end(), path + "a file with a long name.text"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "exactly12chr"), got.end());
}

}  // namespace
