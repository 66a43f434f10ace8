// file_services_test.cpp - the DOS file services on this host: case-insensitive lookup,
// handles, create-new, rename without replacing, sharing locks, special files, fault
// injection, attributes, times and the directory search.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"
#include "tests/support/scratch_dir.h"

namespace {

// Gives each test a scratch directory of its own. The tests use relative names and expect the same
// entries under dir_, so they rely on the scratch directory being the current one.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("platform");
    dir_ = scratch_.path().string();
  }
  void TearDown() override {
    // Fault settings are taken from the environment when DosLoadFaultSettings runs, so removing
    // the variable is not enough; the reload makes the removal count. TearDown also runs after a
    // failed ASSERT, so no fault reaches the next test.
    unsetenv("ZOK_FAULT");
    DosLoadFaultSettings();
    scratch_.Remove();
  }
  // Goes through the C library instead of the DOS services, so the name is created exactly as
  // spelled. A failed ASSERT here leaves only this helper, not the calling test.
  void Write(const char* name, const std::string& data) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  zoktest::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(PlatformTest, ExistingNamesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(0, mkdir("Sub", 0755));
  ASSERT_EQ(0, mkdir("Sub/Deeper", 0755));
  Write("Sub/Deeper/File.Txt", "x");
  EXPECT_EQ("Sub/Deeper/File.Txt", HostPath("SUB\\DEEPER\\FILE.TXT"));
  // The drive prefix is dropped, and both kinds of slash separate the parts and come out as the
  // host's.
  EXPECT_EQ("Sub/Deeper/File.Txt", HostPath("c:sub/deeper\\file.txt"));
  EXPECT_EQ("Sub/Deeper/NEW.TXT", HostPath("sub\\deeper\\NEW.TXT")) << "a new name keeps its spelling";
  EXPECT_EQ("Sub/NoSuch/File.Txt", HostPath("SUB\\NoSuch\\File.Txt"));
  // Names that differ only in case can stand side by side on this host. "Exact" matches none of
  // the three letter for letter, so the order decides: capital E sorts before small e, which puts
  // EXACT before eXact and exact.
  Write("exact", "");
  Write("EXACT", "");
  EXPECT_EQ("EXACT", HostPath("EXACT")) << "an exact match comes first";
  Write("eXact", "");
  EXPECT_EQ("EXACT", HostPath("Exact")) << "of several others, always the first in name order";
  EXPECT_EQ(dir_ + "/Sub", HostPath((dir_ + "\\SUB").c_str()));
  // Spelled exactly or not, with ".." and doubled separators kept as given.
  EXPECT_EQ("Sub/Deeper/..//Deeper/File.Txt", HostPath("Sub\\Deeper\\..\\\\Deeper\\File.Txt"));
  EXPECT_EQ("Sub/Deeper/..//Deeper/File.Txt", HostPath("sub\\deeper\\..\\\\DEEPER\\file.txt"));
  EXPECT_EQ("Sub/Deeper/", HostPath("Sub\\Deeper\\"));

  int h = DosOpen("sub\\deeper\\FILE.TXT", DOS_READ);
  ASSERT_GT(h, 4) << "handles 0 to 4 are the standard devices";
  char c;
  EXPECT_EQ(1, DosRead(h, &c, 1));
  EXPECT_EQ(0, DosRead(h, &c, 1)) << "0 at the end of the file";
  EXPECT_EQ(0, DosClose(h));
  // The call reports success but must leave the descriptor open. F_GETFD gives a negative answer
  // for a closed descriptor, so the comparison below has to come out false.
  EXPECT_EQ(0, DosClose(1)) << "the standard devices are never closed";
  EXPECT_EQ(0, fcntl(1, F_GETFD) < 0);
}

