// volume_size_menu.cpp - VolumeSizeMenu: the size of the volumes of a multi-volume archive,
// typed in thousands of bytes or kilobytes, or chosen from a list of disk sizes.
//
// Focus moves in a loop: first field, second field, the list, back to the first field
// (Tab). A click outside the focused part moves the focus to the part it landed on.
#include <vector>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/menu_select.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "shell/settings_dialogs.h"

VolumeSizeMenuState volume_size_menu;

const char* const volume_size_items[6] = {"  360  K  ", "  720  K  ", "  1.2  M  ",
                                          "  1.44 M  ", "  2.88 M  ", "Autodetect"};
const uint32_t volume_size_bytes[6] = {362496, 730112, 1213952, 1457664, 2915328, 0};

namespace {

constexpr int kFieldCol = 25;
constexpr int kFieldRows[2] = {11, 15};
constexpr uint32_t kUnits[2] = {1000, 1024};
constexpr int kListLeft = 43, kListTop = 9;

enum Focus : int { FOCUS_FIELD1, FOCUS_FIELD2, FOCUS_LIST, FOCUS_DONE };

void BlankField(int index) { MsgPrintf("%`%#b%14s", kFieldCol, kFieldRows[index], ""); }

// Where a click outside the focused part sends the focus; FOCUS_DONE cancels.
Focus FocusOfClick(int col, int row, int* list_item) {
  if (col >= 44 && col <= 51 && row >= 9 && row <= 14) {
    *list_item = row - 8;
    return FOCUS_LIST;
  }
  if (col >= 24 && col <= 38 && row >= 9 && row <= 11) return FOCUS_FIELD1;
  if (col >= 24 && col <= 38 && row >= 13 && row <= 15) return FOCUS_FIELD2;
  return FOCUS_DONE;
}

// Shows the refusal of a size past the largest one over the dialog and puts the dialog
// back (the whole-screen save slot belongs to the dialog itself).
void RefuseSize() {
  std::vector<uint16_t> cells(static_cast<size_t>(SCREEN_COLS) * screen.rows);
  SaveScreenRect(1, 1, SCREEN_COLS, screen.rows, cells.data());
  MessageBox("ERROR", "Largest volume size is 4,294,967,295 bytes", 1004, 0);
  RestoreScreenRect(1, 1, SCREEN_COLS, screen.rows, cells.data());
}

}  // namespace

bool VolumeFieldSize(const char* text, uint32_t unit, uint32_t* size) {
  while (*text == ' ') text++;
  uint64_t n = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    n = n * 10 + static_cast<uint64_t>(*text - '0');
    if (n > 0xFFFFFFFFull) return false;  // already past any volume size
  }
  n *= unit;
  if (n > 0xFFFFFFFFull) return false;
  *size = static_cast<uint32_t>(n);
  return true;
}

void DrawVolumeSizeMenu() {
  DrawBox(21, 8, 60, 17, 7, "Enter volume size");
  MsgPrintf("%#r%`Thousand bytes  %`%#b%14s", 25, 10, 25, 11, "");
  MsgPrintf("%#r%`Kilobytes       %`%#b%14s", 25, 14, 25, 15, "");
  bool shadow = box_shadow;
  box_shadow = false;
  MenuSelect(volume_size_items, 6, 0, kListLeft, kListTop, 0, "");  // drawn, not asked
  box_shadow = shadow;
  SetNormalColour();
}

int VolumeSizeMenu() {
  SaveWholeScreen();
  DrawVolumeSizeMenu();
  box_shadow = false;
  static const int16_t kTabOnly[] = {KEY_TAB, 0};
  char text[15] = {};
  Focus focus = FOCUS_FIELD1;
  int list_item = volume_size_menu.list_item;
  bool accepted = false;
  uint32_t size = 0;
  while (focus != FOCUS_DONE) {
    int result;
    if (focus != FOCUS_LIST) {
      int index = focus;
      SelectWindow(FullScreen);
      GotoXY(kFieldCol, kFieldRows[index]);
      result = EditLine(text, "", 14, 15, 0, kTabOnly);
      BlankField(index);
      SetNormalColour();
      if (result == 2) {
        focus = static_cast<Focus>(focus + 1);
        continue;
      }
      if (result == 1) {
        if (VolumeFieldSize(text, kUnits[index], &size)) {
          accepted = true;
          break;
        }
        RefuseSize();
        continue;  // the same field again
      }
    } else {
      result = MenuSelect(volume_size_items, 6, list_item, kListLeft, kListTop, KEY_TAB, "");
      if (result == -2) {
        focus = FOCUS_FIELD1;
        continue;
      }
      if (result >= 1) {
        volume_size_menu.list_item = result;
        size = volume_size_bytes[result - 1];
        accepted = true;
        break;
      }
    }
    // Cancelled: by a key, or by a click that may move the focus instead.
    if (outside_click_col < 0) break;
    focus = FocusOfClick(outside_click_col, outside_click_row, &list_item);
  }
  box_shadow = true;
  MouseWaitRelease();
  RestoreWholeScreen();
  if (!accepted) return 0;
  options.volume_size = size;
  options.volume_auto = size == 0;
  return 1;
}
