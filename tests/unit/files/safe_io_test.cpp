// safe_io_test.cpp - checked file operations, temporary names, the overwrite question.
#include "files/safe_io.h"

#include <fcntl.h>

#include <cstring>
#include <regex>
#include <set>

#include "files/wildcards.h"
#include "files_fixture.h"

namespace {

// Checks the file calls that end the program on failure, the temporary names, and the question
// asked before a file is overwritten. Answers are queued with Type before the call that asks, and
// the text shown is captured from standard output. CreateWithPrompt returns a handle, -2 when the
// existing file is to stay, or -1 when the file cannot be created. It may also change the path
// passed in, after a Rename answer.
class SafeIoTest : public FilesTest {
 protected:
  // Keys typed for the next question, as the terminal would send them.
  static void Type(const std::string& keys) { PushInputBytes(keys.data(), keys.size()); }
};

// Runs a statement whose ErrExit ends the process; its stdout (the messages in stdout
// mode) goes to stderr so that the death test can match it.
#define EXPECT_ENDS_WITH(statement, code, message) \
  EXPECT_EXIT(                                     \
      {                                            \
        dup2(2, 1);                                \
        statement;                                 \
      },                                           \
      ::testing::ExitedWithCode(code), message)

TEST_F(SafeIoTest, ReadAtTheEndReturnsZero) {
  MakeFile("data.bin", "abc");
  int h = SafeOpen("data.bin", DOS_READ | DOS_DENY_WRITE);
  char buf[8];
  EXPECT_EQ(SafeRead(h, buf, sizeof buf), 3);
  EXPECT_EQ(SafeRead(h, buf, sizeof buf), 0);
  EXPECT_EQ(SafeSeek(h, 1, DOS_SEEK_SET), 1);
  // Two bytes are left from offset 1; a short read is a normal result and not an error.
  EXPECT_EQ(SafeRead(h, buf, sizeof buf), 2);
  EXPECT_EQ(SafeClose(h), 0);
}

// A file that cannot be opened ends with code 6 and a failed write with 5; the create, read, seek
// and close errors here share code 2. Handle 1000 stands for one that is not open.
TEST_F(SafeIoTest, FatalErrorsHaveTheirMessagesAndExitCodes) {
  EXPECT_ENDS_WITH(SafeOpen("missing.txt", DOS_READ), 6, "Cannot open missing.txt");
  EXPECT_ENDS_WITH(SafeCreate("bad*.txt", 0), 2, "Cannot create bad\\*.txt");
  // The child process works in the same directory, so a file it had made would show here.
  EXPECT_FALSE(Exists("bad*.txt"));
  EXPECT_ENDS_WITH(SafeCreate("nodir/x.txt", 0), 2, "Cannot create nodir/x.txt");
  EXPECT_ENDS_WITH(SafeRead(1000, nullptr, 1), 2, "Read error");
  EXPECT_ENDS_WITH(SafeSeek(1000, 0, DOS_SEEK_SET), 2, "Seek error");
  EXPECT_ENDS_WITH(SafeClose(1000), 2, "File close error");
  // A disk with 60 bytes free: a 100-byte write is a write error, not a partial result.
  EXPECT_ENDS_WITH(
      {
        setenv("ZOK_FAULT", "write_enospc=60", 1);
        DosLoadFaultSettings();
        int h = SafeCreate("full.bin", 0);
        char data[100] = {};
        SafeWrite(h, data, sizeof data);
      },
      5, "Write error");
}

TEST_F(SafeIoTest, TryOpenReportsAndReturnsMinusOne) {
  testing::internal::CaptureStdout();
  // Unlike SafeOpen, a missing file is reported and the program goes on.
  EXPECT_EQ(TryOpen("missing.zok", DOS_READ), -1);
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" Cannot open missing.zok "), std::string::npos);
}

TEST_F(SafeIoTest, TemporaryNamesAreNewAndCreatedExclusively) {
  const std::regex form(R"(\$ZOK\$_[0-9A-Z]{6})");
  std::set<std::string> names;
  MakeDir("work");
  for (int i = 0; i < 200; i++) {
    char name[64];
    // The directory is given with and without its closing backslash in turn; both must lead to
    // "work\" and the name.
    int h = CreateTempFile(name, i % 2 ? "work" : "work\\");
    // Handles 0 to 4 are the standard ones of DOS, so a file of our own is always above them.
    ASSERT_GT(h, 4);
    DosClose(h);
    std::string s = name;
    ASSERT_EQ(s.rfind("work\\", 0), 0u) << s;
    // Skips the five characters of "work\".
    EXPECT_TRUE(std::regex_match(s.substr(5), form)) << s;
    EXPECT_TRUE(names.insert(s).second) << "name taken twice: " << s;
    EXPECT_TRUE(IsTempName(s.c_str() + 5));
  }
  // Every file stays on disk during the loop, so 200 files mean that no call reused an existing
  // one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("work"), {}), 200);
  char name[64];
  // Without a directory the name stands alone, with no backslash in front.
  MakeTempName(name, "");
  EXPECT_TRUE(std::regex_match(std::string(name), form)) << name;
  EXPECT_FALSE(Exists(name));  // only named, not taken
}

