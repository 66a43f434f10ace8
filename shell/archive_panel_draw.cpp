// archive_panel_draw.cpp - DrawArchivePanel, the archive panel's lines, its part of the
// status line and the information pane DrawArchiveInfo.
//
// Columns of a line: 2 mark, 3 encryption mark, 4-15 name, 16 |, 17-26 size, 27 |,
// 28 continued-from mark, 29 continued-in mark, 30-39 packed, 40 |, 41-48 date, 49 |,
// 50-54 time, 55 |. The pane beside them fills columns 56..79.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "format/archive_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/shell_state.h"

namespace {

// Paints the archive panel from state filled elsewhere: the entries and cursor in panel, the
// totals in archive_panel and the archive flags in arc. DrawArchivePanel draws the frame, title
// and rules first, then hands over to DrawArchiveRows for the lines and DrawArchiveInfo for the
// pane. FormatArchiveRow builds a line as an array of cells, which DrawArchiveRows puts on the
// screen in one piece. With frame.stdout_mode set, these three drawing functions return at once.
// The bar columns here must agree with the cell numbers used in FormatArchiveRow and
// DrawArchiveRows.
constexpr int kArchiveBars[] = {16, 27, 40, 49, 55};
// Cell c stands at column c + 2, so the bar at column 16 is cells[14]. The bar at column 55 lies
// outside the row and is not rewritten with it.
constexpr int kRowCells = 53;  // columns 2..54

// Moves the start past each separator or drive colon, so "C:\ARC\A.RAR" gives "A.RAR". The result
// points into path and is valid only while that string lives unchanged.
const char* ShortName(const std::string& path) {
  const char* name = path.c_str();
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

bool IsOtherFormat() { return arc.other_format != OTHER_NONE; }

// The other formats are tested first, so the volume and SFX forms matter only for this program's
// own format.
const char* Kind() {
  if (arc.other_format == OTHER_ZIP) return "ZIP archive";
  if (arc.other_format == OTHER_ARJ) return "ARJ archive";
  if (arc.other_format == OTHER_LHA) return "LZH archive";
  if (frame.panel_archive_form == ARCFORM_VOLUME) return arc.sfx_offset > 0 ? "SFX volume" : "Volume";
  if (frame.panel_archive_form == ARCFORM_SFX) return "SFX archive";
  return "Archive";
}

void DrawTitle() {
  std::string title = std::string(" ") + Kind() + " " + ShownName(archive_panel.archive_name, 1000);
  if (!archive_panel.archive_path.empty()) title += " :\\" + ShownName(archive_panel.archive_path, 1000);
  title += " ";
  title = FitTitle(title, 76);
  // Centres the title on the 80 columns: one 20 glyphs wide starts at column 31, and the longest,
  // 76, at column 3.
  int col = 41 - GlyphWidth(title) / 2;
  SelectWindow(FullScreen);
  MsgPrintf("%#I%`%s", col, 1, title.c_str());
}

// The key bar's mask for the archive panel.
unsigned KeyMask(bool alt) {
  // Each bit set here stands for one label of the key bar; the normal and Alt bars have separate
  // bit meanings, so a bit must be added in the right branch.
  bool volume = frame.panel_archive_form == ARCFORM_VOLUME;
  bool lha = arc.other_format == OTHER_LHA;
  unsigned mask = 0;
  if (!alt) {
    if (lha) mask |= 1u << 4;
    if (arc.sfx_offset > 0 || volume) mask |= 1u << 6;
    if (volume || arc.arc_locked) mask |= 1u << 7;
  } else {
    if (lha || volume || arc.arc_locked) mask |= 1u << 4;
    if (IsOtherFormat()) mask |= 1u << 5;  // a recovery record is this format's alone
    if (IsOtherFormat() || arc.arc_locked) mask |= 1u << 6;
  }
  return mask;
}

}  // namespace

void FormatArchiveRow(const PanelEntry& e, bool highlighted, uint16_t* cells) {
  // The name and size columns are those of a directory line; the rest moves right.
  uint16_t dir[40];
  FormatDirectoryRow(e, highlighted, dir);
  // The attribute of the first name cell is reused for the columns added here, so the highlight
  // runs through the whole line.
  int attr = dir[2] >> 8;
  int bar = PanelBarAttr();
  std::memcpy(cells, dir, 26 * sizeof(uint16_t));  // mark .. size and its bar
  // PanelBuilder::Add keeps the volume marks in the two top bits of the first date character.
  // ASCII digits (0x30 to 0x39) leave both bits clear, so the marks can be read back without
  // disturbing the date.
  bool first_volume_mark = (e.stamp[0] & 0x40) != 0, next_volume_mark = (e.stamp[0] & 0x80) != 0;
  bool is_dir = (e.attr & ATTR_DIRECTORY) != 0;
  cells[25] = PanelCell(0xB3, bar);
  cells[26] = PanelCell(first_volume_mark && !is_dir ? 0x11 : ' ', attr);
  cells[27] = PanelCell(next_volume_mark && !is_dir ? 0x10 : ' ', attr);
  // Exactly ten characters are used. Directories get blanks without a terminating zero, which is
  // enough because the loop below copies by count.
  char packed[16];
  if (is_dir || e.stamp[0] == '*')
    std::memset(packed, ' ', 10);
  else
    std::snprintf(packed, sizeof packed, "%10lu", static_cast<unsigned long>(e.packed));
  for (int i = 0; i < 10; i++) cells[28 + i] = PanelCell(static_cast<unsigned char>(packed[i]), attr);
  cells[38] = PanelCell(0xB3, bar);
  // The 14 cells from dir[26] on are date, bar and time; they land in cells 39 to 52, which are
  // columns 41 to 54.
  std::memcpy(cells + 39, dir + 26, 14 * sizeof(uint16_t));  // date, bar, time
}

void DrawArchiveRows() {
  if (frame.stdout_mode) return;
  int lines = PanelLines();
  uint16_t cells[kRowCells];
  for (int i = 0; i < lines; i++) {
    // Lines start at screen row 4, which shows the entry numbered panel_top.
    int32_t index = panel.panel_top + i;
    int row = 4 + i;
    if (index < panel.panel_count) {
      FormatArchiveRow(panel.entries[index], index == panel.panel_cursor, cells);
    } else {
      // Lines below the last entry are blanked as well, so nothing of a longer listing stays
      // behind; the four inner bars are put back at columns 16, 27, 40 and 49.
      for (int c = 0; c < kRowCells; c++) cells[c] = PanelCell(' ', PanelBarAttr());
      cells[14] = cells[25] = cells[38] = cells[47] = PanelCell(0xB3, PanelBarAttr());
    }
    RestoreScreenRect(2, row, 54, row, cells);
  }
  SelectWindow(FullScreen);
  int cursor_row = 4 + (panel.panel_cursor - panel.panel_top);
  GotoXY(55, panel.panel_count > 0 ? cursor_row : 4);
}

void DrawArchiveStatus(int row) {
  if (panel.panel_count == 0) return;
  const PanelEntry& e = panel.entries[panel.panel_cursor];
  // Directories carry 0xFF as method, which is no real method or dictionary code, so they must be
  // caught before the decoding below.
  if ((e.attr & ATTR_DIRECTORY) || panel.panel_cursor == 0) {
    MsgPrintf("%#n%`------------", 68, row);
  } else if (IsOtherFormat()) {
    MsgPrintf("%#n%`-------     ", 68, row);
  } else {
    // The method byte holds the method in bits 0 to 2 and the dictionary code in bits 5 to 7. For
    // example 0x83 gives method 3 and code 4, shown as m3 and 64 << 4 = 1024.
    int dict = 64 << ((e.method >> 5) & 7);
    MsgPrintf("%#n%`m%c %4d", 68, row, '0' + (e.method & 7), dict);
    MsgPrintf("%#n %3d%%", ToPercent(static_cast<int32_t>(e.packed), static_cast<int32_t>(e.size), 100));
  }
}

void DrawArchivePanel(int mode) {
  if (frame.stdout_mode) return;
  // The key bar modes leave the rest of the panel untouched, so a change of the Alt state costs no
  // full redraw.
  if (mode == 1 || mode == 2) {
    DrawKeyBar(KeyBarLabels(mode == 2 ? KEYS_ARCHIVE_ALT : KEYS_ARCHIVE), KeyMask(mode == 2));
    return;
  }
  int r = screen.rows;
  ClearPanelFrame(54);
  DrawTitle();
  MsgPrintf("%#h%`     Name         Size       Packed      Date   Time    %22s", 2, 2, "");
  DrawPanelRules(kArchiveBars);
  // The status line's divider at column 67.
  SetCellPos(67, r - 3);
  PutCell(PanelCell(0xC2, PanelBarAttr()));
  SetCellPos(67, r - 2);
  PutCell(PanelCell(0xB3, PanelBarAttr()));
  SetCellPos(67, r - 1);
  PutCell(PanelCell(0xCF, PanelBarAttr()));
  DrawStatusLine();
  DrawKeyBar(KeyBarLabels(KEYS_ARCHIVE), KeyMask(false));
  DrawArchiveRows();
  DrawArchiveInfo();
}

void DrawArchiveInfo() {
  if (frame.stdout_mode) return;
  int r = screen.rows;
  // The totals cover the whole archive, not just the directory shown, because they are counted
  // before members are filtered by path.
  const ArchiveTotals& t = archive_panel.totals;
  bool own = !IsOtherFormat();
  bool volume = frame.panel_archive_form == ARCFORM_VOLUME;
  SelectWindow(FullScreen);
  SetNormalColour();
  MsgPrintf("%#n%`%23s", 57, 4, "");
  for (int row = 4; row <= r - 4; row++) {
    MsgPrintf("%#n%` ", 56, row);
    MsgPrintf("%#n%` ", 79, row);
  }
  // From here on positions are relative to the window: column 1 is screen column 57, while rows
  // stay the same because the window starts at row 1. Scrolling is off so that a newline near the
  // bottom cannot shift the pane.
  SetWindow(57, 1, 80, r);
  SetScrolling(false);
  GotoXY(1, 5);
  SetNormalColour();
  const char* kind;
  char other_kind[16];
  if (arc.other_format != OTHER_NONE) {
    std::snprintf(other_kind, sizeof other_kind, "%s Arch.",
                  arc.other_format == OTHER_ZIP ? "ZIP" : arc.other_format == OTHER_ARJ ? "ARJ" : "LZH");
    kind = other_kind;
  } else if (volume) {
    kind = arc.sfx_offset > 0 ? "SFX Vol. " : "Volume   ";
  } else {
    kind = frame.panel_archive_form == ARCFORM_SFX ? "SFX Arch." : "Archive  ";
  }
  MsgPrintf("%#n%s", kind);
  MsgPrintf("%#n %12.12s\n", ShownName(ShortName(archive_panel.archive_name), 1000).c_str());
  // Both words are seven characters wide, so either one fully overwrites the other on a redraw.
  auto present = [](bool on) {
    if (on) MsgPrintf("%~Present", 14, 1);
    else MsgPrintf("%~ Absent", 11, 1);
    MsgPrintf("%#n\n");
  };
  if (own) {
    MsgPrintf("%#nArchive type   ");
    if (arc.arc_solid) MsgPrintf("%~  Solid", 14, 1);
    else MsgPrintf("%~ Normal", 11, 1);
    MsgPrintf("%#n\n");
  }
  MsgPrintf("%#nMain comment   ");
  present(arc.arc_has_comment);
  MsgPrintf("%#nFile comments  ");
  present(t.file_comments);
  MsgPrintf("%#nPasswords      ");
  present(t.passwords);
  if (own) {
    MsgPrintf("%#nRecovery data  ");
    present((arc.main_header.head_flags & ARC_RECOVERY) != 0);
    MsgPrintf("%#nLock           ");
    present(arc.arc_locked);
    MsgPrintf("%#nAuth. verif.   ");
    present(arc.arc_has_av);
  }
  // The dictionary is this format's too: members of another format have none to show, as
  // their status line shows no method and dictionary either.
  if (own) MsgPrintf("%#nDictionary     %4d Kb\n", t.dictionary_kb);
  char line[40];
  std::snprintf(line, sizeof line, "Files         %8llu\n", static_cast<unsigned long long>(t.files));
  MsgPrintf("%#n%s", line);
  std::snprintf(line, sizeof line, "Total length  %8llu\n", static_cast<unsigned long long>(t.unpacked));
  MsgPrintf("%#n%s", line);
  std::snprintf(line, sizeof line, "Packed length %8llu\n", static_cast<unsigned long long>(t.packed));
  MsgPrintf("%#n%s", line);
  // A volume gets no ratio: its packed total counts every part stored in it, but its unpacked
  // total leaves out files continued from the volume before, so the two do not match.
  if (!volume) {
    uint64_t part = t.packed, whole = t.unpacked;
    // Large totals are scaled down together before the percentage. Packed 12345 and unpacked 50000
    // become 123 and 500, giving 24. The zero test comes after the scaling, since the division by
    // 100 can itself produce zero.
    if (part > 10000) part /= 100, whole /= 100;
    unsigned ratio = whole == 0 ? 0 : whole < part ? 100 : static_cast<unsigned>(part * 100 / whole);
    MsgPrintf("%#nRatio             %3u%%\n", ratio);
  }
  if (own || arc.other_format == OTHER_ZIP)
    MsgPrintf("%#nVersion to extr.  %d.%d0\n", t.max_version / 10, t.max_version % 10);
  if (arc.other_format != OTHER_LHA && t.host != -2) {
    if (t.host == -1) {
      // -1 must be handled before the table lookup, where it would be a negative index. Codes of
      // 10 and above lie past the tables and get no host line.
      MsgPrintf("%#nHost OS           Many\n");
    } else if (t.host < 10) {
      static const char* const kOwn[10] = {"DOS", "OS/2", "Win95/NT", "Unix", "", "", "", "", "", ""};
      static const char* const kZip[10] = {"DOS", "Amiga", "VAX/VMS", "Unix", "VM/CMS",
                                           "Atari ST", "OS/2", "Mac-OS", "Z-System", "CP/M"};
      static const char* const kArj[10] = {"DOS", "PRIMOS", "Unix", "Amiga", "Mac-OS",
                                           "OS/2", "Apple GS", "Atari ST", "NEXT", "VAX/VMS"};
      const char* const* table = arc.other_format == OTHER_ZIP ? kZip : arc.other_format == OTHER_ARJ ? kArj : kOwn;
      MsgPrintf("%#nHost OS     ");
      MsgPrintf("%#n%10s\n", table[t.host]);
    }
  }
  while (WhereY() < r - 3) MsgPrintf("%#n%23s\n", "");
  // The full window and scrolling are restored for whatever draws next; an early return added
  // above must do the same.
  SelectWindow(FullScreen);
  SetScrolling(true);
}
