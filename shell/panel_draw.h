// panel_draw.h - drawing the panel screen: frame, rows, status line, key bar.
//
// Layout (R = screen.rows): frame rows 1..R-1, title on row 1, column heads on row 2,
// separators on rows 3 and R-3, entries on rows 4..R-4 (R-7 lines), the status line on
// row R-2 and the key bar on row R. The directory panel's entries use columns 2..41; the
// information pane fills columns 42..79.
#pragma once

#include <cstdint>
#include <span>

#include "shell/shell_state.h"

// Number of entry lines on the screen (R - 7).
int PanelLines();

// The pieces the directory panel and the archive panel draw alike.
// A cell of the cell buffer: character ch (a code page 437 byte) in attribute attr.
inline uint16_t PanelCell(int ch, int attr) { return static_cast<uint16_t>((ch & 0xFF) | (attr << 8)); }
// The attribute of the column bars and empty lines: light cyan on blue, or grey on black
// without colour.
int PanelBarAttr();
// ch in the bar attribute at each of the columns on row.
void DrawPanelBars(std::span<const int> columns, int row, int ch);
// The entry area (columns 2..last_col, rows 4..R-4) cleared in the bar attribute, and
// the frame over rows 1..R-1.
void ClearPanelFrame(int last_col);
// The separators on rows 3 and R-3 with their junctions at the bar columns, and the bars
// on the entry rows between them.
void DrawPanelRules(std::span<const int> bars);

// Keeps panel_cursor in 0..panel_count-1 and panel_top so that the cursor is visible.
void ClampPanelCursor();

// The 40 cells of a directory panel line (columns 2..41) for an entry; highlighted
// selects the cursor's colours. cells receives 40 cells.
void FormatDirectoryRow(const PanelEntry& entry, bool highlighted, uint16_t* cells);
// Writes the visible lines straight into the cell buffer (lines without an entry are
// blanked) and puts the console cursor on column 42 of the highlighted line.
void DrawPanelRows();
// The status line: the highlighted name, or what is selected.
void DrawStatusLine();

// The ten labels of a key bar (six characters each).
enum KeyBarSet : int { KEYS_DIRECTORY = 0, KEYS_DIRECTORY_ALT = 1, KEYS_ARCHIVE = 2, KEYS_ARCHIVE_ALT = 3 };
const char* const* KeyBarLabels(int set);
// Row R: keys 1..10 with their labels; a key whose bit (i-1) is set in mask shows blank.
void DrawKeyBar(const char* const* labels, unsigned mask);
// The directory panel: mode 0 everything (clears the panel area, frame, title, heads,
// separators, lines and junctions, rows, status line, key bar), 1 only the key bar,
// 2 the key bar with the Alt labels.
void DrawDirectoryPanel(int mode);
