// menu_select.cpp - MenuSelect, the vertical menu with a highlighted bar.
#include "console/menu_select.h"

#include <cstring>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen_state.h"

namespace {

// Items are 1-based: item i sits on row top + i, inside the frame. An index outside 1..count draws
// a menu without a bar.
void DrawItems(const char* const* items, int count, int selected, int left, int top) {
  for (int i = 1; i <= count; i++) {
    if (i == selected) continue;
    MsgPrintf("%`%~%s", left + 2, top + i, 0, 7, items[i - 1]);
  }
  if (selected >= 1 && selected <= count) {
    // White on black; black on light grey (reverse) in black and white.
    if (screen.color_on == 1) MsgPrintf("%`%~%s", left + 2, top + selected, 15, 0, items[selected - 1]);
    else MsgPrintf("%`%~%s", left + 2, top + selected, 0, 15, items[selected - 1]);
  }
  SetNormalColour();
}

}  // namespace

int MenuSelect(const char* const* items, int count, int initial, int left, int top, int extra_key,
               const char* title) {
  // Reset first, so that after -1 the caller can tell a click outside from Esc.
  outside_click_col = outside_click_row = -1;
  const int w = count > 0 ? static_cast<int>(std::strlen(items[0])) : 0;
  // With w = 10 the box spans columns 34 to 47, leaving 33 free on either side of an 80-column
  // screen.
  if (left == 0) left = 39 - w / 2;
  if (top == 0) top = (screen.rows - count) / 2 - 1;
  DrawBox(left, top, left + w + 3, top + count + 1, 7, title);
  int selected = initial;
  DrawItems(items, count, selected, left, top);
  // Past this point selected stays within 1..count, which every items[selected - 1] below relies
  // on.
  if (initial < 1 || initial > count) return -1;
  int button = 0;
  MousePresses(&button, nullptr, nullptr);  // presses from before the menu do not count
  bool mouse_was_shown = mouse_shown != 0;
  MouseShow();
  bool dragging = false;
  int result = 0;
  auto item_at = [&](int column, int row) {
    if (column <= left || column >= left + w + 3) return 0;
    // Mouse rows are 0-based and screen rows 1-based: with top = 9, mouse row 9 is screen row 10,
    // item 1.
    int item = row - top + 1;
    return (item >= 1 && item <= count) ? item : 0;
  };
  while (result == 0) {
    // Once input has ended, GetKey answers Esc, so the menu cancels instead of looping forever.
    if (KeyPressed() || KeyInputEnded()) {
      int key = GetKey();
      if (key == KEY_ESC || key == KEY_CTRL_C) result = -1;
      else if (key == KEY_ENTER) result = selected;
      else if (key == KEY_UP) selected = selected > 1 ? selected - 1 : count;
      else if (key == KEY_DOWN) selected = selected < count ? selected + 1 : 1;
      else if (key == KEY_HOME) selected = 1;
      else if (key == KEY_END) selected = count;
      // Tested after the keys above, so an extra key that is also one of them still ends with -2.
      if (extra_key && key == extra_key) {
        MsgPrintf("%`%#r%s", left + 2, top + selected, items[selected - 1]);
        result = -2;
      } else if (result == 0) {
        DrawItems(items, count, selected, left, top);
      }
      continue;
    }
    int column = 0, row = 0;
    int buttons = MouseGetState(&column, &row);
    if (buttons & 1) {
      int item = item_at(column, row);
      if (item) {
        if (item != selected) {
          selected = item;
          DrawItems(items, count, selected, left, top);
        }
        dragging = true;
        // MousePresses returns the held buttons here; a left over 1 would make the next call query
        // the right button.
        button = 0;
        MousePresses(&button, nullptr, nullptr);
      } else if (!dragging) {
        // Cancels only if the press itself began outside; a drag that slides off the items does
        // not.
        int b = 0, pc = 0, pr = 0;
        if (MousePresses(&b, &pc, &pr) > 0 && !item_at(pc, pr)) {
          outside_click_col = pc;
          outside_click_row = pr;
          result = -1;
        }
      }
    } else if (dragging) {
      // Releasing on an item chooses it; releasing elsewhere leaves result at 0 and the menu open.
      dragging = false;
      if (item_at(column, row)) result = item_at(column, row);
    } else {
      // A click that came and went between two looks (both reports in one read): pressed
      // where the driver saw the press, released where the pointer is now.
      int b = 0, pc = 0, pr = 0;
      if (MousePresses(&b, &pc, &pr) > 0) {
        if (!item_at(pc, pr)) {
          outside_click_col = pc;
          outside_click_row = pr;
          result = -1;
        } else if (item_at(column, row)) {
          selected = item_at(column, row);
          DrawItems(items, count, selected, left, top);
          result = selected;
        }
      }
    }
    if (result == 0) WaitForInput(50);
  }
  // A press outside ends the loop with the button still down; waiting keeps the caller from seeing
  // it as held.
  MouseWaitRelease();
  if (!mouse_was_shown) MouseHide();
  return result;
}
