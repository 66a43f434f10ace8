// panel_draw.cpp - the panel screen: DrawDirectoryPanel, DrawPanelRows, the status line,
// DrawKeyBar, ClampPanelCursor, and the frame and rules the archive panel draws too.
//
// Entry lines are built as cells and copied into the cell buffer in one piece per line
// (no console output per character), with their attributes exactly as given, also in
// black and white.
#include "shell/panel_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/info_panes.h"
#include "shell/panel_read.h"

namespace {

// Draws the panel screen in two ways: frame, title, status line and key bar go through the
// console, while entry lines are composed as arrays of cells and copied to the screen a row at a
// time. DrawDirectoryPanel runs the steps from the background up, so later ones draw over the
// frame and rules. What is shown comes from the shared panel, screen and frame state. In the
// archive panel, the row and status routines hand over to their archive counterparts. The cursor
// must be within the list before drawing, which ClampPanelCursor ensures.
constexpr int kFrameFg = 11, kFrameBg = 1;
constexpr uint16_t kLine = 0x1B;  // light cyan on blue
// Columns of the directory panel's vertical lines (the last one borders the pane).
constexpr int kDirectoryBars[] = {16, 27, 36, 42};

// The high nibble is the background and the low nibble the text colour, so 0x1E is yellow on blue.
int LineAttr(bool selected, bool highlighted) {
  if (screen.color_on) {
    if (selected) return highlighted ? 0x3E : 0x1E;
    return highlighted ? 0x30 : 0x1B;
  }
  // On a mono adapter a selected line under the cursor looks like any other cursor line; only the
  // mark in its first cell tells them apart.
  if (selected) return highlighted ? (screen.mono_adapter ? 0x70 : 0x7F) : 0x0F;
  return highlighted ? 0x70 : 0x07;
}

// Reads exactly count bytes and needs no terminator, so the fixed fields must be filled
// completely.
void PutText(uint16_t* cells, const char* text, int count, int attr) {
  for (int i = 0; i < count; i++) cells[i] = PanelCell(static_cast<unsigned char>(text[i]), attr);
}

// The 12 cells of the name field: base name, then the extension in the last three
// columns when the name has the 8.3 shape; other names as they are.
void FormatName(const PanelEntry& e, char out[12]) {
  // The blanks fill the unused columns, as no terminator is written. "readme.txt" becomes
  // "readme", three blanks, "txt".
  std::memset(out, ' ', 12);
  const char* name = e.name;
  size_t len = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  // A leading dot starts no extension, so ".profile" stays whole, as does "notes.html" with its
  // four letters. ".." needs its own test because its last dot is not the first character and
  // would be dropped.
  bool split = dot && dot != name && static_cast<size_t>(dot - name) <= 8 && std::strlen(dot + 1) <= 3 &&
               std::strcmp(name, "..") != 0;
  if (split) {
    std::memcpy(out, name, static_cast<size_t>(dot - name));
    std::memcpy(out + 9, dot + 1, std::strlen(dot + 1));
  } else {
    std::memcpy(out, name, len > 12 ? 12 : len);
  }
  // In a split name column 8 is the free gap between base and extension.
  if (e.attr & ATTR_HIDDEN) out[8] = static_cast<char>(0xB0);
}

void FormatSize(const PanelEntry& e, char out[10]) {
  static const char kUp[10] = {0x10, 'U', 'P', '\xC4', '\xC4', '\xC4', 'D', 'I', 'R', 0x11};
  static const char kSub[10] = {0x10, 'S', 'U', 'B', '\xC4', '\xC4', 'D', 'I', 'R', 0x11};
  if (e.stamp[0] == '*') {
    std::memset(out, ' ', 10);
  } else if (e.attr & ATTR_DIRECTORY) {
    std::memcpy(out, e.host_name[0] == '.' ? kUp : kSub, 10);
  } else {
    char buf[16];
    // Ten columns: sizes past 9,999,999,999 bytes show as that.
    std::snprintf(buf, sizeof buf, "%10llu", static_cast<unsigned long long>(std::min<uint64_t>(e.size, 9999999999ull)));
    // The width pads short sizes to ten characters and the limit stops longer ones, so the copy
    // never cuts a digit.
    std::memcpy(out, buf, 10);
  }
}

void DrawTitle() {
  std::string title = " ";
  title += panel.drive;
  title += ":\\" + ShownName(panel.directory, 1000) + " ";
  title = FitTitle(title, 76);
  // Centred by glyphs, not bytes, as UTF-8 letters take several bytes: 76 glyphs start at column 3
  // and end at 78, inside the frame.
  int col = 41 - GlyphWidth(title) / 2;
  SelectWindow(FullScreen);
  MsgPrintf("%#I%`%s", col, 1, title.c_str());
}

}  // namespace

