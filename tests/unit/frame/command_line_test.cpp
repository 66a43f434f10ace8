// command_line_test.cpp - command lines and switches into option state, list files, -v sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/screen_state.h"
#include "files/exclusions.h"
#include "files/mask_list.h"
#include "frame/command_line.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs ParseCommandLine in a scratch directory with no ZOK.CFG and no ZOK variable.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("cmdline");
    dir_ = scratch_.path().string();
    setenv("ZOK_PROGRAM_DIR", dir_.c_str(), 1);
    unsetenv("ZOK");
    // The work area is global, so the first test allocates it and the later ones use it again.
    if (memory.work_area == nullptr) AllocateMemory();
  }
  void TearDown() override {
    ASSERT_TRUE(scratch_.Remove());
    // The variable belongs to the whole process; left set, its switches would be parsed in later
    // tests too.
    unsetenv("ZOK");
  }
  void Touch(const char* name, const std::string& data = "") {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  // Parses "zok <args>" from fresh state; returns the masks added.
  std::vector<std::string> Parse(std::vector<std::string> args) {
    // Parsing only changes what its switches name, so the globals are made new first and a case
    // sees nothing of the one before.
    frame = FrameState();
    // Set by hand so that the result does not depend on where the test program's own output goes.
    frame.stdout_redirected = false;
    setup = SetupRecord();
    options = Options();
    screen.color_on = true;
    ClearMasks();
    args.insert(args.begin(), "zok");
    // argv points into this member, so the texts stay valid after Parse returns. They must be
    // writable, because ParseCommandLine may change an argument, as it does to wipe a password.
    storage_ = args;
    std::vector<char*> argv;
    for (auto& a : storage_) argv.push_back(a.data());
    // As with the argv of main, a null pointer ends the list and is not counted in argc.
    argv.push_back(nullptr);
    ParseCommandLine(static_cast<int>(storage_.size()), argv.data());
    std::vector<std::string> masks;
    // NextMask hands out one mask at a time in current_mask, so the list is started from the front
    // and each mask is copied out.
    RewindMasks();
    while (NextMask()) masks.push_back(mask_list.current_mask);
    return masks;
  }
  zoktest::ScratchDir scratch_;
  std::string dir_;
  std::vector<std::string> storage_;
};

// holds is called after Parse, so it reads the globals as parsing left them. That lets one row
// check several of them, even in different records.
struct SwitchCase {
  std::vector<std::string> args;
  std::function<bool()> holds;
  const char* what;
};

