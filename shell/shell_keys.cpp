// shell_keys.cpp - the key tables of the shell.
#include "shell/shell_keys.h"

#include "console/keyboard.h"

namespace {

// Maps key codes to shell actions by searching two constant tables in order. The first gives an
// action directly; the second holds operation records with a command letter and option flags, all
// reported as the one action ACT_OPERATION. DispatchShellKey then looks the record up again by the
// same key and dereferences it unchecked, so both lookups must use the same table.
struct KeyBinding {
  int key;
  ShellAction action;
};

// n counts from 1, so kAltF(1) is KEY_ALT_F1 itself and kAltF(4) is three codes above it; this
// relies on consecutive codes.
constexpr int kAltF(int n) { return KEY_ALT_F1 + n - 1; }
constexpr int kF(int n) { return KEY_F1 + n - 1; }

// '*', '+' and '-' are bound here, so they cannot start a QuickSearch, though they can be typed
// once one is running.
constexpr KeyBinding kShellKeys[] = {
    {KEY_UP, ACT_UP},
    {KEY_DOWN, ACT_DOWN},
    {KEY_PGUP, ACT_PGUP},
    {KEY_PGDN, ACT_PGDN},
    {KEY_HOME, ACT_HOME},
    {KEY_END, ACT_END},
    {KEY_SPACE, ACT_TOGGLE},
    {KEY_INS, ACT_TOGGLE},
    {'*', ACT_INVERT},
    {'+', ACT_SELECT_MASK},
    {'-', ACT_UNSELECT_MASK},
    {KEY_ENTER, ACT_OPEN},
    {KEY_CTRL_PGDN, ACT_OPEN},
    {KEY_CTRL_PGUP, ACT_PARENT},
    {KEY_CTRL_BACKSLASH, ACT_ROOT},
    {KEY_ESC, ACT_ESC},
    {KEY_F10, ACT_QUIT},
    {kF(1), ACT_HELP},
    {kF(9), ACT_OPTIONS},
    {KEY_ALT_C, ACT_COLOR},
    {KEY_ALT_D, ACT_DRIVE},
    {KEY_ALT_J, ACT_OS_SHELL},
    {KEY_ALT_M, ACT_COMPRESSION},
    {KEY_ALT_P, ACT_PASSWORD},
    {KEY_ALT_S, ACT_SAVE_SETUP},
    {KEY_ALT_W, ACT_WORK_DIR},
    {KEY_LEFT, ACT_PREV_VOLUME},
    {KEY_RIGHT, ACT_NEXT_VOLUME},
    {KEY_COMMENT_FILE, ACT_COMMENT_FILE},
    {KEY_VIEWER, ACT_VIEWER},
    {KEY_FULL_REDRAW, ACT_REDRAW},
    {KEY_ROWS_ONLY, ACT_ROWS_ONLY},
};

//  key            kind              cmd  solid  fresh  update sfx    adding
constexpr DirectoryOperation kDirectoryOperations[] = {
    {kF(2),        OP_COMMAND,       'A', false, false, false, false, true},
    {kAltF(2),     OP_COMMAND,       'A', true,  false, false, false, true},
    {kF(3),        OP_VIEW,          0,   false, false, false, false, false},
    {kAltF(3),     OP_VIEW_INTERNAL, 0,   false, false, false, false, false},
    {kF(4),        OP_COMMAND,       'A', false, true,  false, false, true},
    {KEY_SHIFT_F4, OP_COMMAND,       'A', false, false, false, true,  true},
    {kAltF(4),     OP_COMMAND,       'A', false, false, false, true,  true},
    {kF(5),        OP_VOLUMES,       'A', false, false, false, false, true},
    {kAltF(5),     OP_VOLUMES,       'A', false, false, false, true,  true},
    {kF(6),        OP_COMMAND,       'M', false, false, false, false, true},
    {kAltF(6),     OP_VOLUMES,       'A', true,  false, false, false, true},
    {kF(7),        OP_COMMAND,       'A', false, false, true,  false, true},
    {kAltF(7),     OP_VOLUMES,       'A', true,  false, false, true,  true},
    {kF(8),        OP_DELETE_DISK,   0,   false, false, false, false, false},
    {KEY_DEL,      OP_DELETE_DISK,   0,   false, false, false, false, false},
    {kAltF(8),     OP_COMMAND,       'R', false, false, false, false, false},
    {kAltF(9),     OP_COMMAND,       'A', true,  false, false, true,  true},
};

}  // namespace

ShellAction ShellKeyAction(int key) {
  for (const KeyBinding& b : kShellKeys)
    if (b.key == key) return b.action;
  // Reached only when the first table has no match, so a key in both would lose its operation. F5
  // gives ACT_OPERATION; a letter such as 'a' gives ACT_NONE, which the dispatcher passes to
  // QuickSearch.
  return FindDirectoryOperation(key) ? ACT_OPERATION : ACT_NONE;
}

// The result points into the constant table, so it stays valid and the caller must not free it.
const DirectoryOperation* FindDirectoryOperation(int key) {
  for (const DirectoryOperation& op : kDirectoryOperations)
    if (op.key == key) return &op;
  return nullptr;
}
