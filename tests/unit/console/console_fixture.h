// console_fixture.h - a headless screen and scripted input for the console tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(25); }

  void Reset(int rows) {
    ScreenSetHeadless(rows);
    ResetKeyboard();
    frame = FrameState();
    options = Options();
    setup = SetupRecord();
    screen.color_on = true;
    box_shadow = true;
    password_echo = false;
    mouse_present = 1;
    mouse_shown = 0;
    SelectWindow(FullScreen);
    SetNormalColour();
  }

  // The characters of a screen row, columns from..to (1-based, inclusive), as CP437 bytes.
  static std::string Row(int row, int from = 1, int to = 80) {
    std::string text;
    for (int col = from; col <= to; col++) text += static_cast<char>(ScreenCellAt(col, row) & 0xFF);
    return text;
  }
  static int Attr(int col, int row) { return ScreenCellAt(col, row) >> 8; }
  static int Char(int col, int row) { return ScreenCellAt(col, row) & 0xFF; }
  // First column (1-based) where text starts on a row, 0 when it is not there.
  static int ColumnOf(const std::string& text, int row) {
    size_t at = Row(row).find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }

  // One chunk of input, arriving at the program's next wait.
  static void Type(const std::string& bytes) { PushInputBytes(bytes.data(), bytes.size()); }
  // An SGR mouse report: button 0 left, 2 right; col/row 0-based.
  static std::string Mouse(int button, int col, int row, bool press) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
           (press ? "M" : "m");
  }

  // Runs body in stdout mode and returns what it wrote to standard output.
  template <typename Body>
  static std::string Stdout(Body body) {
    frame.stdout_mode = true;
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    frame.stdout_mode = false;
    return out;
  }
};