TEST_F(SafeIoTest, CreatePathMakesEachMissingDirectoryOnce) {
  testing::internal::CaptureStdout();
  // Nonzero says that something was made; the second call finds both directories and returns 0.
  EXPECT_NE(CreatePath("SUB\\DIR\\FILE.TXT"), 0);
  EXPECT_EQ(CreatePath("SUB\\DIR\\FILE.TXT"), 0);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::is_directory("SUB/DIR"));
  // The last component is taken as the file name and is not created.
  EXPECT_FALSE(Exists("SUB/DIR/FILE.TXT"));
  // One line for each directory, and nothing from the second call.
  EXPECT_EQ(out, "\n Creating    SUB                                                      Ok"
                 "\n Creating    SUB/DIR                                                  Ok");  // a disk path
}

TEST_F(SafeIoTest, IsRemovableFollowsTheMediaTest) {
  setenv("ZOK_REMOVABLE", "1", 1);
  // The variable decides the answer for the drive, so the test needs no real removable disk.
  EXPECT_EQ(IsRemovable(2), 1);
  setenv("ZOK_REMOVABLE", "0", 1);
  EXPECT_EQ(IsRemovable(2), 0);
  unsetenv("ZOK_REMOVABLE");
}

// The overwrite question, answered through the stdout-mode button row.
struct PromptCase {
  const char* title;
  int mode;           // OverwriteMode
  bool assume_yes;    // -y
  const char* keys;   // typed at the question(s), one chunk per question
  int want;           // 1: a handle (file truncated), -2: untouched
  const char* final_path;
  bool asked;
};

TEST_F(SafeIoTest, OverwriteAnswers) {
  // In the keys '|' separates the chunks: "r|taken.txt\r|n" answers Rename, types the name with
  // Enter, and says No to the new question about taken.txt. In "frx\besh.txt" Backspace removes
  // the x, which leaves fresh.txt. In the last row Esc gives up the new name and the question
  // comes again for out.txt.
  const PromptCase cases[] = {
      {"Yes truncates", OVERWRITE_ASK, false, "y", 1, "out.txt", true},
      {"No leaves it", OVERWRITE_ASK, false, "n", -2, "out.txt", true},
      {"All overwrites", OVERWRITE_ASK, false, "a", 1, "out.txt", true},
      {"-y overwrites without asking", OVERWRITE_ASK, true, "", 1, "out.txt", false},
      {"-o+ overwrites without asking", OVERWRITE_ALL, false, "", 1, "out.txt", false},
      {"-o- never overwrites", OVERWRITE_NEVER, false, "", -2, "out.txt", false},
      {"-o- wins over -y", OVERWRITE_NEVER, true, "", -2, "out.txt", false},
      {"Rename to a new name", OVERWRITE_ASK, false, "r|fresh.txt\r", 1, "fresh.txt", true},
      {"Rename to another existing name asks again", OVERWRITE_ASK, false, "r|taken.txt\r|n", -2, "taken.txt", true},
      {"Rename with Backspace editing", OVERWRITE_ASK, false, "r|frx\besh.txt\r", 1, "fresh.txt", true},
      {"Rename cancelled keeps the name", OVERWRITE_ASK, false, "r|\x1b|y", 1, "out.txt", true},
  };
  for (const PromptCase& c : cases) {
    // Earlier rows may have overwritten these files, and a fresh.txt left behind would make the
    // Rename rows ask once more.
    MakeFile("out.txt", "old");
    MakeFile("taken.txt", "old");
    std::filesystem::remove("fresh.txt");
    // Also forgets an All answer, which would silence the question in the rows after it.
    options = Options{};
    options.assume_yes = c.assume_yes;
    ResetKeyboard();
    std::string keys = c.keys;
    // Pushes each chunk by itself. The step past the last separator ends the loop, and a row
    // without keys pushes nothing.
    for (size_t pos = 0; pos <= keys.size() && !keys.empty();) {
      size_t end = keys.find('|', pos);
      if (end == std::string::npos) end = keys.size();
      Type(keys.substr(pos, end - pos));
      pos = end + 1;
    }
    char path[81] = "out.txt";
    testing::internal::CaptureStdout();
    int h = CreateWithPrompt(path, 0, c.mode);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // A Rename answer is written back into the caller's buffer, so the caller knows which file it
    // got.
    EXPECT_STREQ(path, c.final_path) << c.title;
    EXPECT_EQ(out.find("Overwrite ") != std::string::npos, c.asked) << c.title << ": " << out;
    // A want of 1 stands for any handle above the standard ones; other values are compared as they
    // are.
    if (c.want == 1) {
      ASSERT_GT(h, 4) << c.title;
      DosWrite(h, "new", 3);
      DosClose(h);
      EXPECT_EQ(ReadFile(c.final_path), "new") << c.title;
    } else {
      EXPECT_EQ(h, c.want) << c.title;
      EXPECT_EQ(ReadFile(c.final_path), "old") << c.title;
    }
    // After a Rename the file first asked about must be left alone, whatever happened to the new
    // name.
    if (std::string(c.final_path) != "out.txt") {
      EXPECT_EQ(ReadFile("out.txt"), "old") << c.title;
    }
  }
}

