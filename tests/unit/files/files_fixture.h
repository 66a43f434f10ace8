// files_fixture.h - a scratch directory per test, entered as the current directory, with
// the program state reset, and helpers that build small file trees in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/checksum.h"
#include "console/keyboard.h"
#include "files/collect_files.h"
#include "files/exclusions.h"
#include "files/mask_list.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "tests/support/scratch_dir.h"

// Gives each test an empty directory and default program state, so that no test sees the files or
// switches of another. SetUp resets the globals after entering the directory, and the helpers then
// take paths relative to it. The work area is not reset: a test that calls SetWorkArea calls
// DefaultWorkArea before it ends.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Make("files");
    dir_ = scratch_.path().string();
    frame = FrameState{};
    frame.stdout_mode = true;
    frame.stdout_redirected = true;
    setup = SetupRecord{};
    options = Options{};
    ClearExclusions();
    // Goes before the reset below, which would forget a spill file still open.
    ClearMasks();
    mask_list = MaskList{};
    collect = CollectState{};
    ResetKeyboard();
    InitCrcTable();
    setenv("ZOK_PROGRAM_DIR", dir_.c_str(), 1);
  }

  void TearDown() override {
    // Closes and deletes a spill file while its directory still exists.
    ClearMasks();
    scratch_.Remove();
    unsetenv("ZOK_PROGRAM_DIR");
  }

  static void MakeFile(const std::string& path, const std::string& content = "x") {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Looks at the link itself, so a dangling symlink counts as existing.
  static bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

  // A fresh zero-filled work area of the given size, divided again.
  static void SetWorkArea(uint32_t bytes) {
    // The variable is set only while the memory is allocated, so a later DefaultWorkArea gets the
    // usual size again.
    setenv("ZOK_CONV_MEMORY", std::to_string(bytes).c_str(), 1);
    ReleaseMemory();
    AllocateMemory();
    unsetenv("ZOK_CONV_MEMORY");
  }
  static void DefaultWorkArea() {
    ReleaseMemory();
    AllocateMemory();
  }

  zoktest::ScratchDir scratch_;
  std::string dir_;
};
