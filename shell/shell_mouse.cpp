// shell_mouse.cpp - ShellMouse: clicks, double clicks, the key bar, the information
// pane's settings and right-button painting, turned into the keys the loop handles.
//
// Coordinates are 0-based (mouse column c is screen column c + 1). A press and its
// release may both arrive between two polls; the press counts of MousePresses keep such
// a quick click, with the place it was made.
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "shell/info_panes.h"
#include "shell/panel_draw.h"
#include "shell/shell_keys.h"
#include "shell/shell_loop.h"
#include "shell/shell_state.h"

namespace {

constexpr uint64_t kDoubleClickMs = 300;

// A click on a settings line of the information pane (row y - R from -12 to -5).
int PaneClick(int y) {
  switch (y - screen.rows) {
    case -12: return KEY_ALT_P;
    case -11: return KEY_ALT_M;
    case -10: setup.multimedia = setup.multimedia ? 0 : 1; break;
    case -9: setup.recovery_size = setup.recovery_size ? 0 : 255; break;
    case -8: setup.put_av = !setup.put_av; break;
    case -7:
      setup.always_solid = !setup.always_solid;
      options.solid_mode = setup.always_solid ? 1 : 0;
      break;
    case -6: setup.log_errors = !setup.log_errors; break;
    case -5: return KEY_COMMENT_FILE;
    default: return 0;
  }
  DrawDirectoryInfo();
  return 0;
}

int LeftButton(bool fresh, bool held, int x, int y) {
  int r = screen.rows;
  // A wider or taller terminal than the screen: the button beside the screen means
  // nothing (on the key bar's row it would make a key past F10, held it would scroll).
  if (x >= SCREEN_COLS || y >= r) return 0;
  if (fresh && y == 0 && x >= 31 && x <= 49) {
    MouseWaitRelease();
    return KEY_ALT_D;
  }
  if (fresh && !frame.in_archive_panel && x > 41 && y < r - 4) {
    int key = PaneClick(y);
    MouseWaitRelease();
    return key;
  }
  if (fresh && y == r - 1) {
    MouseWaitRelease();
    return KEY_F1 + x / 8;
  }
  if ((fresh && y >= 1 && y <= 2) || (!fresh && held && y <= 2)) return KEY_UP;
  if ((fresh && y >= r - 4 && y <= r - 2) || (!fresh && held && y >= r - 4)) return KEY_DOWN;
  if (y >= 3 && y <= r - 5 && x < (frame.in_archive_panel ? 54 : 41)) {
    int32_t index = panel.panel_top + y - 3;
    if (index >= panel.panel_count) return 0;
    uint64_t now = DosMonotonicMs();
    if (fresh) {
      bool twice = y == shell.last_click_row && now - shell.last_click_ms <= kDoubleClickMs;
      shell.last_click_row = y;
      shell.last_click_ms = now;
      if (twice && index == panel.panel_cursor) {
        shell.last_click_row = -1;
        MouseWaitRelease();  // a button still down would drag the highlight in the new panel
        return KEY_ENTER;
      }
    }
    if (index != panel.panel_cursor) {
      panel.panel_cursor = index;
      return KEY_ROWS_ONLY;
    }
  }
  return 0;
}

int RightButton(bool fresh, int x, int y, bool* painting, bool* paint_started) {
  int r = screen.rows;
  if (x >= 41) return 0;
  if (y < 3) return KEY_UP;
  int32_t last_row = 3 + (panel.panel_count - panel.panel_top) - 1;
  if (y > r - 5 || y > last_row) {
    if (!fresh || y <= r - 2) return KEY_DOWN;
    return 0;
  }
  int32_t target = panel.panel_top + y - 3;
  if (!fresh && target == panel.panel_cursor) return 0;
  // At most one row per step, so that a fast drag still paints every row it crossed.
  if (fresh) panel.panel_cursor = target;
  else if (target > panel.panel_cursor) panel.panel_cursor++;
  else if (target < panel.panel_cursor) panel.panel_cursor--;
  *painting = true;
  if (fresh && !shell.painting) *paint_started = true;
  return KEY_SPACE;
}

}  // namespace

int ShellMouse(bool* painting, bool* paint_started) {
  *paint_started = false;
  int x = 0, y = 0;
  int buttons = MouseGetState(&x, &y);
  int left = 0, lx = 0, ly = 0;
  int left_presses = MousePresses(&left, &lx, &ly);
  int right = 1, rx = 0, ry = 0;
  int right_presses = MousePresses(&right, &rx, &ry);
  if (!(buttons & 2)) *painting = false;
  if (left_presses > 0) return LeftButton(true, (buttons & 1) != 0, lx, ly);
  if (buttons & 1) return LeftButton(false, true, x, y);
  if (right_presses > 0) return RightButton(true, rx, ry, painting, paint_started);
  if (buttons & 2) return RightButton(false, x, y, painting, paint_started);
  return 0;
}
