// ansi_render_fuzz.cpp - fuzz target: any comment text drawn by RenderAnsi on a headless
// screen of 25 or 50 rows, in colour or monochrome. The cursor must stay on the screen.
#include <cstdint>
#include <cstdlib>

#include "console/ansi_render.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int rows = (size & 1) ? 50 : 25;
  ScreenSetHeadless(rows);
  frame.stdout_mode = false;
  screen.color_on = (size & 2) == 0;
  SetWindow(1, 1, SCREEN_COLS, rows);
  RenderAnsi(data, size, (size & 4) ? 0 : 1);
  if (WhereX() < 1 || WhereX() > SCREEN_COLS || WhereY() < 1 || WhereY() > rows) std::abort();
  return 0;
}
