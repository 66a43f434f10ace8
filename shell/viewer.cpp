// viewer.cpp - ViewFile: the viewer's loop, its keys, its mouse scrolling and its help box.
//
// Each pass draws the page (or goes on with an active search), then waits for a key. When
// a page or a search needs bytes that are not there yet, the loop leaves with 0 and the
// caller (the extraction of a member) calls it again after its next write.
#include <cstring>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/clock_signal.h"
#include "memory/os_shell.h"
#include "platform/platform.h"
#include "shell/viewer.h"

namespace {

constexpr int kRepeatMs = 40;        // scrolling steps while the left button is held ...
constexpr int kRepeatDelayMs = 300;  // ... after this first pause
constexpr int kIdleWaitMs = 30000;   // a resize or a key ends the wait sooner
constexpr int kResized = -2;         // ViewerKey's answer when the terminal changed its size
constexpr int kF2 = KEY_F1 + 1, kF4 = KEY_F1 + 3, kF6 = KEY_F1 + 5, kF7 = KEY_F1 + 6;

void ShowColumn() { MsgPrintf("%#I%`Col %-3d", 60, 1, viewer_state.view_col); }

void ShowViewerHelp() {
  DrawBox(9, 6, 71, 20, 3, "Help");
  MsgPrintf("%#i%`%^ZOK VIEWER", 35, 8);
  MsgPrintf("%#i%`CURSOR MOVEMENT", 15, 10);
  MsgPrintf("%#i%`FUNCTION KEYS", 41, 10);
  SetWindow(16, 11, 80, 25);
  MsgPrintf("%#iLine up       %c\n", 0x18);
  MsgPrintf("%#iLine down     %c\n", 0x19);
  MsgPrintf("%#iChar left     %c\n", 0x1B);
  MsgPrintf("%#iChar right    %c\n", 0x1A);
  MsgPrintf("%#iPage up       PgUp\n");
  MsgPrintf("%#iPage down     PgDn\n");
  MsgPrintf("%#iTop of file   Home\n");
  MsgPrintf("%#iEnd of file   End\n");
  SetWindow(42, 11, 80, 25);
  MsgPrintf("%#iF1     Help\n");
  MsgPrintf("%#iF2     Toggle Wrap/Unwrap\n");
  MsgPrintf("%#iF4     Toggle Text/Hex\n");
  MsgPrintf("%#iF6     Select EOL sequence\n");
  MsgPrintf("%#iF7     Search string\n");
  MsgPrintf("%#iShift-F7  Continue search\n");
  MsgPrintf("%#iF10    Return\n");
  SelectWindow(FullScreen);
  WaitKeyOrTimeout(0);
}

// The key a left-button position stands for: the bottom row's function keys, else the
// upper part scrolls up, the lower part down, the sides left and right. 0: none.
int MouseKeyAt(int column, int row, bool* function_key) {
  const int rows = screen.rows;
  *function_key = false;
  if (column >= SCREEN_COLS || row >= rows) return 0;  // beside the screen of a larger terminal
  *function_key = row == rows - 1;
  if (*function_key) return KEY_F1 + (column / 8 > 9 ? 9 : column / 8);
  if (row < rows / 2 - 3) return KEY_UP;
  if (row > rows / 2 + 3) return KEY_DOWN;
  if (column <= 29) return KEY_LEFT;
  if (column >= 61) return KEY_RIGHT;
  return 0;
}

// The next key, or one made from the mouse: a left press gives the key of its position at
// once, and while the button is held it repeats (after kRepeatDelayMs, every kRepeatMs);
// on the bottom row the key comes after the release.
int ViewerKey() {
  static uint64_t next_repeat_ms = 0;
  for (;;) {
    if (KeyPressed() || KeyInputEnded()) return GetKey();
    int column = 0, row = 0;
    bool function_key = false;
    if (MouseGetState(&column, &row) & 1) {
      int button = 0;
      const bool fresh = MousePresses(&button, nullptr, nullptr) > 0;
      const int key = MouseKeyAt(column, row, &function_key);
      if (function_key) {
        MouseWaitRelease();
        MousePresses(&button, nullptr, nullptr);
        return key;
      }
      const uint64_t now = DosMonotonicMs();
      if (fresh || now >= next_repeat_ms) {
        next_repeat_ms = now + (fresh ? kRepeatDelayMs : kRepeatMs);
        if (key != 0) return key;
      }
      WaitForInput(kRepeatMs);
      continue;
    }
    // A click that came and went between two looks.
    int button = 0, pc = 0, pr = 0;
    if (MousePresses(&button, &pc, &pr) > 0) {
      int key = MouseKeyAt(pc, pr, &function_key);
      if (key != 0) return key;
    }
    if (ScreenResized()) return kResized;
    WaitForInput(kIdleWaitMs);
  }
}

void StartSearch() {
  ViewerState& v = viewer_state;
  if (v.search_text[0] == 0) return;
  v.search_active = true;
  v.search_start = v.view_pos;
  v.search_next = v.found_pos >= v.view_pos ? v.found_pos + static_cast<int64_t>(std::strlen(v.search_text))
                                            : v.view_pos;
}

void AskSearchText() {
  ViewerState& v = viewer_state;
  char before[sizeof v.search_text];
  std::memcpy(before, v.search_text, sizeof before);
  OpenCentredBox(64, 2, 7, "Search");
  MsgPrintf("%`", 11, 200);
  int accepted = EditLine(v.search_text, v.search_text, VIEW_SEARCH_MAX, 0, 3, nullptr);
  SetCursorShape(CURSOR_HIDDEN);
  if (std::strcmp(before, v.search_text) != 0) v.found_pos = -1;  // another text starts afresh
  if (accepted == 1) StartSearch();
}

// Acts on one key; true when the viewer is left.
bool ViewerAct(int handle, int key) {
  ViewerState& v = viewer_state;
  const int rows = screen.rows;
  switch (key) {
    case KEY_ESC:
    case KEY_F10: return true;
    case kResized:  // the page follows on the next pass, at the new size
      RestoreScreenRect(1, 1, SCREEN_COLS, 1, v.title_row);
      DrawViewerKeyBar();
      break;
    case KEY_ALT_J: RunOsShell(); break;
    case KEY_F1: ShowViewerHelp(); break;
    case kF2:
      v.view_wrap ^= 1;
      DrawViewerKeyBar();
      break;
    case kF4:
      v.view_hex ^= 1;
      if (v.view_hex) v.view_pos -= v.view_pos % 16;  // the rows' offsets are multiples of 16
      DrawViewerKeyBar();
      break;
    case kF6:
      v.view_eol = (v.view_eol + 1) % 3;
      DrawViewerKeyBar();
      break;
    case kF7: AskSearchText(); break;
    case KEY_SHIFT_F7: StartSearch(); break;
    case KEY_HOME:
    case KEY_CTRL_HOME:
    case KEY_CTRL_PGUP:
      v.view_pos = 0;
      v.match_pos = VIEW_NO_MATCH;
      v.found_pos = -1;
      break;
    case KEY_UP: MoveViewLines(handle, -1); break;
    case KEY_PGUP: MoveViewLines(handle, 3 - rows); break;
    case KEY_DOWN:
      if (v.page_complete) MoveViewLines(handle, 1);
      break;
    case KEY_PGDN:
      if (v.page_complete) MoveViewLines(handle, rows - 3);
      break;
    case KEY_END:
    case KEY_CTRL_END:
    case KEY_CTRL_PGDN: v.end_requested = true; break;
    case KEY_LEFT:
      if (!v.view_hex && v.view_col > 0) v.view_col--;
      break;
    case KEY_RIGHT:
      if (!v.view_hex && v.view_col < VIEW_MAX_COL) v.view_col++;
      break;
    case KEY_CTRL_LEFT:
      if (!v.view_hex) v.view_col = v.view_col <= 40 ? 0 : v.view_col - 40;
      break;
    case KEY_CTRL_RIGHT:
      if (!v.view_hex) v.view_col = v.view_col > 79 ? VIEW_MAX_COL : v.view_col + 40;
      break;
    default: break;
  }
  ShowColumn();
  return false;
}

// Leaving to wait for more data: the user may still leave meanwhile with Esc or F10
// (other keys pressed while the data is missing are dropped). 0, or -1 when left.
int LeaveForData(int handle, int64_t saved_pos) {
  bool left = false;
  while (!KeyInputEnded() && KeyPressed()) {
    int key = GetKey();
    if (key == KEY_ESC || key == KEY_F10) left = true;
  }
  DosSeek(handle, saved_pos, 0);
  if (left) return -1;
  ShowMessage("Wait", "Extracting", 7);
  return 0;
}

void ResetViewer() {
  ViewerState& v = viewer_state;
  v.search_text[0] = 0;
  v.search_active = false;
  v.search_failed = false;
  v.end_requested = false;
  v.match_pos = VIEW_NO_MATCH;
  v.match_len = 0;
  v.found_pos = -1;
  v.view_col = 0;
  v.view_pos = 0;
  v.page_end = 0;
  v.page_complete = false;
  v.first_draw = true;
}

}  // namespace