TEST_F(CommandLineTest, SwitchesSetTheirOptions) {
  // Many switches begin with the same letters, and the rows set them against each other: -sfx must
  // not turn on solid mode, -std must leave an earlier -s alone, and -bx must not act as -b. In
  // the -ed row, 0x27 is the DOS archive, system, hidden and read-only bits together, the same
  // four that -eahrs clears to 0.
  const SwitchCase cases[] = {
      {{"a", "-s", "ar"}, [] { return options.solid_mode == 1; }, "-s solid"},
      {{"a", "-s5", "ar"}, [] { return options.solid_mode == 2 && options.solid_group == 5; }, "-s5 groups of 5"},
      {{"a", "-se", "ar"}, [] { return options.solid_mode == 3; }, "-se by extension"},
      {{"a", "-s", "-s-", "ar"}, [] { return options.solid_mode == 0; }, "later switch wins"},
      {{"a", "-s", "-std", "ar"}, [] { return options.solid_mode == 1 && frame.stdout_mode; }, "-std keeps solid"},
      {{"a", "-sfx", "ar"}, [] { return options.make_sfx && options.solid_mode == 0; }, "-sfx is not -s"},
      {{"a", "-m5", "ar"}, [] { return setup.level == 5; }, "-m5"},
      {{"a", "-mm", "ar"}, [] { return setup.multimedia == 1; }, "-mm"},
      {{"a", "-MMF", "ar"}, [] { return setup.multimedia == 2; }, "-mmf any case"},
      {{"a", "-mmf", "-mm-", "ar"}, [] { return setup.multimedia == 0; }, "-mm-"},
      {{"a", "-ep", "ar"}, [] { return options.exclude_paths == 1; }, "-ep"},
      {{"a", "-ep1", "ar"}, [] { return options.exclude_paths == 2; }, "-ep1"},
      {{"a", "-eahrs", "ar"}, [] { return setup.include_attr == 0; }, "-e letters clear attributes"},
      {{"a", "-ed", "ar"}, [] { return setup.no_empty_dirs == 1 && setup.include_attr == 0x27; }, "-ed"},
      {{"a", "-ems-", "ar"}, [] { return setup.use_ems == 0; }, "-ems-"},
      {{"a", "-o+", "ar"}, [] { return options.overwrite == 1; }, "-o+"},
      {{"a", "-o-", "ar"}, [] { return options.overwrite == 2; }, "-o-"},
      {{"a", "-r", "ar"}, [] { return options.recurse == 1; }, "-r"},
      {{"a", "-r0", "ar"}, [] { return options.recurse == 2; }, "-r0"},
      {{"a", "-rr", "ar"}, [] { return setup.recovery_size == 255; }, "-rr"},
      {{"a", "-rr5", "ar"}, [] { return setup.recovery_size == 5; }, "-rr5"},
      {{"a", "-tk", "ar"}, [] { return options.archive_time == 1; }, "-tk"},
      {{"a", "-tl", "ar"}, [] { return options.archive_time == 2; }, "-tl"},
      {{"a", "-av", "ar"}, [] { return setup.put_av == 1 && !options.no_av_check; }, "-av"},
      {{"a", "-av", "-av-", "ar"}, [] { return setup.put_av == 0 && options.no_av_check; }, "-av-"},
      {{"a", "-ac", "-ao", "ar"}, [] { return options.clear_archive_attr && options.archive_attr_only; }, "-ac -ao"},
      {{"a", "-bw", "ar"}, [] { return !screen.color_on; }, "-bw"},
      {{"a", "-bw", "-col", "ar"}, [] { return screen.color_on; }, "-col"},
      {{"a", "-b", "ar"}, [] { return setup.backup == 1; }, "-b"},
      {{"a", "-bx", "ar"}, [] { return setup.backup == 0 && screen.color_on; }, "-b with another letter does nothing"},
      {{"a", "-c-", "-ds", "-dh", "ar"}, [] { return options.no_comments && options.no_name_sort && options.no_share; }, "-c- -ds -dh"},
      {{"a", "-f", "-u", "-y", "-kb", "ar"}, [] { return options.freshen && options.update && options.assume_yes && options.keep_broken; }, "-f -u -y -kb"},
      {{"a", "-ialt", "ar"}, [] { return options.right_alt_only; }, "-ialt"},
      {{"a", "-$", "ar"}, [] { return options.volume_label && options.label_drive == 0; }, "-$"},
      {{"a", "-$b", "ar"}, [] { return options.volume_label && options.label_drive == 'B'; }, "-$b"},
      {{"a", "-wTmp\\Dir", "ar"}, [] { return std::strcmp(setup.work_dir, "Tmp\\Dir") == 0; }, "-w keeps case"},
      {{"a", "-zNotes.Txt", "ar"}, [] { return std::strcmp(options.comment_source, "Notes.Txt") == 0; }, "-z<file>"},
      {{"a", "-z", "ar"}, [] { return options.comment_source[0] == 1 && options.comment_source[1] == 0; }, "-z stdin"},
      {{"a", "-pSecret", "ar"}, [] { return std::strcmp(options.password, "Secret") == 0; }, "-p keeps case"},
      {{"a", "-p-", "ar"}, [] { return std::strcmp(options.password, "-") == 0; }, "-p- is the password '-'"},
      {{"a", "-vd", "ar"}, [] { return options.erase_disk; }, "-vd"},
  };
  for (const auto& c : cases) {
    Parse(c.args);
    EXPECT_TRUE(c.holds()) << c.what;
  }
}

