// format_test_util.h - helpers shared by the archive-format tests: a scratch directory
// made the current one, opening an archive as the reader's, capturing the output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "codec/checksum.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "tests/support/archive_writer.h"
#include "tests/support/scratch_dir.h"

namespace zoktest {

// Each test runs in its own scratch directory as the current directory.
class ScratchTest : public ::testing::Test {
 public:
  void SetUp() override {
    InitCrcTable();
    scratch_.Make("zok-format");
    dir_ = scratch_.path().string();
    frame.stdout_mode = true;
    frame.exit_code = 0;
    arc = ArchiveState{};
  }
  void TearDown() override {
    CloseArchive();
    ASSERT_TRUE(scratch_.Remove());
  }
  // Writes bytes to name in the scratch directory and opens it as the current archive.
  void Open(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(WriteFileBytes(name, bytes));
    OpenExisting(name);
  }
  void OpenExisting(const std::string& name) {
    CloseArchive();
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", name.c_str());
    arc.archive_handle = DosOpen(name.c_str(), DOS_READ);
    ASSERT_GT(arc.archive_handle, 4);
  }
  void CloseArchive() {
    if (arc.archive_handle > 4) DosClose(arc.archive_handle);
    arc.archive_handle = 0;
  }
  ScratchDir scratch_;
  std::string dir_;
};

// Runs fn with standard output captured; returns what it printed.
template <typename Fn>
std::string Captured(Fn fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace zoktest
