// error_log_test.cpp - ZOK.LOG entries and header lines; MsClock across midnight; the
// critical-error texts; the shell's recovery from fatal errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <unistd.h>

#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

// Exercises the error log, the millisecond clock, the signal lengths, the critical-error texts and
// the shell's error recovery through the globals frame, setup and arc, whose fields are set before
// the calls. The log tests read their file back with ReadFile, which gives an empty string for a
// missing file as well as for an empty one. The shell tests pass RunShellSession a callback that
// supplies commands or fails, then check whether control comes back.
std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

TEST(ErrorLog, HeaderOncePerArchiveAndTimeStampedEntries) {
  const char* base = std::getenv("ZOK_TEST_TMP");
  std::string dir = base ? base : "/tmp";
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::string path = dir + "/log-test-" + std::to_string(getpid()) + ".LOG";
  std::remove(path.c_str());
  std::snprintf(frame.log_path, sizeof frame.log_path, "%s", path.c_str());
  // Forgets the last archive that got a header, so the first LOG_ARCHIVE entry below must write
  // one.
  last_logged_archive[0] = 0;

  setup.log_errors = 0;
  LogError(LOG_ARCHIVE, "CRC failed");
  EXPECT_EQ("", ReadFile(path)) << "nothing unless the setting is on";

  setup.log_errors = 1;
  std::strcpy(frame.archive_name, "ONE.ZOK");
  std::strcpy(log_member_name, "A.TXT");
  LogError(LOG_ARCHIVE | LOG_FILE, "CRC failed");
  std::strcpy(frame.archive_name, "one.zok");  // the same archive in the user's spelling
  LogError(LOG_ARCHIVE, "Comment broken");
  LogError(0, "Required volume absent");  // no header allowed, none needed anyway
  std::strcpy(frame.archive_name, "sub/Two.ZOK");  // logged as spelled
  // The archive has changed, but without LOG_ARCHIVE neither a header is written nor the change
  // noted: the next LOG_ARCHIVE entry still brings the header for sub/Two.ZOK.
  LogError(0, "no header without LOG_ARCHIVE");
  LogError(LOG_ARCHIVE, "Unexpected end of archive");
  std::strcpy(arc.file_name, "SUB\\B.TXT");
  LogError(LOG_FILE, "CRC failed");
  setup.log_errors = 0;

  std::string log = ReadFile(path);
  // regex_match must cover the whole log, so a repeated header or a stray line fails the test.
  // Member names are padded to 13 columns: A.TXT is followed by 8 spaces, SUB\B.TXT by 4.
  const std::regex expected(
      "\r\n\r\n--------  [ 123][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 2[0-9]{3}, archive ONE\\.ZOK\r\n"
      "\r\n[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  A\\.TXT        CRC failed"
      "\r\n[0-9:]{8}  Comment broken"
      "\r\n[0-9:]{8}  Required volume absent"
      "\r\n[0-9:]{8}  no header without LOG_ARCHIVE"
      "\r\n\r\n--------  [ 123][0-9] [A-Z][a-z]{2} 2[0-9]{3}, archive sub/Two\\.ZOK\r\n"
      "\r\n[0-9:]{8}  Unexpected end of archive"
      "\r\n[0-9:]{8}  SUB\\\\B\\.TXT    CRC failed");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  std::remove(path.c_str());
}