// "NAME." has no extension, as on DOS: without an entry of that very name it means NAME
// (found in any case, or created so), while an entry really called "NAME." is itself.
TEST_F(PlatformTest, TrailingDotMeansNoExtension) {
  ASSERT_EQ(0, mkdir("Dir", 0755));
  Write("Dir/Readme", "r");
  Write("Dir/dotted.", "with dot");
  Write("Dir/dotted", "without");
  // One final dot is dropped from each part of the path, not just from the last. Parts that end in
  // two dots keep them, as "a.." and ".." show, and a leading dot as in .profile is no trailing
  // one.
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"dir.\\readme.", "Dir/Readme"},   {"DIR.\\DOTTED.", "Dir/dotted."}, {"dir\\dotted", "Dir/dotted"},
      {"dir\\new.", "Dir/new"},          {"new.\\sub.\\x.", "new/sub/x"}, {"dir\\a..", "Dir/a.."},
      {"dir.\\..\\dir.\\", "Dir/../Dir/"}, {".", "."},                   {".profile.", ".profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.host, HostPath(c.dos)) << c.dos;

  // Every service takes the same name: create, open, attributes, size, search, rename.
  int h = DosCreate("dir.\\made.", 0);
  ASSERT_GT(h, 4);
  EXPECT_EQ(3, DosWrite(h, "abc", 3));
  DosClose(h);
  struct stat st;
  // stat asks the host directly, without the name lookup, so it proves which spelling was really
  // created.
  EXPECT_EQ(0, stat("Dir/made", &st));
  EXPECT_NE(0, stat("Dir/made.", &st));
  h = DosOpen("DIR\\MADE.", DOS_READ);
  EXPECT_GT(h, 4);
  DosClose(h);
  EXPECT_EQ(3, DosFileSize("dir\\made."));
  EXPECT_EQ(ATTR_ARCHIVE, DosGetAttr("dir\\made."));
  EXPECT_EQ(ATTR_DIRECTORY, DosGetAttr("dir.") & ATTR_DIRECTORY);
  DosFindData find;
  ASSERT_EQ(0, DosFindFirst("dir.\\made.", 0, &find));
  EXPECT_STREQ("made", find.name);
  DosFindClose(&find);
  EXPECT_EQ(0, DosMkdir("Made2."));
  EXPECT_EQ(0, stat("Made2", &st));
  EXPECT_EQ(0, DosRename("dir\\readme.", "dir\\README.")) << "a new spelling of the same file";
  EXPECT_EQ(0, stat("Dir/README", &st));
  EXPECT_EQ(-1, DosRename("dir\\made", "dir\\dotted.")) << "the existing entry dotted. is not replaced";
  // With dotted. and dotted both present, the exact entry must win. Dropping the dot too early
  // would delete the wrong file.
  EXPECT_EQ(0, DosDelete("dir\\dotted."));
  EXPECT_EQ(0, stat("Dir/dotted", &st)) << "the entry of that very name went, not its twin";
}

TEST_F(PlatformTest, CreateNewRenameAndReplace) {
  int h = DosCreateNew("one.dat", 0);
  ASSERT_GT(h, 4);
  EXPECT_EQ(5, DosWrite(h, "hello", 5));
  // The cut is made at the current position: five bytes are written, the position goes back to 2,
  // and the empty write leaves a file of 2 bytes, which the seek to the end confirms.
  EXPECT_EQ(2, DosSeek(h, 2, DOS_SEEK_SET));
  EXPECT_EQ(0, DosWrite(h, "", 0)) << "a write of 0 bytes truncates";
  EXPECT_EQ(2, DosSeek(h, 0, DOS_SEEK_END));
  DosClose(h);
  EXPECT_EQ(-1, DosCreateNew("ONE.DAT", 0));
  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_error);

  Write("two.dat", "2");
  EXPECT_EQ(-1, DosRename("one.dat", "TWO.DAT")) << "rename never replaces";
  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_error);
  // The lookup of One.Dat finds one.dat, the very file being renamed. It must not count as an
  // existing target, or a change of case would fail like the rename to TWO.DAT above.
  EXPECT_EQ(0, DosRename("one.dat", "One.Dat")) << "a change of case renames the same file";
  struct stat st;
  EXPECT_EQ(0, lstat("One.Dat", &st));
  // Unlike DosRename, this takes the place of an existing target. two.dat held 1 byte and now has
  // the 2 bytes of the truncated file, and the source name is gone.
  EXPECT_EQ(0, DosReplace("One.Dat", "two.dat"));
  EXPECT_EQ(2, DosFileSize("TWO.DAT"));
  EXPECT_EQ(-1, DosFileSize("one.dat"));
  EXPECT_EQ(0, DosCommitDir("two.dat"));

  EXPECT_EQ(0, DosDelete("TWO.dat"));
  EXPECT_EQ(-1, DosDelete("two.dat"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_error);
}

