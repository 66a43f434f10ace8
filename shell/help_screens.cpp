// help_screens.cpp - ShowHelp: the shell's two pages of keys, over the whole screen.
//
// Page 1 lists the function keys of the directory panel and of the archive panel side by
// side, page 2 the Alt keys and the selection and navigation keys. F1, Up, PgUp, Down and
// PgDn (or a left click) flip the page; any other key (or a right click) leaves, and the
// screen is put back as it was.
#include "shell/help_screens.h"

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "console/screen_state.h"

namespace {

const char* const kFileKeys[] = {
    "F1   Help\n", "F2   Add files to archive\n", "F3   View files\n", "F4   Fresh files\n",
    "F5   Create volumes\n", "F6   Move files to archive\n", "F7   Update files\n",
    "F8   Delete files and directories\n", "F9   Change options\n", "F10  Quit\n",
    "Alt-F2   Create solid archive\n", "Alt-F4   Create SFX archive\n", "Alt-F5   Create SFX volumes\n",
    "Alt-F6   Create solid volumes\n", "Alt-F7   Create solid SFX volumes\n", "Alt-F8   Repair archive\n",
    "Alt-F9   Create solid SFX archive\n",
};
const char* const kArchiveKeys[] = {
    "F1   Help\n", "F2   Test archive files\n", "F3   View archive files\n", "F4   Extract with full path\n",
    "F5   Add archive comment\n", "F6   Extract to current directory\n", "F7   Convert archive to SFX\n",
    "F8   Delete from archive\n", "F9   Change options\n", "F10  Quit\n", "Alt-F4   Extract to path\n",
    "Alt-F5   Add files comment\n", "Alt-F6   Add recovery record\n", "Alt-F7   Lock archive\n",
};
const char* const kAltKeys[] = {
    "Alt-C   toggle color\n", "Alt-D   change drive\n", "Alt-J   OS shell\n",
    "Alt-M   select compression level\n", "Alt-P   enter password\n", "Alt-S   save setup\n",
    "Alt-W   set working directory\n",
};
const char* const kSelectKeys[] = {
    "SPACE,INS   select file\n", "'+'         select group\n", "'-'         unselect group\n",
    "'*'         invert selection\n", "Enter       enter to archive\n",
};

template <size_t N>
void Lines(int left, const char* const (&lines)[N]) {
  SetWindow(left, 6, 80, 25);
  for (const char* line : lines) MsgPrintf("%s", line);
}

void DrawPage(int page) {
  const int r = screen.rows;
  SetNormalColour();
  MsgPrintf("%`%^ Page %d of 2 ", 1, r, page);
  SetWindow(2, 4, 79, r - 3);
  ClearWindow();
  SelectWindow(FullScreen);
  if (page == 1) {
    MsgPrintf("%`File functions", 9, 4);
    MsgPrintf("%`Archive functions", 49, 4);
    Lines(5, kFileKeys);
    Lines(45, kArchiveKeys);
  } else {
    MsgPrintf("%`%^Common functions", 1, 4);
    Lines(5, kAltKeys);
    Lines(45, kSelectKeys);
    MsgPrintf(" %c          go to previous volume\n", 0x1B);
    MsgPrintf(" %c          go to next volume\n", 0x1A);
  }
  SelectWindow(FullScreen);
}

// A key, or a mouse button: the left one is F1, the right one Esc (after the release).
int HelpKey() {
  for (;;) {
    if (KeyPressed() || KeyInputEnded()) return GetKey();
    for (int which = 0; which < 2; which++) {
      int button = which;
      if (MousePresses(&button, nullptr, nullptr) > 0) {
        MouseWaitRelease();
        return which == 0 ? KEY_F1 : KEY_ESC;
      }
    }
    WaitForInput(-1);
  }
}

}  // namespace

void ShowHelp() {
  const int r = screen.rows;
  SaveWholeScreen();
  ClearWorkArea(0);
  DrawFrame(1, 1, 80, r, 11, 1, true);
  MsgPrintf("%`╟%$╢", 1, 3, 0xC4, 78);
  MsgPrintf("%`╟%$╢", 1, r - 2, 0xC4, 78);
  MsgPrintf("%`%^ Help \n", 1, 1);
  MsgPrintf("%^ZOK 1.0  File archiver");
  MsgPrintf("%`%^Run ZOK -? for command-line help", 1, r - 1);
  int page = 1;
  for (;;) {
    DrawPage(page);
    int key = HelpKey();
    if (key != KEY_F1 && key != KEY_UP && key != KEY_PGUP && key != KEY_DOWN && key != KEY_PGDN) break;
    page = 3 - page;
  }
  RestoreWholeScreen();
}
