// progress.cpp - the work screen of the archive commands, its progress bars and statistics.
//
// The progress routines run inside the data path, so they are throttled (the packing
// bar at most every 100 ms, the total display once per tenth of a second) and draw the
// bars with direct cell fills.
#include "console/progress.h"

#include "console/dialogs.h"
#include "frame/clock_signal.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/platform.h"

int progress_enabled = 0;
int64_t progress_total = 0;
int64_t progress_done = 0;
uint32_t progress_start = 0;
int (*unpack_view_hook)(int32_t, int32_t) = nullptr;

namespace {

constexpr uint16_t kBarCell = 0x13DB;    // █ cyan on blue
constexpr uint16_t kShadeCell = 0x1EB1;  // ▒ yellow on blue

uint32_t last_pack_update_ms = 0;
int shown_file_percent = -1;  // stdout mode: the highest percentage printed for the current file
int32_t last_total_tenths = -1;
uint32_t last_total_start = 0;  // the progress_start the tenths above belong to

struct Hms {
  unsigned h, m, s;
};
Hms ToHms(uint32_t seconds) {
  if (seconds >= 180000) return {50, 50, 50};
  return {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
}

// The current file's bar and percentage in CurrentBox.
void ShowCurrentFile(int32_t done, int32_t total) {
  SelectWindow(CurrentBox);
  SetCellPos(4, screen.rows - 5);
  FillCells(kBarCell, ToPercent(done, total, 35));
  MsgPrintf("%`%3d%%", 33, 2, ToPercent(done, total, 100));
}

}  // namespace

uint32_t ConsoleClockMs() { return MsClock(); }

void DrawWorkScreen(int kind) {
  if (frame.stdout_mode) return;
  const int r = screen.rows;
  const bool short_form = kind == 2;
  SelectWindow(FullScreen);
  SetNormalColour();
  ClearWindow();
  DrawFrame(1, 1, 80, r, 11, 1, true);
  MsgPrintf("%`%#g Files ", 4, 1);
  MsgPrintf("%`%#hName", short_form ? 14 : 16, 2);
  auto separator = [](int row) { MsgPrintf("%`╟%$╢", 1, row, 0xC4, 78); };
  auto cell = [](int column, int row, uint8_t ch) {
    SetCellPos(column, row);
    PutCell(static_cast<uint16_t>(0x1B00 | ch));
  };
  if (!short_form) separator(r - 8);
  separator(r - 4);
  for (int row = short_form ? r - 3 : r - 7; row <= r - 1; row++) cell(41, row, 0xB3);
  if (short_form) {
    cell(41, r - 4, 0xC2);
  } else {
    cell(41, r - 8, 0xC2);
    cell(41, r - 4, 0xC5);
  }
  cell(41, r, 0xCF);
  if (!short_form) {
    MsgPrintf("%`%#g Current ", 4, r - 8);
    MsgPrintf("%`%#g Total ", 45, r - 8);
  }
  MsgPrintf("%`%#g Status ", 4, r - 4);
  MsgPrintf("%`%#g Statistics ", 45, r - 4);
  if (!short_form) {
    SetCellPos(4, r - 5);
    FillCells(kShadeCell, 35);
  }
  if (kind == 0) {
    MsgPrintf("%#h%`", 44, r - 5);
    SetCellPos(44, r - 5);
    FillCells(kShadeCell, 34);
  }
}

void ClearWorkArea(int kind) {
  if (frame.stdout_mode) return;
  if (kind == 0) {
    SetNormalColour();
    SelectWindow(FullScreen);
    ClearWindow();
  } else if (kind == 3) {
    SelectWindow(CurrentBox);
    SetCellPos(4, screen.rows - 5);
    FillCells(kShadeCell, 35);
  }
}

int ToPercent(int32_t part_in, int32_t whole_in, int32_t scale) {
  // Sizes and byte counts are unsigned 32-bit values: one of 2 GB or more arrives here
  // with its sign bit set and is taken as the size it is. The product in 64 bits.
  uint32_t part = static_cast<uint32_t>(part_in);
  uint32_t whole = static_cast<uint32_t>(whole_in);
  if (part > 10000) {
    part /= 100;
    whole /= 100;
  }
  if (whole == 0) return 0;
  if (whole < part) return scale;
  return static_cast<int>(static_cast<int64_t>(part) * scale / whole);
}

namespace {

// part * scale / whole for the 64-bit totals: as ToPercent while both fit in 32 bits.
int TotalsPercent(int64_t part, int64_t whole, int scale = 100) {
  if (part < 0) part = 0;
  if (part <= 0xFFFFFFFFll && whole <= 0xFFFFFFFFll)
    return ToPercent(static_cast<int32_t>(static_cast<uint32_t>(part)), static_cast<int32_t>(static_cast<uint32_t>(whole)), scale);
  if (whole <= 0) return 0;
  return part >= whole ? scale : static_cast<int>(part / 100 * scale / (whole / 100));
}

}  // namespace

void ShowPackProgress(int32_t count, int32_t done, int32_t total) {
  if (!progress_enabled) return;
  CheckUserBreak();
  progress_done += count;
  uint32_t now = MsClock();
  if (done != total && now - last_pack_update_ms < 100) return;
  if (frame.stdout_mode) {
    // Printed text stays: each step once per file, although the compressor reads again
    // at the end of the file and the store fallback reads it a second time.
    int percent = ToPercent(done, total, 100);
    if (percent <= shown_file_percent) return;
    shown_file_percent = percent;
    last_pack_update_ms = now;
    MsgPrintf("\b\b\b\b%3d%%", percent);
    return;
  }
  last_pack_update_ms = now;
  ShowCurrentFile(done, total);
}

void StartFileProgress() { shown_file_percent = -1; }

void ShowTotalProgress() {
  if (!progress_enabled) return;
  CheckUserBreak();
  if (frame.stdout_mode) return;
  int32_t t = static_cast<int32_t>((MsClock() - progress_start) / 100 + 1);
  if (progress_start != last_total_start) {  // a new command: its clock starts again
    last_total_start = progress_start;
    last_total_tenths = -1;
  }
  const bool complete = progress_done == progress_total;
  if (!complete) {
    if (t <= last_total_tenths) return;
    last_total_tenths = t;
  }
  // 64-bit counts: a run of 2 GB and more keeps its rate and estimate.
  const uint64_t done = progress_done > 0 ? static_cast<uint64_t>(progress_done) : 0;
  const uint64_t total = progress_total > 0 ? static_cast<uint64_t>(progress_total) : 0;
  uint64_t rate = done / static_cast<uint64_t>(t);
  if (rate < 50) rate = 50;
  uint32_t estimate = static_cast<uint32_t>((total > done ? total - done : 0) / rate + static_cast<uint64_t>(t));
  SelectWindow(TotalBox);
  int foreground = complete ? 14 : 11;
  Hms elapsed = ToHms(static_cast<uint32_t>(t / 10));
  Hms estimated = ToHms(estimate / 10);
  MsgPrintf("%`Elapsed time    %~%02u:%02u:%02u", 2, 1, foreground, 1, elapsed.h, elapsed.m, elapsed.s);
  MsgPrintf("%`Estimated time  %~%02u:%02u:%02u%`%3d%%", 2, 2, foreground, 1, estimated.h, estimated.m,
            estimated.s, 32, 2, TotalsPercent(progress_done, progress_total));
  SetCellPos(44, screen.rows - 5);
  FillCells(kBarCell, TotalsPercent(progress_done, progress_total, 34));
}

int ShowUnpackProgress(int32_t written, int32_t size) {
  // The viewer reads the keys itself (Esc leaves it and stops the extraction): the break
  // check would take them away from it.
  if (unpack_view_hook && !frame.stdout_mode) {
    DosPollBreak();
    return unpack_view_hook(written, size) ? 1 : 0;
  }
  CheckUserBreak();
  if (frame.stdout_mode) return 0;
  MouseHide();
  if (frame.command[0] == 'P' || (frame.command[0] == CMD_VIEW_EXTRACTED && frame.command[1] == 0)) return 0;
  ShowCurrentFile(written, size);
  SelectWindow(TotalBox);
  Hms elapsed = ToHms((MsClock() - progress_start) / 1000);
  MsgPrintf("%`Elapsed time    %02u:%02u:%02u", 2, 2, elapsed.h, elapsed.m, elapsed.s);
  return 0;
}

void ShowStatistics(int kind, int32_t a, int32_t b, int32_t c, int64_t d, int64_t e) {
  if (frame.stdout_mode) return;
  SelectWindow(StatisticsBox);
  if (kind == 0) {
    MsgPrintf("%`Files       %3ld%`Directories %3ld%`Archives    %3ld%`Size   %8ld%`Packed %8ld%`Ratio     %4d%%",
              2, 1, static_cast<long>(a), 2, 2, static_cast<long>(b), 2, 3, static_cast<long>(c), 21, 1,
              static_cast<long>(d), 21, 2, static_cast<long>(e), 21, 3, TotalsPercent(e, d));
  } else if (kind == 1) {
    MsgPrintf("  Total %ld%`Converted %ld", static_cast<long>(a), 20, 1, static_cast<long>(b));
  } else if (kind == 2) {
    MsgPrintf("  Total %ld%`Commented %ld", static_cast<long>(a), 20, 1, static_cast<long>(b));
  }
}