TEST_F(PlatformTest, SpecialFilesAreNeverFileData) {
  Write("target", "secret");
  ASSERT_EQ(0, symlink("target", "link"));
  // A plain open of a FIFO for reading waits until a writer appears, so a DosOpen that did not
  // turn it away would hang the test here.
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  ASSERT_EQ(0, mkdir("dir", 0755));
  for (const char* name : {"link", "fifo", "dir"}) {
    EXPECT_EQ(-1, DosOpen(name, DOS_READ)) << name;
    EXPECT_EQ(-1, DosCreate(name, 0)) << name;
  }
  // The zeros behind the six bytes read end the string for the comparison below.
  char buf[16] = {};
  FILE* f = std::fopen("target", "rb");
  ASSERT_EQ(6u, std::fread(buf, 1, sizeof buf, f));
  std::fclose(f);
  EXPECT_STREQ("secret", buf) << "creating over a symlink does not follow it";
}

TEST_F(PlatformTest, WriteToAClosedPipeIsABrokenPipeNotADiskError) {
  signal(SIGPIPE, SIG_IGN);  // as the break handler's installation does
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // With the read end closed, the next write fails with EPIPE. SIGPIPE has to be ignored by then,
  // since its default action would end the test program.
  close(fds[0]);
  dos_error = 0;
  EXPECT_EQ(-1, DosWrite(fds[1], "data", 4));
  EXPECT_EQ(DOSERR_BROKEN_PIPE, dos_error);
  close(fds[1]);
}