TEST_F(SafeIoTest, QuestionTextAndTheAllAnswerLastingForTheCommand) {
  MakeFile("one.txt", "old");
  MakeFile("two.txt", "old");
  Type("a");
  char path[81] = "one.txt";
  testing::internal::CaptureStdout();
  int h = CreateWithPrompt(path, 0, OVERWRITE_ASK);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Overwrite one.txt ?"), std::string::npos) << out;
  EXPECT_NE(out.find("Yes/No/All/Rename/Quit"), std::string::npos) << out;
  DosClose(h);
  // The answer is kept in the options, where the next call finds it.
  EXPECT_TRUE(options.all_answered);
  // No key is waiting: a second question would read Esc and end the program.
  char second[81] = "two.txt";
  h = CreateWithPrompt(second, 0, OVERWRITE_ASK);
  ASSERT_GT(h, 4);
  DosClose(h);
  // The file was truncated on creation and nothing has been written to it since.
  EXPECT_EQ(ReadFile("two.txt"), "");
}

TEST_F(SafeIoTest, RenameAnswerIsTypedOutsideStandardOutput) {
  MakeFile("out.txt", "old");
  // Two chunks, one for the question and one for the name, as they would come from the terminal.
  Type("r");
  Type("fresh.txt\r");
  char path[81] = "out.txt";
  testing::internal::CaptureStdout();
  int h = CreateWithPrompt(path, 0, OVERWRITE_ASK);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GT(h, 4);
  DosClose(h);
  EXPECT_STREQ(path, "fresh.txt");
  // The prompt itself still goes to standard output, unlike the name typed after it.
  EXPECT_NE(out.find("\nEnter new name: "), std::string::npos) << out;
  EXPECT_EQ(out.find("fresh"), std::string::npos) << out;  // the echo goes to the terminal only
}

TEST_F(SafeIoTest, QuitAndEscEndWithTheBreakCode) {
  MakeFile("out.txt", "old");
  for (const char* key : {"q", "\x1b"}) {
    // The key is pushed inside the child, so nothing is left waiting in the test process for the
    // next round.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          Type(key);
          char path[81] = "out.txt";
          CreateWithPrompt(path, 0, OVERWRITE_ASK);
        },
        ::testing::ExitedWithCode(255), "Overwrite out.txt");
    // Leaving at the question must come before the file is truncated.
    EXPECT_EQ(ReadFile("out.txt"), "old");
  }
}

TEST_F(SafeIoTest, NamesWithPercentSignsAreShownAsTheyAre) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // The name has to reach the screen as data: used as a format, %s or %d would be replaced and %%
  // would shrink to one sign.
  const Case cases[] = {
      {"100%s.txt", "Overwrite 100%s.txt ?"},
      {"50%%_off%d.txt", "Overwrite 50%%_off%d.txt ?"},
      {"two\nlines.txt", "Overwrite two_lines.txt ?"},  // a control character cannot break the box
  };
  for (const Case& c : cases) {
    MakeFile(c.name, "old");
    ResetKeyboard();
    Type("n");
    char path[81] = {};
    std::strcpy(path, c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateWithPrompt(path, 0, OVERWRITE_ASK), -2) << c.name;
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    // Only the text shown is altered; the file on disk keeps its name, line break included.
    EXPECT_EQ(ReadFile(c.name), "old");
  }
}

TEST_F(SafeIoTest, MissingDirectoriesAreMadeFirst) {
  char path[81] = "SUB\\DIR\\FILE.TXT";
  testing::internal::CaptureStdout();
  int h = CreateWithPrompt(path, 0, OVERWRITE_ASK);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GT(h, 4);
  DosClose(h);
  EXPECT_TRUE(Exists("SUB/DIR/FILE.TXT"));
  EXPECT_NE(out.find(" Creating    SUB "), std::string::npos);
  EXPECT_NE(out.find(" Creating    SUB/DIR "), std::string::npos);
  // A path through a file cannot be created: -1, nothing asked.
  MakeFile("plain", "x");
  char bad[81] = "plain\\x.txt";
  EXPECT_EQ(CreateWithPrompt(bad, 0, OVERWRITE_ASK), -1);
}

TEST_F(SafeIoTest, SymlinkAtTheTargetIsNeverWrittenThrough) {
  MakeFile("victim.txt", "precious");
  ASSERT_EQ(symlink("victim.txt", "out.txt"), 0);
  // With -y no question is asked, so the refusal comes from the link and not from an answer.
  options.assume_yes = true;
  char path[81] = "out.txt";
  // The result is -1, a failed creation, and not the -2 of a file the user chose to keep.
  EXPECT_EQ(CreateWithPrompt(path, 0, OVERWRITE_ASK), -1);
  EXPECT_EQ(ReadFile("victim.txt"), "precious");
}

}  // namespace