TEST_F(CommandLineTest, VolumeSizes) {
  // A bare number counts in thousands, so 1440 gives 1440000, while k counts in 1024s and gives
  // 1474560. With f it is what a floppy of that format holds for files, 1457664 for 1440f. A
  // result under 1000 bytes is stored but does not turn volumes on, as 999b and 100f show. An
  // empty text or 0 asks for automatic sizes.
  struct Case { const char* text; bool volumes; bool automatic; uint32_t size; };
  const Case cases[] = {
      {"1440f", true, false, 1457664}, {"1440", true, false, 1440000}, {"1440k", true, false, 1474560},
      {"360F", true, false, 362496},   {"720f", true, false, 730112},  {"1200f", true, false, 1213952},
      {"2880f", true, false, 2915328}, {"100f", false, false, 100},    {"999b", false, false, 999},
      {"1000b", true, false, 1000},    {"", true, true, 0},            {"0", true, true, 0},
      {"99999999", true, false, 0xFFFFFFFFu},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    options = Options();
    ParseVolumeSwitch(c.text);
    EXPECT_EQ(c.volumes, options.volumes) << c.text;
    EXPECT_EQ(c.automatic, options.volume_auto) << c.text;
    // An automatic volume has no fixed size at this point; it is found from the free space when a
    // volume is made.
    if (!c.automatic) {
      EXPECT_EQ(c.size, options.volume_size) << c.text;
    }
  }
}

TEST_F(CommandLineTest, NamesBecomeCommandArchiveMasksAndDestination) {
  // The command is turned to upper case and the archive name gets its extension, but the masks
  // keep their spelling.
  std::vector<std::string> masks = Parse({"a", "Backup", "Letter.doc", "notes.txt"});
  EXPECT_STREQ("A", frame.command);
  EXPECT_STREQ("Backup.ZOK", frame.archive_name);
  EXPECT_EQ((std::vector<std::string>{"Letter.doc", "notes.txt"}), masks);
  EXPECT_FALSE(frame.shell_mode);

  masks = Parse({"x", "arch.zok"});
  EXPECT_EQ((std::vector<std::string>{"*.*"}), masks) << "no mask: *.*";

  // For x, the backslash at the end is enough to make a name the destination, even though no such
  // directory exists. It is then not counted among the masks.
  masks = Parse({"x", "arch", "dest\\", "*.txt"});
  EXPECT_STREQ("dest\\", options.dest_path);
  EXPECT_EQ((std::vector<std::string>{"*.txt"}), masks);

  // Without a backslash, Out could be a mask or a directory. Since it exists, x takes it as the
  // destination and adds the backslash.
  ASSERT_EQ(0, mkdir("Out", 0755));
  Parse({"x", "arch", "Out"});
  EXPECT_STREQ("Out\\", options.dest_path) << "an existing directory is the destination for x";
  for (const char* adding : {"a", "u", "f", "m", "mf"}) {
    masks = Parse({adding, "arch", "dest\\", "C:"});
    EXPECT_EQ((std::vector<std::string>{"dest\\", "C:"}), masks) << "for " << adding << " it is a mask";
    EXPECT_EQ(0, options.dest_path[0]) << adding;
  }
  masks = Parse({"t", "arch", "Out"});
  EXPECT_EQ((std::vector<std::string>{"Out"}), masks) << "only x and e take a directory name";

  // The '=' marks the file holding the comment and is not part of its name.
  Parse({"a", "ar", "=Comment.txt"});
  EXPECT_STREQ("Comment.txt", options.comment_source);

  // The command is only the S; what follows it names the module. The check uses strstr because a
  // path may stand before that name.
  Parse({"sMySfx.mod", "ar"});
  EXPECT_STREQ("S", frame.command);
  EXPECT_NE(nullptr, std::strstr(options.sfx_module, "MySfx.mod"));
}

