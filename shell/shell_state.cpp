// shell_state.cpp - the shell's records and their bounded helpers.
#include "shell/shell_state.h"

#include "memory/work_area.h"

// Holds the shell's two global records and turns the work area's size into a panel limit, with
// bounds checks around the position stack.
PanelState panel;
ShellLoopState shell;

// Whole entries only: 100000 bytes of work memory give 3030.
int32_t PanelCapacity() {
  constexpr uint32_t kConventionalTop = 655360;
  uint64_t fit = memory.work_size / PANEL_ENTRY_BYTES;
  if (memory.work_alloc_size <= kConventionalTop && fit > static_cast<uint64_t>(PANEL_LAYOUT_ENTRIES))
    fit = PANEL_LAYOUT_ENTRIES;
  // Keeps the cast to int32_t from overflowing.
  if (fit > 0x7FFFFFF) fit = 0x7FFFFFF;
  return static_cast<int32_t>(fit);
}

void StorePosition(int depth, int32_t cursor) {
  if (depth >= 0 && depth < POSITION_STACK_SIZE) shell.position_stack[depth] = cursor;
}

int32_t StoredPosition(int depth) {
  return depth >= 0 && depth < POSITION_STACK_SIZE ? shell.position_stack[depth] : 0;
}