TEST_F(PlatformTest, ExclusiveSharingLocksOutASecondWriter) {
  Write("arch.zok", "data");
  int h = DosOpen("arch.zok", DOS_READ | DOS_DENY_ALL);
  ASSERT_GT(h, 4);
  // The second opener is a separate process, so the lock has to hold between processes. Its exit
  // status carries two bits: 1 for the refused deny-all open, 2 for the reader that got through,
  // hence 3 below.
  pid_t pid = fork();
  if (pid == 0) {
    int mine = DosOpen("arch.zok", DOS_READ | DOS_DENY_ALL);
    int reader = DosOpen("arch.zok", DOS_READ | DOS_DENY_WRITE);
    // dos_error is looked at after both opens, so the result 3 also needs the successful second
    // open to leave the code alone. _exit skips the exit handlers and buffers inherited from the
    // test program.
    _exit((mine < 0 && dos_error == DOSERR_SHARING ? 1 : 0) | (reader > 4 ? 2 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(3, WEXITSTATUS(status)) << "the second deny-all open fails, a reader goes on";
  // The child inherited this handle too, but waitpid has already seen it end, so this close gives
  // up the last copy.
  DosClose(h);
  h = DosOpen("arch.zok", DOS_READ | DOS_DENY_ALL);
  EXPECT_GT(h, 4) << "the lock went with the handle";
  DosClose(h);
}

TEST_F(PlatformTest, FaultInjection) {
  // The limit counts bytes written to files whose name contains "full": 8 fit, then 2 of the next
  // 6 reach the limit of 10, and after that a write fails outright with -1.
  setenv("ZOK_FAULT", "write_enospc=10,match=full", 1);
  DosLoadFaultSettings();
  int full = DosCreate("disk-full.tmp", 0);
  int other = DosCreate("other.tmp", 0);
  EXPECT_EQ(8, DosWrite(full, "12345678", 8));
  EXPECT_EQ(2, DosWrite(full, "abcdef", 6)) << "a short write at the limit";
  EXPECT_EQ(DOSERR_DISK_FULL, dos_error);
  EXPECT_EQ(-1, DosWrite(full, "x", 1));
  EXPECT_EQ(100, DosWrite(other, std::string(100, 'o').data(), 100)) << "only matching files fail";
  DosClose(full);
  DosClose(other);

  Write("medium.dat", std::string(100, 'm'));
  setenv("ZOK_FAULT", "read_eio=50", 1);
  DosLoadFaultSettings();
  // Static, because a lambda without captures is passed as the handler and can reach only
  // variables of static lifetime. The answers used are 0 for Ignore, 1 for Retry and 3 for Fail.
  static int calls = 0;
  static int answer = 3;
  DosInstallCriticalHandler([](int error, int device) {
    calls++;
    EXPECT_EQ(0x0B, error) << "read fault";
    EXPECT_EQ(2, device) << "drive C:";
    return answer;
  });
  char buf[100];
  // On a fixed disk a medium error is the call's own failure: nobody is asked.
  setenv("ZOK_REMOVABLE", "0", 1);
  int h = DosOpen("medium.dat", DOS_READ);
  EXPECT_EQ(-1, DosRead(h, buf, 100));
  EXPECT_EQ(0, calls);
  DosClose(h);
  setenv("ZOK_REMOVABLE", "1", 1);
  DosLoadFaultSettings();
  h = DosOpen("medium.dat", DOS_READ);
  EXPECT_EQ(-1, DosRead(h, buf, 100)) << "Fail";
  EXPECT_EQ(1, calls);
  answer = 0;
  // The failed read above left the position at byte 50, where the error sits. Ignoring 40 bytes
  // moves it to 90, so 10 of the file's 100 bytes remain for the next read.
  EXPECT_EQ(40, DosRead(h, buf, 40)) << "Ignore: the call succeeds";
  EXPECT_EQ(std::string(40, '\0'), std::string(buf, 40));
  EXPECT_EQ(10, DosRead(h, buf, 100)) << "Ignore gives zeros up to the end of the file, not beyond";
  DosClose(h);

  // Ignore zeros only the rest of the failing 4 KB page and reads on, however large the read.
  std::string data;
  // The letters repeat every 26 bytes, which does not divide 4096, so data taken from a
  // neighbouring page would not compare equal.
  for (int i = 0; i < 10000; i++) data += static_cast<char>('a' + i % 26);
  Write("pages.dat", data);
  setenv("ZOK_FAULT", "read_eio=5000,times=1", 1);
  DosLoadFaultSettings();
  h = DosOpen("pages.dat", DOS_READ);
  std::vector<char> big(20000);
  // answer is still 0, Ignore. Byte 5000 lies in the page from 4096 to 8191, so 3,192 bytes become
  // zeros, and the last 1,808 bytes, from 8192 on, are real data again.
  EXPECT_EQ(10000, DosRead(h, big.data(), big.size()));
  EXPECT_EQ(data.substr(0, 5000), std::string(big.data(), 5000));
  EXPECT_EQ(std::string(8192 - 5000, '\0'), std::string(big.data() + 5000, 8192 - 5000));
  EXPECT_EQ(data.substr(8192), std::string(big.data() + 8192, 10000 - 8192));
  DosClose(h);

  setenv("ZOK_FAULT", "read_eio=50,times=2", 1);
  // Loading again starts a new count of failures. With times=2 and Retry as the answer, the
  // handler is asked twice and the third attempt delivers all 100 bytes.
  DosLoadFaultSettings();
  answer = 1;
  calls = 0;
  h = DosOpen("medium.dat", DOS_READ);
  EXPECT_EQ(100, DosRead(h, buf, 100)) << "Retry until the error clears";
  EXPECT_EQ(2, calls);
  DosClose(h);
  // The handler is shared by the whole process, so it is taken out before other tests can run into
  // it.
  DosInstallCriticalHandler(nullptr);
  unsetenv("ZOK_REMOVABLE");
}

// read_eio_at: the error sits at a byte of each matched file. A worker's positioned read
// meets it without using up the failures, which the main thread's reads count, file by file.
TEST_F(PlatformTest, FaultAtAPlaceInEachFile) {
  Write("bad1.dat", std::string(10000, 'a'));
  Write("bad2.dat", std::string(10000, 'b'));
  setenv("ZOK_FAULT", "read_eio_at=5000,match=bad,times=1", 1);
  DosLoadFaultSettings();
  setenv("ZOK_REMOVABLE", "1", 1);
  static int calls = 0;
  DosInstallCriticalHandler([](int, int) {
    calls++;
    return 1;  // retry
  });
  std::vector<char> buf(10000);
  int one = DosOpen("bad1.dat", DOS_READ), two = DosOpen("bad2.dat", DOS_READ);
  // Covers bytes 1000 to 4999 and stops just before the bad one. The next read, 3000 to 6999,
  // includes it and fails.
  EXPECT_EQ(4000, DosReadAt(one, buf.data(), 4000, 1000)) << "before the place";
  EXPECT_EQ(-1, DosReadAt(one, buf.data(), 4000, 3000));
  // Bytes 6000 to 6099 do not include byte 5000, but a read behind the place fails as well until
  // the main thread's failure is used up.
  EXPECT_EQ(-1, DosReadAt(one, buf.data(), 100, 6000)) << "still there: a worker counts no failure";
  EXPECT_EQ(0, DosReadAt(one, buf.data(), 100, 10000)) << "never at the end of the file";
  EXPECT_EQ(10000, DosRead(one, buf.data(), 10000));
  // The count is 1 after two failed positioned reads and one DosRead, so DosReadAt returns its
  // error without asking the handler.
  EXPECT_EQ(1, calls) << "one failure, then Retry reads";
  EXPECT_EQ(100, DosReadAt(one, buf.data(), 100, 6000)) << "cleared for this file";
  EXPECT_EQ(-1, DosReadAt(two, buf.data(), 100, 6000)) << "not for the other";
  EXPECT_EQ(10000, DosRead(two, buf.data(), 10000));
  EXPECT_EQ(2, calls);
  DosClose(one);
  DosClose(two);
  DosInstallCriticalHandler(nullptr);
  unsetenv("ZOK_REMOVABLE");
  unsetenv("ZOK_FAULT");
  DosLoadFaultSettings();
}

TEST_F(PlatformTest, AttributesFromTheHost) {
  Write("plain.txt", "");
  Write(".hidden", "");
  ASSERT_EQ(0, mkdir("folder", 0755));
  EXPECT_EQ(ATTR_ARCHIVE, DosGetAttr("PLAIN.TXT"));
  EXPECT_EQ(ATTR_ARCHIVE | ATTR_HIDDEN, DosGetAttr(".hidden"));
  EXPECT_EQ(ATTR_DIRECTORY, DosGetAttr("Folder"));
  // Only the read-only bit is passed in, yet the archive bit is still reported, and it remains
  // after setting 0 further down. For a plain file it does not depend on what was set.
  EXPECT_EQ(0, DosSetAttr("plain.txt", ATTR_READONLY));
  EXPECT_EQ(ATTR_ARCHIVE | ATTR_READONLY, DosGetAttr("plain.txt"));
  // As on DOS, for every user (root included): no writing, no deleting, reading is fine.
  for (int mode : {static_cast<int>(DOS_WRITE), DOS_READWRITE | DOS_DENY_ALL}) {
    // Cleared in each round, so the code checked below comes from this open and not from the one
    // before.
    dos_error = 0;
    EXPECT_EQ(-1, DosOpen("plain.txt", mode)) << mode;
    EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_error);
  }
  int reader = DosOpen("PLAIN.TXT", DOS_READ | DOS_DENY_ALL);
  EXPECT_GT(reader, 4);
  DosClose(reader);
  EXPECT_EQ(-1, DosDelete("Plain.txt"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_error);
  EXPECT_EQ(ATTR_ARCHIVE | ATTR_READONLY, DosGetAttr("plain.txt")) << "still there";
  EXPECT_EQ(0, DosSetAttr("plain.txt", 0));
  int writer = DosOpen("plain.txt", DOS_READWRITE);
  EXPECT_GT(writer, 4);
  DosClose(writer);
  EXPECT_EQ(0, DosSetAttr("plain.txt", ATTR_READONLY));
  EXPECT_EQ(0, DosSetAttr("plain.txt", 0));
  EXPECT_EQ(ATTR_ARCHIVE, DosGetAttr("plain.txt"));
  EXPECT_EQ(-1, DosGetAttr("missing"));
}

TEST_F(PlatformTest, DosTimesAreLocalClampedAndTwoSecondSteps) {
  setenv("TZ", "UTC", 1);
  tzset();
  // A DOS time packs the year since 1980 from bit 25, the month from 21, the day from 16, the hour
  // from 11, the minute from 5 and half the seconds below. Month 1 and day 1 alone therefore mean
  // 1980-01-01, and 127 means 2107.
  const uint32_t first = (1u << 21) | (1u << 16);
  const uint32_t last = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  EXPECT_EQ(first, DosTimeFromUnix(0)) << "1970 becomes 1980-01-01";
  EXPECT_EQ(first, DosTimeFromUnix(-5000000000LL));
  EXPECT_EQ(last, DosTimeFromUnix(4354819200LL)) << "2108 becomes the last DOS second";
  // 1994-06-15 13:45:21 UTC: seconds are kept in 2-second steps.
  uint32_t t = DosTimeFromUnix(771687921);
  // 21 seconds are stored as 21 / 2 = 10, which reads back as 20, so the way back to Unix time
  // gives one second less.
  EXPECT_EQ((14u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 10u, t);
  EXPECT_EQ(771687920, UnixFromDosTime(t));

  Write("stamp", "");
  EXPECT_EQ(0, DosSetPathTime("STAMP", t));
  EXPECT_EQ(t, DosPathTime("stamp"));
  // The time set through the path must show through the handle too, and a time set on the handle
  // must read back from it while the file is still open.
  int h = DosOpen("stamp", DOS_READWRITE);
  EXPECT_EQ(t, DosFileTime(h));
  EXPECT_EQ(0, DosSetFileTime(h, first));
  EXPECT_EQ(first, DosFileTime(h));
  DosClose(h);
  unsetenv("TZ");
  tzset();
}

TEST_F(PlatformTest, DirectorySearchFollowsTheAttributeRules) {
  Write("b.txt", "12");
  Write("A.TXT", "1");
  Write("readme", "");
  Write("x.tar.gz", "");
  Write(".hidden.txt", "");
  ASSERT_EQ(0, mkdir("sub.txt", 0755));
  ASSERT_EQ(0, symlink("b.txt", "link.txt"));
  ASSERT_EQ(0, mkfifo("pipe.txt", 0644));
  // Collects names in the order the search delivers them and runs until it reports no more. The
  // lists below thus also check the sorting: b.txt is created first but comes after A.TXT.
  auto find = [](const char* pattern, int attr) {
    std::vector<std::string> names;
    DosFindData f;
    for (int rc = DosFindFirst(pattern, attr, &f); rc == 0; rc = DosFindNext(&f)) names.push_back(f.name);
    return names;
  };
  using V = std::vector<std::string>;
  // The symlink and the FIFO match the pattern but appear in none of the results, while hidden
  // files and directories join the plain ones when their attribute is asked for. The extra
  // parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ((V{"A.TXT", "b.txt"}), find("*.txt", 0));
  EXPECT_EQ((V{".hidden.txt", "A.TXT", "b.txt"}), find("*.TXT", ATTR_HIDDEN));
  EXPECT_EQ((V{"A.TXT", "b.txt", "sub.txt"}), find("*.txt", ATTR_DIRECTORY));
  EXPECT_EQ((V{"readme"}), find("*", 0)) << "* is names without extension";
  EXPECT_EQ((V{"A.TXT", "b.txt", "readme", "x.tar.gz"}), find("*.*", 0));
  EXPECT_EQ((V{"x.tar.gz"}), find("*.gz", 0)) << "the extension follows the last dot";
  EXPECT_EQ((V{"A.TXT", "b.txt"}), find("?.TXT", 0));
  // The two question marks find nothing left after the b and match its end, so a one-letter name
  // passes.
  EXPECT_EQ((V{"b.txt"}), find("B??.T*", 0)) << "? also matches the end of the name";
  EXPECT_EQ((V{}), find("*.*", ATTR_VOLUME));
  EXPECT_EQ((V{"A.TXT"}), find((dir_ + "\\a.txt").c_str(), 0));
  DosFindData f;
  ASSERT_EQ(0, DosFindFirst("B.TXT", 0, &f));
  EXPECT_EQ(2, f.size);
  EXPECT_EQ(ATTR_ARCHIVE, f.attr);
  DosFindClose(&f);
  // A missing directory is told apart from a missing file by its own error code.
  EXPECT_EQ(-1, DosFindFirst("nodir\\*.*", 0, &f));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_error);
}

TEST_F(PlatformTest, DirectoriesDriveAndSpace) {
  EXPECT_EQ(0, DosMkdir("NewDir"));
  EXPECT_EQ(-1, DosMkdir("newdir"));
  EXPECT_EQ(0, DosChdir("NEWDIR"));
  std::string cur = DosGetCurDir(0);
  EXPECT_EQ(std::string::npos, cur.find('/'));
  EXPECT_NE(0u, cur.size());
  // NewDir has 6 letters, so the separator before it stands 7 places from the end.
  EXPECT_EQ('\\', cur[cur.size() - 7]);
  EXPECT_EQ("NewDir", cur.substr(cur.size() - 6));
  EXPECT_TRUE(DosCurDirExists());
  // DosGetCurDir gives the path without its leading backslash, so it is put back here and in
  // parent below. A relative name would not do once the current directory is gone.
  EXPECT_EQ(0, DosRmdir(("\\" + cur).c_str()));  // removed while it is the current one
  EXPECT_FALSE(DosCurDirExists());
  std::string parent(1, '\\');
  parent.append(cur, 0, cur.size() - 7);
  EXPECT_EQ(0, DosChdir(parent.c_str()));
  EXPECT_TRUE(DosCurDirExists());
  EXPECT_EQ(2, DosGetDrive());
  EXPECT_GT(DosFreeSpace("."), 0);
  // Only the upper bound is checked, so a negative answer for the missing directory passes as
  // well.
  EXPECT_LE(DosFreeSpace("no\\such\\dir"), 0xFFFFFFFFll);
  setenv("ZOK_REMOVABLE", "1", 1);
  // ZOK_REMOVABLE is looked up again at each of these calls, as the two answers differ without a
  // reload in between.
  EXPECT_EQ(1, DosIsRemovable(0));
  setenv("ZOK_REMOVABLE", "0", 1);
  EXPECT_EQ(0, DosIsRemovablePath("."));
  unsetenv("ZOK_REMOVABLE");
  EXPECT_EQ(5 * 256, DosVersion());
}

TEST(CommandInterpreter, ExitStatusAndFallback) {
  setenv("SHELL", "/bin/sh", 1);
  EXPECT_EQ(0, DosRunShell("true"));
  // 127 is also what a shell returns for a command it cannot find, so it must come back as an
  // ordinary exit status.
  EXPECT_EQ(127, DosRunShell("exit 127")) << "an interpreter that ran is not a failure to start";
  setenv("SHELL", "/no/such/shell", 1);
  EXPECT_EQ(3, DosRunShell("exit 3")) << "the standard interpreter stands in";
  unsetenv("SHELL");
}

TEST(Locale, DateOrderFromTheLocalesFormat) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(0, DosDateOrder()) << "%m/%d/%y";
  unsetenv("LC_ALL");
  // Formats of other locales (this host may have none of them installed).
  const struct {
    const char* fmt;
    int order;
  } cases[] = {{"%m/%d/%Y", 0}, {"%D", 0}, {"%d.%m.%Y", 1}, {"%e/%m/%y", 1},     {"%Y-%m-%d", 2},
               {"%F", 2},       {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", 2}, {"%Od.%Om.%EY", 1},
               {"%-d. %B %Y", 1}, {"%b %d %Y", 0}, {"", 1}, {"%", 1}, {"%O", 1}};
  for (const auto& c : cases) EXPECT_EQ(c.order, DateOrderOfFormat(c.fmt)) << c.fmt;
}

}  // namespace
