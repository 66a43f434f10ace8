// terminal_render_test.cpp - the terminal writer sends only changed cells, as UTF-8 with SGR colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace {

struct Screen {
  std::vector<uint16_t> cells = std::vector<uint16_t>(25 * 80, 0x0720);
  std::vector<uint16_t> shown = std::vector<uint16_t>(25 * 80, 0x0720);
  std::string Render(bool full = false, int shape = 0) {
    std::string out;
    TerminalRender(cells.data(), shown.data(), 25, full, 1, 1, shape, &out);
    return out;
  }
};

TEST(TerminalRender, OnlyChangedCellsAreSent) {
  Screen s;
  s.Render(true);
  EXPECT_EQ(s.Render(), "");
  s.cells[2 * 80 + 4] = 0x1BC9;  // ╔ light cyan on blue at column 5, row 3
  s.cells[2 * 80 + 5] = 0x1BCD;  // ═ next to it: no second cursor move
  std::string out = s.Render();
  EXPECT_NE(out.find("\x1b[3;5H\x1b[0;96;44m\u2554\u2550"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[3;6H"), std::string::npos);
  EXPECT_EQ(s.Render(), "");
}

TEST(TerminalRender, ColoursAndGlyphs) {
  struct Case {
    uint16_t cell;
    const char* expected;
  };
  const Case cases[] = {
      {0x0741, "\x1b[0mA"},       {0x70DB, "\x1b[0;30;47m\u2588"},  {0x4F07, "\x1b[0;97;41m\u2022"},
      {0x1EB1, "\x1b[0;93;44m\u2592"},  {0x08FB, "\x1b[0;90;40m\u221a"},  {0x6200, "\x1b[0;32;43m "},
      {0xF041, "\x1b[0;30;47mA"},  // the blink bit is not shown
  };
  for (const Case& c : cases) {
    Screen s;
    s.cells[0] = c.cell;
    EXPECT_NE(s.Render().find(c.expected), std::string::npos) << std::hex << c.cell;
  }
}

}  // namespace