TEST_F(CommandLineTest, ShellStartsWithoutCommand) {
  Parse({});
  EXPECT_TRUE(frame.shell_mode);
  EXPECT_FALSE(frame.enter_archive_mode);

  // A lone name that is no command is taken as an archive to enter in the shell, and gets the
  // usual extension.
  Parse({"ARCH"});
  EXPECT_TRUE(frame.shell_mode && frame.enter_archive_mode);
  EXPECT_STREQ("ARCH.ZOK", frame.archive_name);

  Parse({"en", "arch"});
  EXPECT_TRUE(frame.shell_mode && frame.enter_archive_mode);
  EXPECT_FALSE(frame.stdout_mode) << "the shell clears stdout mode";

  // The first argument now names an existing file, so the shell opens it although two more
  // arguments follow. The name keeps its own extension and the command stays empty.
  Touch("DATA.TXT");
  Parse({"DATA.TXT", "X", "Y"});
  EXPECT_TRUE(frame.shell_mode && frame.enter_archive_mode);
  EXPECT_STREQ("DATA.TXT", frame.archive_name);
  EXPECT_EQ(0, frame.command[0]);
}

TEST_F(CommandLineTest, ListFilesGiveMasksWordByWord) {
  // A word buffer holds 79 characters and the terminator, so 85 letters come out as masks of 79
  // and 6.
  std::string long_word(85, 'L');
  Touch("names.lst", "  one.txt\r\n\ttwo.txt   " + long_word + "\n");
  std::vector<std::string> masks = Parse({"a", "arch", "@names.lst"});
  ASSERT_EQ(4u, masks.size());
  EXPECT_EQ("one.txt", masks[0]);
  EXPECT_EQ("two.txt", masks[1]);
  EXPECT_EQ(std::string(79, 'L'), masks[2]) << "a long word is cut after 79 characters";
  EXPECT_EQ(std::string(6, 'L'), masks[3]) << "and its rest is the next word";

  Touch("empty.lst");
  masks = Parse({"a", "arch", "@empty.lst"});
  EXPECT_TRUE(masks.empty()) << "an empty list counts as a mask given: no *.*";

  // The text after '@' is read as a list only when no file bears the whole name, '@' included.
  Touch("@real");
  masks = Parse({"a", "arch", "@real"});
  EXPECT_EQ((std::vector<std::string>{"@real"}), masks) << "an existing file named @... is a mask";
}

TEST_F(CommandLineTest, ListLeftUnfinishedDoesNotLeakIntoTheNextOne) {
  Touch("first.lst", "alpha beta gamma");
  Touch("second.lst", "one two");
  char word[80];
  int first = DosOpen("first.lst", DOS_READ);
  ASSERT_EQ(1, ReadListWord(first, word));
  EXPECT_STREQ("alpha", word);
  DosClose(first);  // as when a command ends by an error in the middle of a list
  // beta and gamma are still unread here. They must not turn up in the second list, even when it
  // gets the same handle number.
  int second = DosOpen("second.lst", DOS_READ);
  // Only a reused number puts this to the test; with a different one the check would prove
  // nothing.
  if (second != first) GTEST_SKIP() << "the handle number was not reused";
  std::vector<std::string> words;
  while (ReadListWord(second, word)) words.push_back(word);
  DosClose(second);
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), words);
}

