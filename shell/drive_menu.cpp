// drive_menu.cpp - the drive menus: BuildDriveList, DriveMenu (Alt-D, the panel title)
// and SelectDestinationDrive (volumes sized by free space, not on the work drive).
//
// A drive is available when it can be made the current drive. On this host that is the
// one drive C:, so the destination menu (which leaves out the work drive) is empty: an
// empty list gives -1 at once and is never drawn or indexed.
#include <cstdio>
#include <string>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "platform/platform.h"
#include "shell/settings_dialogs.h"

namespace {

bool HasDrive(const char* path) {
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

int DriveOf(const char* path) { return HasDrive(path) ? (path[0] & 0x1F) - 1 : DosGetDrive(); }

}  // namespace

void DrawDriveMenu(const DriveList& list, int position) {
  int n = list.count;
  DrawBox(40 - n, 10, n + 42, 12, 7, "");
  MsgPrintf("%~%` ", 0, 7, 41 - n, 11);
  for (int i = 0; i < n; i++) MsgPrintf("%~%c ", 0, 7, 'A' + list.drive[i]);
  for (int i = 0; i < n; i++) {
    // Black on light grey; the chosen letter black on cyan (shown reversed without colour).
    MsgPrintf("%~%`%c", 0, i == position ? 3 : 7, 42 - n + 2 * i, 11, 'A' + list.drive[i]);
  }
  SetNormalColour();
}

DriveList BuildDriveList(int without_drive) {
  DriveList list;
  int before = DosGetDrive();
  for (int d = 0; d < 26; d++) {
    if (d == without_drive) continue;
    if (DosSetDrive(d) == 0 && DosGetDrive() == d) list.drive[list.count++] = d;
  }
  DosSetDrive(before);
  return list;
}

int DriveMenuOver(const DriveList& list) {
  const int n = list.count;
  if (n == 0) return -1;
  SaveWholeScreen();
  MouseWaitRelease();
  int position = 0;
  for (int i = 0; i < n; i++)
    if (list.drive[i] == DosGetDrive()) position = i;
  int button = 0;
  MousePresses(&button, nullptr, nullptr);  // earlier presses do not count
  int result = -2;
  DrawDriveMenu(list, position);
  while (result == -2) {
    int key = 0;
    if (KeyPressed() || KeyInputEnded()) {
      key = GetKey();
    } else {
      int b = 0, col = 0, row = 0, right = 1;
      bool left_click = MousePresses(&b, &col, &row) > 0;
      if (!left_click && MousePresses(&right, nullptr, nullptr) == 0) {
        WaitForInput(50);
        continue;
      }
      int at = col + n - 41;
      if (left_click && row == 10 && at >= 0 && at / 2 < n) {
        position = at / 2;
        key = KEY_ENTER;
      } else {
        key = KEY_ESC;
      }
    }
    int letter = KeyUpper(key);
    if (letter >= 'A' && letter <= 'Z') {
      for (int i = 0; i < n; i++)
        if (list.drive[i] == letter - 'A') result = list.drive[i];
      continue;
    }
    switch (key) {
      case KEY_ENTER: result = list.drive[position]; break;
      case KEY_ESC:
      case KEY_CTRL_C: result = -1; break;
      case KEY_LEFT: position = position > 0 ? position - 1 : n - 1; break;
      case KEY_RIGHT: position = position < n - 1 ? position + 1 : 0; break;
      case KEY_HOME: position = 0; break;
      case KEY_END: position = n - 1; break;
      default: break;
    }
    DrawDriveMenu(list, position);
  }
  MouseWaitRelease();
  RestoreWholeScreen();
  return result;
}

void ReplaceArchiveDrive(int drive) {
  char* name = frame.archive_name;
  std::string rest = HasDrive(name) ? name + 2 : name;
  if (rest.size() + 3 > sizeof frame.archive_name) return;  // no room: the name stays whole
  std::snprintf(name, sizeof frame.archive_name, "%c:%s", 'A' + drive, rest.c_str());
}

int DriveMenu() { return DriveMenuOver(BuildDriveList()); }

int SelectDestinationDrive() {
  DriveList list = BuildDriveList(DriveOf(frame.temp_dir[0] ? frame.temp_dir : frame.archive_name));
  if (list.count == 0) return -1;
  DrawBox(10, 8, 74, 13, 7, "Select destination drive");
  SelectWindow(FullScreen);
  MsgPrintf("%`%^%#rSelect drive for volumes with autodetection size", 1, 9);
  box_shadow = false;
  int drive = DriveMenuOver(list);
  box_shadow = true;
  if (drive < 0) return -1;
  ReplaceArchiveDrive(drive);
  return drive;
}
