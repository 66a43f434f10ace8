// quick_search.cpp - QuickSearch: typing a name's beginning moves the highlight to it.
#include <cctype>
#include <cstring>

#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/shell_loop.h"
#include "shell/shell_state.h"

namespace {

// Compared as the name is shown: a typed key is a code page 437 character, and so is
// each glyph of a name in UTF-8.
bool BeginsWith(const std::string& host_name, const char* text) {
  size_t n = std::strlen(text);
  if (host_name.size() < n) return false;
  const std::string name = NameGlyphs(host_name.c_str());
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::toupper(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

// The first entry from `from` (wrapping to the top when wrap) whose name begins with text.
int32_t FindEntry(const char* text, int32_t from, bool wrap) {
  for (int32_t i = from; i < panel.panel_count; i++)
    if (BeginsWith(panel.entries[i].host_name, text)) return i;
  if (wrap)
    for (int32_t i = 0; i < from && i < panel.panel_count; i++)
      if (BeginsWith(panel.entries[i].host_name, text)) return i;
  return -1;
}

void ShowText(const char* text) {
  int row = screen.rows - 2;
  MsgPrintf("%#n%`%15s", 4, row, "");
  MsgPrintf("%#h%`%s", 4, row, text);
}

}  // namespace

int QuickSearch(int first_key) {
  if (first_key < 32 || first_key > 255) return 0;
  int r = screen.rows;
  SelectWindow(FullScreen);
  MsgPrintf("%#r%`%^Looking for name", 1, r - 3);
  MsgPrintf("%#n%`%62s", 4, r - 2, "");
  char text[14] = {};
  int length = 0;
  int key = first_key;
  for (;;) {
    if (key == KEY_ESC) return 0;
    if (key == KEY_BACKSPACE) {
      if (length > 0) text[--length] = 0;
    } else if (key == 10) {  // Ctrl-Enter: the next match after the cursor
      int32_t found = FindEntry(text, panel.panel_cursor + 1, true);
      if (found >= 0) panel.panel_cursor = found;
    } else if (key >= 32 && key <= 255) {
      if (length < 13) {
        text[length] = static_cast<char>(std::toupper(key));
        text[length + 1] = 0;
        int32_t found = FindEntry(text, 0, false);
        if (found >= 0) {
          length++;
          panel.panel_cursor = found;
        } else {
          text[length] = 0;
        }
      }
    } else {
      return key;
    }
    ClampPanelCursor();
    DrawPanelRows();
    ShowText(text);
    key = GetKey();
  }
}
