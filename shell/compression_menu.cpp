// compression_menu.cpp - CompressionMenu (Alt-M): the compression level of new archives.
#include "console/menu_select.h"
#include "console/screen.h"
#include "shell/settings_dialogs.h"

// Lets the user choose setup.level from six items; any choice outside 1 to 6 leaves it unchanged.
const char* const compression_items[6] = {
    " Storing             ", " Fastest compression ", " Fast compression    ",
    " Normal compression  ", " Good compression    ", " Best compression    ",
};

void CompressionMenu() {
  SaveWholeScreen();
  // Menu items count from 1 and levels from 0: level 2 opens on item 3, and a level above 5 opens
  // on item 4, Normal.
  int initial = setup.level <= 5 ? setup.level + 1 : 4;
  int choice = MenuSelect(compression_items, 6, initial, 0, 0, 0, "Compression");
  RestoreWholeScreen();
  if (choice >= 1 && choice <= 6) setup.level = static_cast<uint8_t>(choice - 1);
}
