// shell_loop.cpp - ShellLoop: the set-up on every call, the main loop with its key sources,
// the dispatch of the key tables, opening entries, deleting on disk and the hand-off of an
// operation to RunCommand.
//
// Idle means idle: when no key, mouse report or pending key is there, the loop blocks in
// WaitForInput (a short timeout only while a mouse button is held). A change of the
// terminal's size ends the wait at once, and the loop checks the size on each wake-up, so
// that a resize redraws at the new size without the loop waking on its own.
#include "shell/shell_loop.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/password.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "files/mask_list.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/command_line.h"
#include "frame/state.h"
#include "memory/os_shell.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/archive_panel.h"
#include "shell/help_screens.h"
#include "shell/info_panes.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/panel_select.h"
#include "shell/settings_dialogs.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_keys.h"
#include "shell/shell_state.h"
#include "shell/viewer.h"

bool shell_quit = false;

namespace {

constexpr int kIdleWaitMs = 30000;   // a resize or a key ends the wait sooner
constexpr int kButtonWaitMs = 50;    // while a mouse button is held (scrolling, painting)

void FullRedraw() {
  if (frame.in_archive_panel) {
    DrawArchivePanel(0);
    return;
  }
  DrawDirectoryPanel(0);
  DrawDirectoryInfo();
}

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Puts the cursor on the entry named name: the exact spelling first, then without regard
// to case, then (for names of up to 12 characters) the first entry beginning with it.
bool CursorToName(const char* name) {
  if (!name[0]) return false;
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (panel.entries[i].host_name == name) return panel.panel_cursor = i, true;
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (SameName(panel.entries[i].host_name, name)) return panel.panel_cursor = i, true;
  size_t n = std::strlen(name);
  if (n > 12) return false;
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (panel.entries[i].host_name.size() >= n && SameName(panel.entries[i].host_name.substr(0, n), name))
      return panel.panel_cursor = i, true;
  return false;
}

const char* NamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

void ClearOperationState() {
  std::memset(frame.command, 0, sizeof frame.command);
  options.freshen = options.update = options.make_sfx = false;
  options.volumes = options.volume_auto = false;
  options.dest_path[0] = 0;
  frame.in_archive_panel = false;
  options.solid_mode = setup.always_solid ? 1 : 0;
}

void CancelOperation() {
  frame.command[0] = 0;
  options.update = options.freshen = options.make_sfx = false;
  options.volumes = options.volume_auto = false;
  options.dest_path[0] = 0;
  options.solid_mode = setup.always_solid ? 1 : 0;
}

// A name on disk that the file services would take for another file (NameAddressable):
// the shell does not act on it, and says so. True when refused.
bool RefusedName(const std::string& name) {
  if (NameAddressable(name)) return false;
  std::string text = "Cannot act on the name " + ShownName(name, 30);
  MessageBox("WARNING", text.c_str(), 4, 2000);
  return true;
}

// ---- Opening entries -----------------------------------------------------------------

void EnterDirectory(const PanelEntry& entry) {
  if (RefusedName(entry.host_name)) return;
  bool up = entry.host_name == "..";
  std::string left;  // the directory being left, to put the cursor on it
  if (up) {
    size_t slash = panel.directory.find_last_of("\\/");
    left = panel.directory.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  if (DosChdir(entry.host_name.c_str()) != 0) {
    std::string text = "Cannot enter directory " + ShownName(entry.host_name, 40);
    MessageBox("WARNING", text.c_str(), 4, 1000);
    return;
  }
  StorePosition(shell.panel_depth, panel.panel_cursor);
  if (up) {
    shell.panel_depth--;
  } else {
    shell.panel_depth++;
    StorePosition(shell.panel_depth, 0);
  }
  ClearSelection();
  ReadDirectoryPanel();
  panel.panel_cursor = StoredPosition(shell.panel_depth);
  if (up && !left.empty() &&
      (panel.panel_cursor >= panel.panel_count || !SameName(panel.entries[panel.panel_cursor].host_name, left.c_str())))
    CursorToName(left.c_str());
  panel.panel_top = panel.panel_cursor - screen.rows + 8;
  ClampPanelCursor();
  FullRedraw();
}

// A file: recognised as an archive it opens the archive panel; anything else stays.
void OpenAsArchive() {
  if (RefusedName(panel.entries[panel.panel_cursor].host_name)) return;
  if (EnterArchivePanel(false)) return;
  ReadDirectoryPanel();
  ClampPanelCursor();
  FullRedraw();
}

void OpenEntry() {
  if (panel.panel_count == 0) return;
  if (frame.in_archive_panel) {
    OpenArchiveEntry();
    return;
  }
  PanelEntry entry = panel.entries[panel.panel_cursor];
  if (entry.attr & ATTR_DIRECTORY)
    EnterDirectory(entry);
  else
    OpenAsArchive();
}

void GoToRoot() {
  shell.panel_depth = PANEL_DEPTH_START;
  for (auto& p : shell.position_stack) p = 0;
  panel.panel_cursor = panel.panel_top = 0;
  ClearSelection();
  DosChdir("\\");
  ReadDirectoryPanel();
  FullRedraw();
}

// Alt-D: the drive menu; the chosen drive's current directory from its top.
void ChangeDrive() {
  int drive = DriveMenu();
  if (drive < 0 || DosSetDrive(drive) != 0) return;
  shell.panel_depth = PANEL_DEPTH_START;
  for (auto& p : shell.position_stack) p = 0;
  panel.panel_cursor = panel.panel_top = 0;
  ClearSelection();
  ReadDirectoryPanel();
  FullRedraw();
}

// ---- Deleting on disk ---------------------------------------------------------------

void DeleteOnDisk() {
  bool none = panel.selected_count + panel.selected_dirs == 0;
  bool any = !none || IsSelectable(panel.panel_cursor);
  if (!any) return;
  // Nothing is deleted when one of the names would reach another file.
  for (int32_t i = 0; i < panel.panel_count; i++)
    if ((none ? i == panel.panel_cursor : IsSelected(i)) && RefusedName(panel.entries[i].host_name)) return;
  if (!ConfirmDelete()) return;
  shell.pending_key = KEY_FULL_REDRAW;
  if (panel.selected_count + panel.selected_dirs == 0) SetSelected(panel.panel_cursor, true);
  for (int32_t i = 0; i < panel.panel_count; i++) {
    if (!IsSelected(i)) continue;
    const PanelEntry& e = panel.entries[i];
    if (e.attr & ATTR_DIRECTORY) {
      if (DosRmdir(e.host_name.c_str()) != 0) {
        std::string text = "Cannot delete not empty directory " + ShownName(e.host_name, 40);
        MessageBox("WARNING", text.c_str(), 4, 1000);
      }
    } else {
      DosDelete(e.host_name.c_str());  // a failure is silent
    }
  }
}

// ---- Operation keys -----------------------------------------------------------------

// The highlighted file in the built-in viewer; the selection is kept across it and the
// directory read again afterwards (the file may have changed meanwhile).
void ViewInternally() {
  const std::string name = panel.entries[panel.panel_cursor].host_name;
  if (RefusedName(name)) return;
  if (panel.selected_count + panel.selected_dirs > 0) SaveSelection();
  const int rows = screen.rows;
  ViewDiskFile(name.c_str());
  ReadDirectoryPanel();
  RestoreSelection();
  if (screen.rows != rows) FullRedraw();  // the terminal changed its size meanwhile
}

void StartOperation(const DirectoryOperation& op) {
  if (frame.in_archive_panel) {
    StartArchiveOperation(op.key);
    return;
  }
  if (op.adding && memory.pack_memory_low) return;
  switch (op.kind) {
    case OP_COMMAND:
      frame.command[0] = op.command;
      frame.command[1] = 0;
      if (op.solid) options.solid_mode = 1;
      options.freshen = op.freshen;
      options.update = op.update;
      options.make_sfx = op.sfx;
      break;
    case OP_VOLUMES:
      if (!VolumeSizeMenu()) break;
      frame.command[0] = op.command;
      frame.command[1] = 0;
      if (op.solid) options.solid_mode = 1;
      options.make_sfx = op.sfx;
      options.volumes = true;
      break;
    case OP_VIEW: {
      if (panel.panel_count == 0) break;
      const PanelEntry& e = panel.entries[panel.panel_cursor];
      if (e.attr & ATTR_DIRECTORY) break;
      if (setup.viewer[0] && e.host_name.size() >= sizeof frame.archive_name) {
        MessageBox("WARNING", "Name too long", 4, 1000);
      } else if (setup.viewer[0] && RefusedName(e.host_name)) {
        break;
      } else if (setup.viewer[0]) {
        if (panel.selected_count + panel.selected_dirs > 0) SaveSelection();
        frame.command[0] = CMD_RUN_VIEWER;
        std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", e.host_name.c_str());
      } else {
        ViewInternally();
      }
      break;
    }
    case OP_VIEW_INTERNAL:
      if (panel.panel_count > 0 && !(panel.entries[panel.panel_cursor].attr & ATTR_DIRECTORY)) ViewInternally();
      break;
    case OP_DELETE_DISK:
      DeleteOnDisk();
      break;
  }
}

// A name the operation would be given that holds '*' or '?' (legal here) would act as a
// wildcard and take in other files, and one that is not NameAddressable would name
// another file: such an operation is refused. Returns the name or null.
const std::string* UnusableName() {
  bool none = panel.selected_count + panel.selected_dirs == 0;
  for (int32_t i = 0; i < panel.panel_count; i++) {
    bool given = none ? i == panel.panel_cursor && IsSelectable(i) : IsSelected(i);
    const std::string& name = panel.entries[i].host_name;
    if (given && (name.find_first_of("*?") != std::string::npos || !NameAddressable(name))) return &name;
  }
  return nullptr;
}

}  // namespace

bool PrepareShellOperation() {
  if (frame.in_archive_panel) return PrepareArchiveOperation();
  if (frame.command[0] == CMD_RUN_VIEWER) return true;
  if (const std::string* name = UnusableName()) {
    std::string text = "Cannot give the name " + ShownName(*name, 30) + " to a command";
    MessageBox("WARNING", text.c_str(), 4, 2000);
    CancelOperation();
    return false;
  }
  std::string proposal;
  if (frame.command[0] == 'R') {
    if (IsSelectable(panel.panel_cursor)) {
      proposal = panel.entries[panel.panel_cursor].host_name;
      if (proposal.find('.') == std::string::npos) proposal += '.';
    } else {
      proposal.assign(1, '?');  // (not = "?": g++ 12 warns falsely about that copy)
    }
  } else {
    proposal = DefaultArchiveName(nullptr);
  }
  if (proposal[0] == '?') {
    MessageBox("WARNING", "No file selected", 4, 1000);
  } else if (AskArchiveName(proposal.c_str())) {
    return true;
  }
  CancelOperation();
  return false;
}

namespace {

void TakeInputBox(char* field, size_t size, const char* title) {
  char text[81];
  if (!InputBox(text, field, title)) return;
  size_t n = std::strlen(text);
  if (n >= size) {
    MessageBox("WARNING", "Name too long", 4, 1000);  // a cut path would name another place
    return;
  }
  std::memcpy(field, text, n + 1);
}

// ---- The key sources ----------------------------------------------------------------

int NextKey() {
  for (;;) {
    if (shell.pending_key) {
      int key = shell.pending_key;
      shell.pending_key = 0;
      return key;
    }
    if (PollAltBox() == 1) {  // the Alt labels under the box
      if (frame.in_archive_panel) DrawArchivePanel(2);
      else DrawDirectoryPanel(2);
    }
    if (KeyPressed()) return GetKey();
    if (KeyInputEnded()) return KEY_ESC;  // nobody is left to answer
    bool painting = shell.painting, started = false;
    int key = ShellMouse(&painting, &started);
    shell.painting = painting;
    if (started) shell.paint_select = !IsSelected(panel.panel_cursor);
    if (key) return key;
    if (ScreenResized()) {
      ClampPanelCursor();
      FullRedraw();
      ScreenFlush();
      continue;
    }
    WaitForInput(MouseGetState(nullptr, nullptr) ? kButtonWaitMs : kIdleWaitMs);
  }
}

// ---- The hand-off -------------------------------------------------------------------

void HandOff() {
  if (frame.in_archive_panel) {
    ArchiveHandOff();
    return;
  }
  StorePosition(shell.panel_depth, panel.panel_cursor);
  shell.saved_top = panel.panel_top;
  if (frame.command[0] == CMD_RUN_VIEWER) return;
  PrepareArchiveName();
  // Volumes sized by free space are better not made on the drive of the temporary files.
  if (options.volume_auto && SelectDestinationDrive() >= 0) PrepareArchiveName();
  ExpandArchiveNames();
  SetupMaskList();
  if (panel.selected_count + panel.selected_dirs == 0 && IsSelectable(panel.panel_cursor))
    SetSelected(panel.panel_cursor, true);
  // One mask stands for all only when it means the same: "*.*" does not reach into
  // subdirectories, so with directories in the panel every name is given.
  bool all = panel.selected_count + panel.selected_dirs > 0;
  bool has_dirs = false;
  for (int32_t i = 0; i < panel.panel_count; i++) {
    if (!IsSelectable(i)) continue;
    if (!IsSelected(i)) all = false;
    if (panel.entries[i].attr & ATTR_DIRECTORY) has_dirs = true;
  }
  if (all && !has_dirs) {
    AddMask("*.*");
  } else {
    for (int32_t i = 0; i < panel.panel_count; i++)
      if (IsSelected(i)) AddMask(panel.entries[i].host_name.c_str());
  }
  DivideWorkArea();
}

void SetUp() {
  RestoreShellDisplay();
  if (shell.esc_leaves == 0) shell.esc_leaves = frame.enter_archive_mode ? 1 : -1;
  bool first_call = !shell.started;
  if (!shell.started) {
    shell.started = true;
    shell.panel_depth = PANEL_DEPTH_START;
    for (auto& p : shell.position_stack) p = 0;
  }
  mouse_present = MouseInit();
  MouseSetPos(41, screen.rows / 2);
  ScreenResized();
  char used_archive[sizeof frame.archive_name];
  std::memcpy(used_archive, frame.archive_name, sizeof used_archive);
  ClearOperationState();
  if (!shell.selection_pending) ClearSelection();
  DivideWorkArea();
  bool in_archive = shell.return_to_archive ? ReturnToArchive() : frame.enter_archive_mode && EnterArchivePanel(true);
  if (!in_archive) {
    panel.panel_cursor = StoredPosition(shell.panel_depth);
    ReadDirectoryPanel();
    RestoreSelection();
    panel.panel_top = shell.saved_top;
    CursorToName(NamePart(used_archive));
    ClampPanelCursor();
    FullRedraw();
  }
  if (first_call && !(setup.include_attr & ATTR_ARCHIVE)) WarnArchiveAttributeOff();
}

}  // namespace

bool DispatchShellKey(int key) {
  HideAltBox();
  int lines_step = screen.rows - 8;
  ShellAction action = ShellKeyAction(key);
  switch (action) {
    case ACT_UP: panel.panel_cursor--; break;
    case ACT_DOWN: if (panel.panel_count >= 2) panel.panel_cursor++; break;
    case ACT_PGUP: panel.panel_cursor -= lines_step; break;
    case ACT_PGDN: panel.panel_cursor += lines_step; break;
    case ACT_HOME: panel.panel_cursor = 0; break;
    case ACT_END: panel.panel_cursor = panel.panel_count - 1; break;
    case ACT_TOGGLE:
      if (shell.painting) {
        SetSelected(panel.panel_cursor, shell.paint_select);
      } else if (panel.panel_count > 0) {
        SetSelected(panel.panel_cursor, !IsSelected(panel.panel_cursor));
        panel.panel_cursor++;
      }
      break;
    case ACT_INVERT: InvertSelection(); break;
    case ACT_SELECT_MASK:
    case ACT_UNSELECT_MASK: {
      char mask[13];
      bool unselect = action == ACT_UNSELECT_MASK;
      if (AskSelectMask(mask, unselect) == 1) SelectByMask(mask, !unselect);
      break;
    }
    case ACT_OPEN: OpenEntry(); break;
    case ACT_PARENT:
      if (panel.panel_count > 0 && (frame.in_archive_panel || panel.entries[0].host_name == "..")) {
        panel.panel_cursor = 0;
        OpenEntry();
      }
      break;
    case ACT_ROOT:
      if (frame.in_archive_panel) ArchiveToRoot();
      else GoToRoot();
      break;
    case ACT_ESC:
      if (frame.in_archive_panel && !ArchiveEscape()) break;
      shell_quit = true;
      return true;
    case ACT_QUIT: shell_quit = true; return true;
    case ACT_HELP: ShowHelp(); break;
    case ACT_OPTIONS: shell.pending_key = OptionsMenu(); break;
    case ACT_COLOR:
      if (!screen.mono_adapter) {
        screen.color_on = !screen.color_on;
        FullRedraw();
      }
      break;
    case ACT_DRIVE:
      if (frame.in_archive_panel) ArchiveDriveKey();
      else ChangeDrive();
      break;
    case ACT_OS_SHELL:
      RunOsShell();
      ScreenRedrawAll();
      FullRedraw();
      break;
    case ACT_COMPRESSION:
      CompressionMenu();
      if (frame.in_archive_panel) DrawArchiveInfo();
      else DrawDirectoryInfo();
      break;
    case ACT_PASSWORD:
      EnterPassword(2);
      FullRedraw();
      break;
    case ACT_SAVE_SETUP:
      SaveSetup(true);
      FullRedraw();
      break;
    case ACT_WORK_DIR:
      TakeInputBox(setup.work_dir, sizeof setup.work_dir, "Enter path for temporary files");
      PrepareArchiveName();
      break;
    case ACT_PREV_VOLUME:
    case ACT_NEXT_VOLUME:
      if (frame.in_archive_panel) MoveToVolume(action == ACT_NEXT_VOLUME);
      break;
    case ACT_COMMENT_FILE:
      TakeInputBox(setup.comment_file, sizeof setup.comment_file, "Enter default comment file");
      if (!frame.in_archive_panel) DrawDirectoryInfo();
      break;
    case ACT_VIEWER: TakeInputBox(setup.viewer, sizeof setup.viewer, "Enter default external viewer"); break;
    case ACT_REDRAW:
      if (frame.in_archive_panel) {
        ArchiveFullRedraw();
        break;
      }
      ClearSelection();
      ReadDirectoryPanel();
      ClampPanelCursor();
      FullRedraw();
      break;
    case ACT_ROWS_ONLY: break;
    case ACT_OPERATION: StartOperation(*FindDirectoryOperation(key)); break;
    case ACT_NONE: {
      SaveWholeScreen();
      int ended_by = QuickSearch(key);
      RestoreWholeScreen();
      SetCursorShape(CURSOR_HIDDEN);
      shell.pending_key = ended_by;
      break;
    }
  }
  ClampPanelCursor();
  return false;
}

void RestoreShellDisplay() {
  frame.stdout_mode = false;
  msg_to_stderr = false;
  frame.break_enabled = true;          // a command that ended inside a no-break section
  frame.crit_fail_silently = false;
  ScreenDropSaves();
  SelectWindow(FullScreen);
  SetScrolling(true);
  SetCursorShape(CURSOR_HIDDEN);
  ScreenRedrawAll();
}

bool ShellCanStart() {
  int rows = 0, cols = 0;
  bool terminal = DosIsConsole(0) && DosIsConsole(1) && ScreenTerminalSize(&rows, &cols);
  if (ScreenIsHeadless()) return true;
  if (!terminal) {
    std::fprintf(stderr, "\nZOK's shell needs a terminal of at least 80 columns and 25 rows; "
                         "give a command to use ZOK without one.\n");
    return false;
  }
  if (rows < SCREEN_MIN_ROWS || cols < SCREEN_COLS) {
    std::fprintf(stderr, "\nZOK's shell needs a terminal of at least 80 columns and 25 rows; "
                         "this one has %d columns and %d rows.\n", cols, rows);
    return false;
  }
  if (ScreenUnusable() == SCREEN_CANNOT_ADDRESS) {  // TERM=dumb, no TERM, no cursor addressing
    std::fprintf(stderr, "\nZOK's shell needs a terminal that can move its cursor; this one (TERM) cannot.\n");
    return false;
  }
  return true;
}

bool ShellLoop() {
  SetUp();
  shell_quit = false;
  for (;;) {
    if (frame.command[0] && PrepareShellOperation()) break;
    if (shell.pending_key != KEY_FULL_REDRAW) DrawStatusLine();
    DrawPanelRows();
    if (DispatchShellKey(NextKey())) break;
  }
  if (shell_quit) {
    SelectWindow(FullScreen);
    SetTextAttr(0x07);
    ClearWindow();
    return false;
  }
  HandOff();
  return true;
}
