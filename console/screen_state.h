// screen_state.h - the screen parameters and the colour state of the display.
#pragma once

#include <cstdint>

struct ScreenState {
  int16_t rows = 25;           // text rows in use, capped at 60
  uint16_t cols = 80;
  uint16_t video_segment = 0xB800;
  bool mono_adapter = false;
  bool color_on = true;        // 1 colour, 0 black and white
  uint16_t cell_pos = 0;       // byte offset of the next direct cell write
};
extern ScreenState screen;
