// viewer_fixture.h - a headless screen, scripted keys and a scratch directory for the
// viewer and help tests, with the screen read back as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "files/mask_list.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "shell/viewer.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/console/console_fixture.h"

class ViewerTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    scratch_.Make("viewer");
    dir_ = scratch_.path().string();
    viewer_state = ViewerState();
    setup.mouse = 1;
    InitCrcTable();
  }
  void TearDown() override {
    headless_wait_hook = nullptr;
    shots.clear();
    if (handle_ > 4) DosClose(handle_);
    scratch_.Remove();
  }

  static void WriteFile(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  static std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens a file for viewing and draws the viewer's frame with a title, as the shell does.
  void Open(const std::string& data, const std::string& name = "FILE.TXT") {
    WriteFile(name, data);
    if (handle_ > 4) DosClose(handle_);
    handle_ = DosOpen(name.c_str(), DOS_READ);
    ASSERT_GT(handle_, 4);
    size_ = static_cast<int64_t>(data.size());
    ViewFile(handle_, size_, size_, true);
    MsgPrintf("%#I%`View  %s", 3, 1, name.c_str());
  }
  // Runs the viewer on the whole file with the keys typed (each a chunk); the input then
  // ends, which reads as Esc. Returns ViewFile's result.
  int View(std::initializer_list<std::string> keys = {}) {
    for (const std::string& k : keys) Type(k);
    return ViewFile(handle_, size_, size_, false);
  }

  // The screen's rows as UTF-8 text, trailing blanks cut, one line each.
  static std::string Text(int from, int to) {
    std::string out;
    for (int row = from; row <= to; row++) {
      std::string line;
      for (int col = 1; col <= 80; col++) {
        char buf[4];
        int n = Cp437ToUtf8(static_cast<uint8_t>(Char(col, row)), buf);
        line.append(buf, static_cast<size_t>(n));
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
    return out;
  }
  // From now on the whole screen is recorded each time the program waits for the next
  // chunk of input: shots[i] is what the user sees before chunk i arrives.
  static void RecordScreens() {
    shots.clear();
    headless_wait_hook = [] { shots.push_back(Text(1, screen.rows)); };
  }
  static inline std::vector<std::string> shots;
  // The rows from..to of a recorded screen.
  static std::string Rows(const std::string& shot, int from, int to) {
    std::string out;
    size_t at = 0;
    for (int row = 1; row <= to && at < shot.size(); row++) {
      size_t end = shot.find('\n', at);
      if (row >= from) out += shot.substr(at, end - at + 1);
      at = end + 1;
    }
    return out;
  }
  static std::string Trimmed(int row) {
    std::string r = Row(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }

  static constexpr const char* kUp = "\x1b[A";
  static constexpr const char* kDown = "\x1b[B";
  static constexpr const char* kRight = "\x1b[C";
  static constexpr const char* kLeft = "\x1b[D";
  static constexpr const char* kHome = "\x1b[H";
  static constexpr const char* kEnd = "\x1b[F";
  static constexpr const char* kPgUp = "\x1b[5~";
  static constexpr const char* kPgDn = "\x1b[6~";
  static constexpr const char* kCtrlRight = "\x1b[1;5C";
  static constexpr const char* kF1 = "\x1bOP";
  static constexpr const char* kF2 = "\x1bOQ";
  static constexpr const char* kF4 = "\x1bOS";
  static constexpr const char* kF6 = "\x1b[17~";
  static constexpr const char* kF7 = "\x1b[18~";
  static constexpr const char* kShiftF7 = "\x1b[18;2~";

  zoktest::ScratchDir scratch_;
  std::string dir_;
  int handle_ = 0;
  int64_t size_ = 0;
};