TEST_F(CommandLineTest, ExclusionListsMayNestButNotLoop) {
  // The lists name each other, so following every '@' would never end. a.tmp comes from the outer
  // list and b.tmp from the nested one, while c.tmp shows that parsing goes on with the next
  // switch.
  Touch("ex1.lst", "a.tmp @ex2.lst");
  Touch("ex2.lst", "b.tmp @ex1.lst");
  Parse({"a", "-x@ex1.lst", "-xc.tmp", "arch"});
  EXPECT_TRUE(IsExcluded("a.tmp"));
  EXPECT_TRUE(IsExcluded("b.tmp"));
  EXPECT_TRUE(IsExcluded("c.tmp"));
  EXPECT_FALSE(IsExcluded("d.tmp"));
  // The number kept in memory must match the names really in the list, also after a loop was cut
  // short.
  EXPECT_EQ(static_cast<uint32_t>(exclusion_list.count), memory.exclusion_count);
}

TEST_F(CommandLineTest, EnvironmentAndConfigurationPrecedence) {
  setenv("ZOK", "-s -m5 -wC:\\TMP", 1);
  Parse({"a", "arch"});
  EXPECT_EQ(1, options.solid_mode);
  EXPECT_EQ(5, setup.level);
  EXPECT_STREQ("C:\\TMP", setup.work_dir);

  Parse({"a", "-m1", "arch"});
  EXPECT_EQ(1, setup.level) << "the command line overrides the variable";

  // A configuration with always_solid and level 4; -cfg- after other switches disables it
  // and the variable.
  SetupRecord cfg;
  cfg.always_solid = 1;
  cfg.level = 4;
  std::memcpy(cfg.signature, "ZOK CONFIG", 10);
  uint8_t bytes[SETUP_RECORD_SIZE];
  // The record is turned into the file's own byte layout, which does not depend on how the
  // compiler arranges the struct.
  SetupRecordToBytes(cfg, bytes);
  FILE* f = std::fopen("ZOK.CFG", "wb");
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  unsetenv("ZOK");
  Parse({"a", "arch"});
  EXPECT_EQ(1, options.solid_mode) << "always_solid from ZOK.CFG";
  EXPECT_EQ(4, setup.level);
  setenv("ZOK", "-m2", 1);
  // -cfg- works although it stands last: always_solid is off again, and the level is the 3 of -m3,
  // neither the file's 4 nor the variable's 2.
  Parse({"a", "-m3", "arch", "-cfg-"});
  EXPECT_EQ(0, options.solid_mode);
  EXPECT_EQ(3, setup.level);
  // With no -m on the command line, 3 is now the built-in level. The spelling in capitals works as
  // well.
  Parse({"a", "arch", "-CFG-"});
  EXPECT_EQ(3, setup.level) << "neither the file nor the variable";

  unsetenv("ZOK");
  std::remove("ZOK.CFG");
  Parse({"a", "arch"});
  EXPECT_EQ(0, options.solid_mode) << "built-in always_solid does not make solid archives";
}

TEST_F(CommandLineTest, PasswordIsWipedFromItsArgumentAndTheEnvironment) {
  frame = FrameState();
  options = Options();
  // With false, ParseSwitch takes one switch without its '-'. The text is an array because the
  // password is erased in place, leaving just the p.
  char arg[] = "pTopSecret";
  ParseSwitch(arg, false);
  EXPECT_STREQ("TopSecret", options.password);
  EXPECT_STREQ("p", arg);

  options = Options();
  // With true, the text is a whole variable holding several switches. The -m2 behind the password
  // must still be read, so wiping it may not end the parsing.
  char env[] = "-s -pHidden -m2";
  ParseSwitch(env, true);
  EXPECT_STREQ("Hidden", options.password);
  EXPECT_EQ(nullptr, std::strstr(env, "Hidden"));
  EXPECT_EQ(2, setup.level);
}

