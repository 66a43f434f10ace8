// shell_keys.h - the shell's key tables: key code -> action, written once as data.
#pragma once

enum ShellAction : int {
  ACT_NONE = 0,
  ACT_UP, ACT_DOWN, ACT_PGUP, ACT_PGDN, ACT_HOME, ACT_END,
  ACT_TOGGLE, ACT_INVERT, ACT_SELECT_MASK, ACT_UNSELECT_MASK,
  ACT_OPEN, ACT_PARENT, ACT_ROOT, ACT_ESC, ACT_QUIT,
  ACT_HELP, ACT_OPTIONS, ACT_COLOR, ACT_DRIVE, ACT_OS_SHELL, ACT_COMPRESSION, ACT_PASSWORD,
  ACT_SAVE_SETUP, ACT_WORK_DIR, ACT_PREV_VOLUME, ACT_NEXT_VOLUME, ACT_COMMENT_FILE, ACT_VIEWER,
  ACT_REDRAW, ACT_ROWS_ONLY,
  ACT_OPERATION,  // a key of the operation table below
};

// Key codes that only other handlers produce, as pending keys.
constexpr int KEY_ROWS_ONLY = 1;          // the mouse moved the highlight: redraw rows
constexpr int KEY_COMMENT_FILE = 800;
constexpr int KEY_VIEWER = 801;
constexpr int KEY_FULL_REDRAW = 1000;

// The action of a key handled inside the shell (both panels), ACT_NONE when the key
// is not in the table.
ShellAction ShellKeyAction(int key);

// What an operation key of the directory panel does.
enum OperationKind : int {
  OP_COMMAND,      // sets command[0] and the flags below
  OP_VOLUMES,      // asks the volume size first, then as OP_COMMAND with volumes set
  OP_VIEW,         // F3
  OP_VIEW_INTERNAL,  // Alt-F3
  OP_DELETE_DISK,  // F8, Del
};
struct DirectoryOperation {
  int key;
  OperationKind kind;
  char command;
  bool solid, freshen, update, sfx;
  bool adding;  // does nothing while pack_memory_low
};
// The directory panel's operation for key, or null.
const DirectoryOperation* FindDirectoryOperation(int key);