int PanelLines() { return screen.rows - 7; }

int PanelBarAttr() { return screen.color_on ? kLine : 0x07; }

void DrawPanelBars(std::span<const int> columns, int row, int ch) {
  for (int col : columns) {
    SetCellPos(col, row);
    PutCell(PanelCell(ch, PanelBarAttr()));
  }
}

void ClearPanelFrame(int last_col) {
  int r = screen.rows;
  SelectWindow(FullScreen);
  SetNormalColour();
  // The window limits the clearing to the entry area; with last_col 41 the information pane keeps
  // its contents. The full screen is selected again before the frame, whose coordinates are
  // absolute.
  SetWindow(2, 4, last_col, r - 4);
  SetTextAttr(PanelBarAttr());
  ClearWindow();
  SelectWindow(FullScreen);
  DrawFrame(1, 1, 80, r - 1, kFrameFg, kFrameBg, true);
}

void DrawPanelRules(std::span<const int> bars) {
  int r = screen.rows;
  SetScrolling(false);
  for (int row : {3, r - 3}) MsgPrintf("%~%`╟%$╢", kFrameFg, kFrameBg, 1, row, 0xC4, 78);
  SetScrolling(true);
  // The junctions replace cells of the finished rules, so they must come after them.
  DrawPanelBars(bars, 3, 0xC2);
  DrawPanelBars(bars, r - 3, 0xC1);
  for (int row = 4; row <= r - 4; row++) DrawPanelBars(bars, row, 0xB3);
}

void ClampPanelCursor() {
  // Handled first because the next line would set the cursor to -1 for an empty panel.
  if (panel.panel_count <= 0) {
    panel.panel_cursor = panel.panel_top = 0;
    return;
  }
  if (panel.panel_cursor >= panel.panel_count) panel.panel_cursor = panel.panel_count - 1;
  if (panel.panel_cursor < 0) panel.panel_cursor = 0;
  // This is cursor - PanelLines() + 1, which puts the cursor on the last line. With 25 rows there
  // are 18 lines, so cursor 18 and top 0 give top 1.
  if (panel.panel_cursor >= panel.panel_top + PanelLines()) panel.panel_top = panel.panel_cursor - screen.rows + 8;
  if (panel.panel_cursor < panel.panel_top) panel.panel_top = panel.panel_cursor;
  if (panel.panel_top < 0) panel.panel_top = 0;
}

void FormatDirectoryRow(const PanelEntry& e, bool highlighted, uint16_t* cells) {
  bool selected = (e.attr & PANEL_SELECTED) != 0;
  int attr = LineAttr(selected, highlighted);
  int bar = PanelBarAttr();
  // Cell k lands in column k + 2, so the bars in cells 14, 25 and 34 meet columns 16, 27 and 36 of
  // kDirectoryBars. They keep their own attribute on the cursor line too.
  cells[0] = PanelCell(selected ? 0xFB : ' ', attr);
  cells[1] = PanelCell((e.attr & PANEL_ENCRYPTED) ? '*' : ' ', attr);
  char name[12];
  FormatName(e, name);
  PutText(cells + 2, name, 12, attr);
  cells[14] = PanelCell(0xB3, bar);
  char size[10];
  FormatSize(e, size);
  PutText(cells + 15, size, 10, attr);
  cells[25] = PanelCell(0xB3, bar);
  char date[8], time[5];
  // The mask drops the two top bits, so a digit carrying either still counts as a digit. A blank
  // stamp, as ".." has, fails the test and leaves date and time empty.
  char first = static_cast<char>(e.stamp[0] & 0x3F);
  if (first >= '0' && first <= '9') {
    const char* s = e.stamp;
    // The stamp holds five digit pairs: "2405311430" gives "24-05-31" and "14:30".
    char d[9] = {static_cast<char>(s[0] & 0x3F), s[1], '-', s[2], s[3], '-', s[4], s[5], 0};
    std::memcpy(date, d, 8);
    char t[6] = {s[6], s[7], ':', s[8], s[9], 0};
    std::memcpy(time, t, 5);
  } else {
    std::memset(date, ' ', 8);
    std::memset(time, ' ', 5);
  }
  PutText(cells + 26, date, 8, attr);
  cells[34] = PanelCell(0xB3, bar);
  PutText(cells + 35, time, 5, attr);
}

