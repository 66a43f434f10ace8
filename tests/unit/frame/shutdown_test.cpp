// shutdown_test.cpp - what Shutdown cleans up, and the break handler's rules.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/progress.h"
#include "frame/err_exit.h"
#include "frame/shutdown.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

// Checks which files, handles and secrets Shutdown clears away and how break signals end the
// program or return to the shell. The fixture gives each test a scratch directory and fresh frame
// and cmd_files globals; tests enter names and handles there, call Shutdown(SHUT_FILES) and look
// at the disk. In the break tests a raised signal takes effect only at the next DosPollBreak,
// where frame.break_enabled and frame.recovery_set decide the outcome.
class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("ZOK_TEST_TMP");
    dir_ = std::string(base ? base : "/tmp") + "/shutdown-" + std::to_string(getpid());
    std::system(("mkdir -p '" + dir_ + "'").c_str());
    frame = FrameState();
    frame.stdout_mode = true;
    frame.stdout_redirected = true;
    cmd_files = CommandFiles();
    if (memory.work_area == nullptr) AllocateMemory();
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Make(const char* name) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("x", f);
    std::fclose(f);
    return path;
  }
  // lstat does not follow links, so a link left behind counts as existing even if its target is
  // gone.
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  std::string dir_;
};

TEST_F(ShutdownTest, FilesAreClosedAndHalfDoneFilesDeleted) {
  std::string temp = Make("$ZOK$_AAAAAA");
  std::string other = Make("$ZOK$_BBBBBB");
  std::string partial = Make("PARTIAL.TXT");
  std::string view = Make("VIEW.TXT");
  std::string view_dir = dir_ + "/VIEWDIR";
  mkdir(view_dir.c_str(), 0755);
  // Makes the deletion harder: Shutdown has to remove the view file in spite of this attribute.
  DosSetAttr(view.c_str(), ATTR_READONLY);
  int handle = DosOpen(partial.c_str(), DOS_READ);
  ASSERT_GT(handle, 4);
  cmd_files.data_handle = handle;
  int view_handle = DosOpen(view.c_str(), DOS_READ);  // the viewer's, on the view file
  ASSERT_GT(view_handle, 4);
  cmd_files.view_handle = view_handle;
  // A dummy viewer, there only so that the hook is not null before Shutdown clears it.
  unpack_view_hook = [](int32_t, int32_t) { return 0; };
  cmd_files.archive_handle = 1;  // a standard device is never closed
  std::snprintf(cmd_files.temp_archive, TEMP_NAME_SIZE, "%s", temp.c_str());
  std::snprintf(cmd_files.extracting, TEMP_NAME_SIZE, "%s", partial.c_str());
  std::snprintf(cmd_files.view_file, TEMP_NAME_SIZE, "%s", view.c_str());
  std::snprintf(cmd_files.view_dir, TEMP_NAME_SIZE, "%s", view_dir.c_str());
  // Registered names are a second route to deletion, beside the single temp_archive field set
  // above.
  RegisterTempName(other.c_str());
  // The command decides the fate of the partial file: X deletes it, while T in the next test keeps
  // it.
  std::strcpy(frame.command, "X");
  std::strcpy(options.password, "secret");

  Shutdown(SHUT_FILES);
  EXPECT_EQ(0, options.password[0]) << "the password is wiped whatever the flags";
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(Exists(partial)) << "the file being extracted by X";
  EXPECT_FALSE(Exists(view)) << "read-only or not";
  EXPECT_FALSE(Exists(view_dir));
  EXPECT_EQ(0, cmd_files.data_handle);
  EXPECT_NE(-1, fcntl(1, F_GETFD)) << "standard output stays open";
  // fcntl gives -1 for a descriptor that is not open, which works here because DOS handles are
  // used as descriptors directly.
  EXPECT_EQ(-1, fcntl(handle, F_GETFD)) << "the handle was closed";
  EXPECT_EQ(-1, fcntl(view_handle, F_GETFD)) << "the viewer's handle was closed";
  EXPECT_EQ(nullptr, unpack_view_hook) << "no viewer is left behind for the next command";
}

TEST_F(ShutdownTest, OnlyXAndEDeleteTheFileBeingExtracted) {
  std::string kept = Make("KEPT.TXT");
  std::snprintf(cmd_files.extracting, TEMP_NAME_SIZE, "%s", kept.c_str());
  std::strcpy(frame.command, "T");
  Shutdown(SHUT_FILES);
  EXPECT_TRUE(Exists(kept));
}

// A temporary file that has become a finished one must be forgotten before Shutdown, or it would
// be deleted with the rest.
TEST_F(ShutdownTest, ForgottenNamesStay) {
  std::string done = Make("$ZOK$_CCCCCC");
  RegisterTempName(done.c_str());
  ForgetTempName(done.c_str());
  Shutdown(SHUT_FILES);
  EXPECT_TRUE(Exists(done));
}

TEST(BreakHandlerDeathTest, IgnoredWhileDisabledButTerminationWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code names the step that went wrong: 10 if the disabled SIGINT stayed
  // pending, 11 if SIGTERM was dropped, 12 if the last poll returned. 255 is the break handler's
  // own exit.
  EXPECT_EXIT(
      {
        frame = FrameState();
        frame.stdout_mode = true;
        frame.stdout_redirected = true;
        DosInstallBreakHandler(CtrlBreakHandler);
        frame.break_enabled = false;
        raise(SIGINT);
        DosPollBreak();  // ignored: the program goes on
        if (DosBreakPending()) std::_Exit(10);
        raise(SIGTERM);
        DosPollBreak();
        if (!DosBreakPending()) std::_Exit(11);  // kept for later
        frame.break_enabled = true;
        DosPollBreak();  // now it ends the program
        std::_Exit(12);
      },
      ::testing::ExitedWithCode(255), "");
}

// With recovery_set on, Ctrl-Break would unwind to the shell loop, but SIGHUP must end the
// process. Code 13 means that it unwound instead, 14 that the poll simply returned.
TEST(BreakHandlerDeathTest, TerminationEndsEvenInsideTheShell) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        frame = FrameState();
        frame.stdout_mode = true;
        frame.stdout_redirected = true;
        frame.recovery_set = true;
        DosInstallBreakHandler(CtrlBreakHandler);
        raise(SIGHUP);
        try {
          DosPollBreak();
        } catch (const RecoveryUnwind&) {
          std::_Exit(13);
        }
        std::_Exit(14);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(BreakHandler, CtrlBreakInsideTheShellReturnsToTheLoop) {
  frame = FrameState();
  frame.stdout_mode = true;
  frame.stdout_redirected = true;
  frame.recovery_set = true;
  DosInstallBreakHandler(CtrlBreakHandler);
  // Only marks the break as pending; the exception comes from the poll, in ordinary code and not
  // inside the signal handler.
  raise(SIGINT);
  EXPECT_THROW(DosPollBreak(), RecoveryUnwind);
  EXPECT_TRUE(frame.break_enabled) << "honoured again after the return to the loop";
  // No shell session runs here to clear the flag, and a later error would otherwise throw with no
  // loop to catch it.
  frame.recovery_set = false;
}

}  // namespace