int ViewFile(int handle, int64_t available, int64_t size, bool init) {
  ViewerState& v = viewer_state;
  if (init) {
    ResetViewer();
    SelectWindow(FullScreen);
    MsgPrintf("%#I%`%80s", 1, 1, "");
    MsgPrintf("%#I%`Col %-3d", 60, 1, 0);
    DrawViewerKeyBar();
    MouseWaitRelease();
    return 0;
  }
  v.size = size < 0 ? 0 : size;
  v.available = available < 0 ? 0 : available > v.size ? v.size : available;
  const bool complete = v.available >= v.size;
  MouseShow();
  SelectWindow(FullScreen);
  const int64_t saved_pos = DosTell(handle);
  SaveScreenRect(1, 1, SCREEN_COLS, 1, v.title_row);  // the caller's title, kept across a resize
  for (;;) {
    if (v.end_requested && complete) {
      v.view_pos = v.size;
      MoveViewLines(handle, 3 - screen.rows);
      v.end_requested = false;
    }
    if (v.end_requested) return LeaveForData(handle, saved_pos);
    if (v.search_active && !ViewerSearch(handle) && !complete) return LeaveForData(handle, saved_pos);
    if (!v.search_active && DrawViewerPage(handle) == -1 && !complete) return LeaveForData(handle, saved_pos);
    if (v.search_failed) {
      v.search_failed = false;
      MessageBox("Search", "Search string not found", 1007, 2000);
      continue;
    }
    if (v.search_active) {  // the whole file was searched
      v.search_active = false;
      v.view_pos = v.search_start;
      v.search_failed = true;
      continue;
    }
    if (ViewerAct(handle, ViewerKey())) {
      DosSeek(handle, saved_pos, 0);
      return -1;
    }
  }
}
