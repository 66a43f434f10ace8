// shell_fixture.h - a headless 25-row screen, a scratch directory as the current
// directory, and the shell's records reset, for the panel and loop tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../console/console_fixture.h"
#include "memory/work_area.h"
#include "shell/shell_state.h"
#include "tests/support/scratch_dir.h"

class ShellTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    scratch_.Make("shell");
    dir_ = scratch_.path();
    panel = PanelState();
    shell = ShellLoopState();
    memory.work_alloc_size = memory.work_size = 16u << 20;
  }
  void TearDown() override { scratch_.Remove(); }

  static void MakeFile(const std::string& path, size_t size = 1) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  // A panel entry as the reader makes it (name shown as given).
  static PanelEntry Entry(const std::string& name, uint32_t size = 0, bool dir = false) {
    PanelEntry e;
    e.host_name = name;
    const std::string shown = name.substr(0, sizeof e.name - 1);
    std::memcpy(e.name, shown.c_str(), shown.size() + 1);
    e.size = size;
    e.attr = dir ? 0x10 : 0x20;
    e.method = 0xFF;
    std::memcpy(e.stamp, "0102031415", 10);
    return e;
  }
  static void SetPanel(std::initializer_list<PanelEntry> entries) {
    panel.entries.assign(entries);
    panel.panel_count = static_cast<int32_t>(panel.entries.size());
    panel.panel_cursor = panel.panel_top = 0;
  }

  zoktest::ScratchDir scratch_;
  std::filesystem::path dir_;
};