void DrawPanelRows() {
  if (frame.stdout_mode) return;
  if (frame.in_archive_panel) {
    DrawArchiveRows();
    return;
  }
  int lines = PanelLines();
  uint16_t cells[40];
  for (int i = 0; i < lines; i++) {
    int32_t index = panel.panel_top + i;
    int row = 4 + i;
    if (index < panel.panel_count) {
      FormatDirectoryRow(panel.entries[index], index == panel.panel_cursor, cells);
    } else {
      for (int c = 0; c < 40; c++) cells[c] = PanelCell(' ', PanelBarAttr());
      cells[14] = cells[25] = cells[34] = PanelCell(0xB3, PanelBarAttr());
    }
    RestoreScreenRect(2, row, 41, row, cells);  // column 42 belongs to the frame and the pane
  }
  SelectWindow(FullScreen);
  // With top 5 and cursor 7 this is row 6; an empty panel uses row 4 instead.
  int cursor_row = 4 + (panel.panel_cursor - panel.panel_top);
  GotoXY(42, panel.panel_count > 0 ? cursor_row : 4);
}

void DrawStatusLine() {
  if (frame.stdout_mode) return;
  int row = screen.rows - 2;
  SelectWindow(FullScreen);
  SetScrolling(false);
  if (frame.in_archive_panel) DrawArchiveStatus(row);
  else MsgPrintf("%#n%`             ", 67, row);
  // The text starts at column 4, so a name of 63 glyphs ends at column 66, just before the field
  // at 67.
  MsgPrintf("%#n%`  ", 2, row);
  if (panel.selected_count == 0 && panel.selected_dirs == 0) {
    if (panel.panel_count > 0) {
      // The real name, cut to the line.
      MsgPrintf("%s", ShownName(panel.entries[panel.panel_cursor].host_name, 63).c_str());
    }
  } else {
    // The counts as long: a panel holds more entries than a 16-bit %d shows.
    MsgPrintf("%#hSelected ");
    if (panel.selected_dirs > 0) {
      MsgPrintf("%#h%ld %s", static_cast<long>(panel.selected_dirs), panel.selected_dirs == 1 ? "directory" : "directories");
      if (panel.selected_count > 0) MsgPrintf("%#h and ");
    }
    if (panel.selected_count > 0) {
      PrintGrouped(panel.selected_bytes);
      MsgPrintf("%#h bytes in %ld %s", static_cast<long>(panel.selected_count), panel.selected_count == 1 ? "file" : "files");
    }
  }
  int x = WhereX();
  // Blanks out what a longer earlier text left behind, up to column 66.
  if (x < 67) MsgPrintf("%#n%$", ' ', 67 - x);
  SetScrolling(true);
}

const char* const* KeyBarLabels(int set) {
  static const char* const kLabels[4][10] = {
      {"Help  ", "Add   ", "View  ", "Fresh ", "Volume", "Move  ", "Update", "Delete", "Option", "Quit  "},
      {"      ", "Solid ", "View..", "SFX   ", "SFXVol", "SolVol", "SolSVl", "Repair", "SolSFX", "      "},
      {"Help  ", "Test  ", "View  ", "Extr  ", "Commen", "ExCurD", "SFX   ", "Delete", "Option", "Quit  "},
      {"      ", "      ", "View..", "ExtrTo", "FilCmt", "AddRec", "Lock  ", "      ", "      ", "      "},
  };
  return kLabels[set & 3];
}

void DrawKeyBar(const char* const* labels, unsigned mask) {
  if (frame.stdout_mode) return;
  SelectWindow(FullScreen);
  // The ten keys fill all 80 columns: nine of 1 + 6 + 1 and the last of 2 + 6. Writing the bottom
  // right cell could otherwise scroll the screen.
  SetScrolling(false);
  GotoXY(1, screen.rows);
  for (int i = 1; i <= 10; i++) {
    const char* label = (mask >> (i - 1)) & 1 ? "      " : labels[i - 1];
    MsgPrintf("%#b%d%#I%6.6s", i, label);
    if (i < 10) MsgPrintf("%#b ");
  }
  SetScrolling(true);
}

void DrawDirectoryPanel(int mode) {
  if (frame.stdout_mode) return;
  // 0x7A has bits 1, 3, 4, 5 and 6 set, which blanks keys 2, 4, 5, 6 and 7; 0x100 below blanks key
  // 9 of the Alt set.
  unsigned mask = memory.pack_memory_low ? 0x7A : 0;
  if (mode == 1 || mode == 2) {
    if (mode == 2 && memory.pack_memory_low) mask |= 0x100;
    DrawKeyBar(KeyBarLabels(mode == 2 ? KEYS_DIRECTORY_ALT : KEYS_DIRECTORY), mask);
    return;
  }
  ClearPanelFrame(41);
  DrawTitle();
  MsgPrintf("%#h%`     Name         Size      Date   Time    %35s", 2, 2, "");
  DrawPanelRules(kDirectoryBars);
  DrawStatusLine();
  DrawKeyBar(KeyBarLabels(KEYS_DIRECTORY), mask);
  // Drawn last because it leaves the console cursor beside the highlighted line, and the status
  // line and key bar move it.
  DrawPanelRows();
}
