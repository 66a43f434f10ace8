// shell_state.h - the records of the interactive shell: the panel, the selection and the
// loop, all global and kept between calls of ShellLoop.
//
// A test sets up a shell by filling these records (entries, cursor, counters) and calls
// the panel and selection routines directly; the drawing routines read only these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of a panel. name is what the 12-column field shows; host_name is the entry's
// real name (full length, exact case), which every operation uses.
struct PanelEntry {
  char name[13] = {};       // display name, zero-terminated
  uint64_t size = 0;        // file size (a host file may pass 4 GB); 0 for directories
  uint32_t packed = 0;      // archive panel only
  uint8_t attr = 0;         // DOS attributes & 0x3F; bit 6 encrypted; bit 7 selected
  char stamp[10] = {};      // ten digits (date in the country's order, hour, minute)
  uint8_t method = 0;       // 0xFF for directories
  std::string host_name;
};

constexpr uint8_t PANEL_SELECTED = 0x80;
constexpr uint8_t PANEL_ENCRYPTED = 0x40;
// The layout's own limits; tables grow past them with the simulated memory.
constexpr int32_t PANEL_LAYOUT_ENTRIES = 3878;
constexpr uint32_t PANEL_ENTRY_BYTES = 33;
constexpr int32_t PANEL_SORT_LIMIT = 1968;
constexpr int32_t SELECTION_SAVE_ENTRIES = 4000;

struct PanelState {
  std::vector<PanelEntry> entries;  // panel_count of them
  int32_t panel_count = 0;
  int32_t panel_cursor = 0;
  int32_t panel_top = 0;
  int32_t selected_count = 0;       // selected files
  int32_t selected_dirs = 0;
  uint64_t selected_bytes = 0;
  char drive = 'C';
  std::string directory;            // current directory, DOS form, no leading '\' ("" at the root)
  bool cut_short = false;           // the last read left entries out for memory
};
extern PanelState panel;

constexpr int POSITION_STACK_SIZE = 128;
constexpr int PANEL_DEPTH_START = 64;

struct ShellLoopState {
  bool started = false;              // the first ShellLoop has run
  int panel_depth = PANEL_DEPTH_START;  // may leave 0..127: then nothing is stored
  int32_t position_stack[POSITION_STACK_SIZE] = {};  // grown with the panel counters
  bool return_to_archive = false;
  int32_t saved_top = 0;
  int esc_leaves = 0;                // 0 unset, 1 Esc quits, -1 Esc leaves the archive
  std::vector<std::string> selection_save;  // the names of the saved marks
  bool selection_pending = false;
  int pending_key = 0;               // the next key; KEY_FULL_REDRAW also means "redraw pending"
  bool painting = false;             // a right-button paint is in progress
  bool paint_select = true;          // the paint selects (else unselects)
  char select_mask[13] = "*.*";      // AskSelectMask's next proposal
  // ShellMouse's memory of the last left click, for double clicks.
  int last_click_row = -1;
  uint64_t last_click_ms = 0;
};
extern ShellLoopState shell;

// The number of entries a panel may hold: the layout's 3878, or fewer when the work
// memory holds fewer 33-byte entries; with more work memory than the layout assumed
// (over 640 KB) the table extends to the end of the work area.
int32_t PanelCapacity();

// Cursor positions on the position stack, bounded: positions outside the stack are
// neither stored nor read (a read gives 0).
void StorePosition(int depth, int32_t cursor);
int32_t StoredPosition(int depth);