TEST_F(CommandLineTest, OverlongArgumentsThatNameNoFileAreCutNotOverrun) {
  // Far longer than the buffers for a password, an exclusion or a command. These texts are
  // shortened, and the arguments after them must still be understood.
  const std::string huge(5000, 'N');
  Parse({"a", "-p" + huge, "-x" + huge, "arch"});
  EXPECT_EQ(77u, std::strlen(options.password));
  EXPECT_STREQ("arch.ZOK", frame.archive_name);
  Parse({huge, "arch", "x"});
  EXPECT_EQ(79u, std::strlen(frame.command));
  // Only the overlong switch is cut; its tail is passed over and -m4 behind it still counts.
  setenv("ZOK", ("-p" + huge + " -m4").c_str(), 1);
  Parse({"a", "arch"});
  EXPECT_EQ(77u, std::strlen(options.password)) << "a switch of the variable ends after 80 characters";
  EXPECT_EQ(4, setup.level);
  unsetenv("ZOK");
}

// A path cut to fit its buffer would name another file: the program refuses it instead.
TEST_F(CommandLineTest, PathsThatDoNotFitAreRefused) {
  // In this style each exit check starts the test program anew and runs this test up to that
  // check, so the lines before it are repeated in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Names of up to 259 characters are kept whole (host paths are often longer than DOS's).
  const std::string n255(255, 'n'), n256(256, 'n'), n259(259, 'n'), n260(260, 'n');
  // 255 characters and the four of ".ZOK" make 259, the longest name kept. With 256, as in the
  // table below, the extension no longer fits.
  Parse({"l", n255});  // 255 characters and ".ZOK" just fit
  EXPECT_EQ(n255 + ".ZOK", frame.archive_name);
  // The longest values that pass: 64 characters for -w, 257 for -z and 259 after '='. The table
  // below goes just past each of them, so the limits are fixed from both sides.
  Parse({"l", n255 + ".zok", "-w" + std::string(64, 'w'), "-z" + std::string(257, 'z'), "=" + n259});
  EXPECT_EQ(64u, std::strlen(setup.work_dir));
  const std::vector<std::vector<std::string>> refused = {
      {"l", n260},                      // archive name
      {"l", n256},                      // no room left for ".ZOK"
      {"x", "arch", n259 + "\\"},       // destination
      {"l", "arch", "=" + n260},        // comment file
      {"a", "-w" + std::string(65, 'w'), "arch"},  // the work directory is stored in ZOK.CFG
      {"a", "-z" + std::string(258, 'z'), "arch"},
      {"a", "-sfx" + n260, "arch"},
      {"s" + n260, "arch"},
      {"a", "arch", n260},              // a file mask: cut, it would name another file
      {"e", "arch", "x", n260},
  };
  // Only exit code 7 is checked; the empty pattern accepts whatever message is printed.
  for (const auto& args : refused)
    EXPECT_EXIT(Parse(args), ::testing::ExitedWithCode(7), "") << args[1];
  // The path "ddd" inside this directory has 255 + 4 = 259 characters and would fit, but the
  // backslash added to a destination makes it 260. It takes two levels because common file systems
  // limit a single name to 255.
  const std::string d255(255, 'd');
  ASSERT_EQ(0, mkdir(d255.c_str(), 0755));
  ASSERT_EQ(0, mkdir((d255 + "/ddd").c_str(), 0755));
  EXPECT_EXIT(Parse({"x", "arch", d255 + "/ddd"}), ::testing::ExitedWithCode(7), "") << "directory and its '\\'";
  setenv("ZOK", ("-w" + std::string(70, 'w')).c_str(), 1);
  EXPECT_EXIT(Parse({"a", "arch"}), ::testing::ExitedWithCode(7), "") << "also from the variable";
  unsetenv("ZOK");
}

TEST_F(CommandLineTest, CommandsThatListRunInStdoutMode) {
  // Parse clears stdout_redirected and no -std is given, so the command alone turns stdout mode
  // on.
  for (const char* cmd : {"l", "v", "cw"}) {
    Parse({cmd, "arch"});
    EXPECT_TRUE(frame.stdout_mode) << cmd;
    EXPECT_EQ(0, setup.mouse) << "no mouse in stdout mode";
  }
  Parse({"a", "arch"});
  EXPECT_FALSE(frame.stdout_mode);
}

}  // namespace
