// options_menu.cpp - OptionsMenu (F9): the menu of settings, which remembers its last item.
#include "console/keyboard.h"
#include "console/menu_select.h"
#include "console/screen.h"
#include "shell/settings_dialogs.h"
#include "shell/shell_keys.h"

OptionsMenuState options_menu;

namespace {

constexpr const char* kItems[] = {
    "Configuration...               ", "Set password              ALT-P", "Work directory            ALT-W",
    "Default comment file           ", "External viewer                ", "Change disk               ALT-D",
    "Save setup                ALT-S",
};
constexpr int kCount = sizeof kItems / sizeof kItems[0];
// The key code each item hands back, by item - 1 (the first runs the dialog).
constexpr int kItemKeys[kCount] = {KEY_FULL_REDRAW, KEY_ALT_P, KEY_ALT_W, KEY_COMMENT_FILE,
                                   KEY_VIEWER,      KEY_ALT_D, KEY_ALT_S};

}  // namespace

int OptionsMenu() {
  SaveWholeScreen();
  int choice = MenuSelect(kItems, kCount, options_menu.item, 0, 0, 0, "Options");
  RestoreWholeScreen();
  if (choice < 1 || choice > kCount) {
    options_menu.item = 1;
    return 0;
  }
  options_menu.item = choice;
  if (choice == 1) RunConfigDialog();
  return kItemKeys[choice - 1];
}
