// info_directory.cpp - DrawDirectoryInfo and PrintGrouped.
#include <cstdio>

#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "shell/info_panes.h"

// Fills the pane beside the directory panel with the program's title, memory use and settings, and
// prints numbers in comma-separated groups of three digits. DrawDirectoryInfo first paints
// headings and blank rows in full-screen coordinates, then narrows the window to the pane so that
// each setting can be one relative line. Both print at the console cursor, so the order of the
// calls decides where text lands.
void PrintGrouped(uint64_t value) {
  // The shortest form whose first group is not zero; values past 32 bits get more groups.
  unsigned groups[8];
  // The do loop stores a group even for 0, so groups[n - 1] exists; 1234567 is stored as 567, 234,
  // 1 and printed from the back.
  int n = 0;
  do {
    groups[n++] = static_cast<unsigned>(value % 1000);
    value /= 1000;
  } while (value && n < 8);
  MsgPrintf("%#h%ld", static_cast<long>(groups[n - 1]));
  for (int i = n - 2; i >= 0; i--) MsgPrintf("%#h,%03ld", static_cast<long>(groups[i]));
}

namespace {

constexpr int kCyan = 11, kGrey = 7, kRed = 12, kBlue = 1;

// The label is itself the format and must take a colour pair and then a string.
void Enabled(const char* label, bool enabled) {
  MsgPrintf(label, enabled ? kCyan : kGrey, kBlue, enabled ? "Enabled   " : "Disabled  ");
}

}  // namespace

void DrawDirectoryInfo() {
  if (frame.stdout_mode) return;
  int r = screen.rows;
  SelectWindow(FullScreen);
  SetScrolling(false);
  MsgPrintf("%#n%`            ZOK archiver             ", 43, 4);
  MsgPrintf("%#n%`            Version 2.01             ", 43, 5);
  MsgPrintf("%#n%`%37s", 43, 6, "");
  MsgPrintf("%#n%`├────────────── Memory ───────────────╢", 42, 7);
  // Rows 8..12 are covered by the memory lines below; with 25 rows this loop paints nothing, with
  // 50 it blanks rows 13..37.
  for (int row = 13; row < r - 12; row++) MsgPrintf("%#n%`%37s", 43, row, "");
  MsgPrintf("%#n%`├───────────── Settings ──────────────╢", 42, r - 12);
  SetWindow(43, 1, 80, r);
  bool ems = memory.ems_handle >= 0;
  long kb = static_cast<long>((memory.work_alloc_size + memory.screen_save_size) / 1024) + (ems ? 64 : 0);
  // The pane is 37 columns wide; a large simulated memory must not wrap the line.
  char line[64];
  // The fields add up to exactly 37 characters while kb has at most three digits; a fourth makes
  // 38 and the cut drops the last blank.
  std::snprintf(line, sizeof line, "   Memory in use %8s  %3ld Kb    ", ems ? "with EMS" : "", kb);
  line[37] = 0;
  MsgPrintf("%#n%`%s", 1, 8, line);
  Enabled("\n   Extract from archive    %~%s", !memory.extract_memory_low);
  Enabled("\n   Add to archive          %~%s", !memory.pack_memory_low);
  Enabled("\n   Add to solid archive    %~%s", !memory.pack_memory_low);
  Enabled("\n   Update solid archive    %~%s", !memory.solid_memory_low);
  bool password = options.password[0] != 0;
  MsgPrintf("%#n%`   Password                %~%s", 1, -11, password ? kRed : kCyan, kBlue,
            password ? "Present   " : "Absent    ");
  static const char* const kLevels[] = {"Storing   ", "Fastest   ", "Fast      ",
                                        "Normal    ", "Good      ", "Best      "};
  // Levels 0..5 index the table; a higher one is shown as Normal.
  MsgPrintf("%#n\n   Compression level       %s", kLevels[setup.level <= 5 ? setup.level : 3]);
  MsgPrintf("\n   Multimedia compression  %s", setup.multimedia ? "Enabled   " : "Disabled  ");
  MsgPrintf("\n   Add recovery record     %s", setup.recovery_size ? "Enabled   " : "Disabled  ");
  MsgPrintf("\n   Add AV to archives      %s", setup.put_av ? "Enabled   " : "Disabled  ");
  MsgPrintf("\n   Make solid archives     %s", setup.always_solid ? "Always    " : "Optional  ");
  MsgPrintf("\n   Log errors to file      %s", setup.log_errors ? "Enabled   " : "Disabled  ");
  MsgPrintf("\n   Default comment file    %s", setup.comment_file[0] ? "Present   " : "Absent    ");
  SelectWindow(FullScreen);
  SetScrolling(true);
}
