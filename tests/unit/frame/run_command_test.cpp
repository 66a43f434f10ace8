// run_command_test.cpp - RunCommand's dispatch by the command word: the recovery-record
// size taken from RR<N>, C with another letter, the with-paths flag of the extracting
// commands, and unknown commands inside the shell.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/err_exit.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "memory/work_area.h"

namespace {

// Runs one command as the shell would; true when it ended through ErrExit.
bool RunInShell(const char* word) {
  if (memory.work_area == nullptr) AllocateMemory();
  frame = FrameState();
  frame.shell_mode = true;
  frame.recovery_set = true;
  frame.stdout_mode = true;
  frame.stdout_redirected = true;  // no waits after an error
  std::strcpy(frame.archive_name, "NOSUCH.ZOK");
  std::snprintf(frame.command, sizeof frame.command, "%s", word);
  bool unwound = false;
  try {
    RunCommand();
  } catch (const RecoveryUnwind&) {
    unwound = true;
  }
  frame.recovery_set = false;
  return unwound;
}

TEST(RunCommand, RecoveryRecordSizeComesFromTheThirdLetter) {
  const struct { const char* word; int size; } cases[] = {
      {"RR", 255}, {"RR5", 5}, {"RR0", 0}, {"R", 77}, {"RX", 77}, {"RXR", 77},
  };
  for (const auto& c : cases) {
    setup.recovery_size = 77;
    RunInShell(c.word);
    EXPECT_EQ(c.size, setup.recovery_size) << c.word;
  }
  setup.recovery_size = 0;
}

TEST(RunCommand, CWithAnotherLetterDoesNothing) {
  EXPECT_FALSE(RunInShell("CQ"));
  EXPECT_EQ(0, frame.exit_code);
}

TEST(RunCommand, UnknownCommandsReturnToTheShellLoop) {
  for (const char* word : {"Q", "ZZ", "9"}) EXPECT_TRUE(RunInShell(word)) << word;
}

TEST(RunCommand, ExtractingCommandsSetOrClearWithPaths) {
  const struct { const char* word; bool with_paths; } cases[] = {
      {"E", false}, {"X", true}, {"T", true}, {"P", true},
  };
  for (const auto& c : cases) {
    options.with_paths = !c.with_paths;
    RunInShell(c.word);
    EXPECT_EQ(c.with_paths, options.with_paths) << c.word;
  }
}

}  // namespace