TEST(ErrorLog, ALogHeldByAnotherRunIsAppendedToNotEmptied) {
  const char* base = std::getenv("ZOK_TEST_TMP");
  std::string dir = base ? base : "/tmp";
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::string path = dir + "/log-held-" + std::to_string(getpid()) + ".LOG";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("\r\nearlier entry", f);
  std::fclose(f);
  int other = DosOpen(path.c_str(), DOS_READWRITE | DOS_DENY_WRITE);  // another run's lock
  // Handles 0 to 4 are the DOS standard devices, so a real open gives a higher one.
  ASSERT_GT(other, 4);
  std::snprintf(frame.log_path, sizeof frame.log_path, "%s", path.c_str());
  setup.log_errors = 1;
  LogError(0, "Required volume absent");
  setup.log_errors = 0;
  DosClose(other);
  std::string log = ReadFile(path);
  // Position 0 proves the old text was kept; the line break after it belongs to the new entry.
  EXPECT_EQ(0u, log.find("\r\nearlier entry\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("  Required volume absent")) << log;
  std::remove(path.c_str());
}

TEST(MsClock, CountsDaysAcrossMidnight) {
  ClockMemory clock;
  uint32_t before = MsClockAt(clock, 23, 59, 59, 50);
  uint32_t after = MsClockAt(clock, 0, 0, 1, 0);
  // Half a second up to midnight plus one second after it: 500 + 1000 ms. The last argument counts
  // hundredths.
  EXPECT_EQ(1500u, after - before);
  // A command that starts before 23:00 and ends after midnight with no call in between.
  ClockMemory other;
  uint32_t start = MsClockAt(other, 22, 30, 0, 0);
  uint32_t end = MsClockAt(other, 0, 30, 0, 0);
  EXPECT_EQ(2u * 3600 * 1000, end - start);
  // Time runs on from the first day's midnight: 24 h 30 min is 1470 minutes, or 88200000 ms, where
  // a clock without the day count would give 1800000.
  EXPECT_EQ(((1u * 24 + 0) * 60 + 30) * 60000u, end);
  uint32_t a = MsClock();
  uint32_t b = MsClock();
  // The subtraction is unsigned, so a clock stepping backwards would wrap to a huge value and fail
  // too.
  EXPECT_LE(b - a, 1000u);
}

TEST(WaitKeyOrTimeout, ReturnsAtOnceWithRedirectedOutput) {
  frame.stdout_redirected = true;
  uint32_t start = MsClock();
  EXPECT_EQ(1, WaitKeyOrTimeout(5000));
  EXPECT_LT(MsClock() - start, 1000u);
}

TEST(PlaySignal, RepeatedAlertIsShorter) {
  EXPECT_EQ(4, SignalFactor(SIGNAL_ALERT, -1, 0));
  // The same signal within a second gets factor 1 instead of 4; 999 ms still counts as a repeat,
  // 1000 ms no longer does. A different signal before it, or none (-1), leaves the full length.
  EXPECT_EQ(1, SignalFactor(SIGNAL_ALERT, SIGNAL_ALERT, 999));
  EXPECT_EQ(4, SignalFactor(SIGNAL_ALERT, SIGNAL_ALERT, 1000));
  EXPECT_EQ(4, SignalFactor(SIGNAL_ALERT, SIGNAL_DONE, 10));
}

TEST(CriticalError, Texts) {
  char text[80];
  // Devices count from 0 for drive A. Only the low byte of the error matters, so 0x10B reads as
  // 11, and a device with bit 15 set is no drive and gets the short text.
  const struct { int error, device; const char* text; } cases[] = {
      {0, 0, "Error: write protect on drive A:"},
      {2, 2, "Error: drive not ready on drive C:"},
      {11, 2, "Error: read fault on drive C:"},
      {20, 1, "Error: general failure on drive B:"},
      {0x10B, 2, "Error: read fault on drive C:"},
      {10, 0x8000, "Device error"},
  };
  for (const auto& c : cases) {
    CriticalErrorText(c.error, c.device, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
  frame.crit_fail_silently = true;
  // 3 is the DOS answer that fails the call.
  EXPECT_EQ(3, CriticalErrorHandler(11, 2));
  frame.crit_fail_silently = false;
}

// The shell loop survives a recoverable error and an unknown command; bit 15 ends it.
int commands_left = 0;
// Feeds the loop from commands_left and ends it by returning false at zero. Starting from 3 it
// gives QQ, Q, QQ.
bool NextCommand() {
  if (commands_left == 0) return false;
  commands_left--;
  std::strcpy(frame.command, commands_left % 2 ? "Q" : "QQ");  // unknown: ErrExit(-1, 7)
  return true;
}

TEST(ShellRecovery, RecoverableErrorsReturnToTheLoop) {
  if (memory.work_area == nullptr) AllocateMemory();
  frame = FrameState();
  frame.shell_mode = true;
  frame.stdout_mode = true;
  frame.stdout_redirected = true;
  commands_left = 3;
  RunShellSession(NextCommand);
  EXPECT_EQ(0, commands_left) << "every command ran after the errors";
  EXPECT_FALSE(frame.recovery_set);
}

// Has no return statement because ErrExit does not come back.
bool FatalInShell() {
  ErrExit(ERR_MEMORY, EXIT_ALWAYS_FATAL | EXIT_MEMORY);
}

// The flag is set before ErrExit, which leaves by an exception; the loop's second call then
// returns false and ends the session.
bool MemoryInShell() {
  static bool once = false;
  if (once) return false;
  once = true;
  ErrExit(ERR_MEMORY, EXIT_MEMORY);
}

TEST(ShellRecoveryDeathTest, BitFifteenEndsTheProgram) {
  // The threadsafe style starts the test program afresh for the child, which runs this test from
  // its beginning.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  frame = FrameState();
  frame.shell_mode = true;
  frame.stdout_redirected = true;
  EXPECT_EXIT(RunShellSession(FatalInShell), ::testing::ExitedWithCode(8), "");
  frame = FrameState();
  frame.stdout_redirected = true;
  RunShellSession(MemoryInShell);  // code 8 without bit 15: back in the loop, which then ends
  SUCCEED();
}

}  // namespace
