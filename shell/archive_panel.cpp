// archive_panel.cpp - entering and leaving the archive panel, moving through its
// directories and volumes, its operation keys and the hand-off of their commands.
#include "shell/archive_panel.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/keyboard.h"
#include "console/menu_select.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "extract/comment_show.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "frame/command_line.h"
#include "format/archive_state.h"
#include "format/volumes.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/info_panes.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/panel_select.h"
#include "shell/settings_dialogs.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_state.h"
#include "update/external_archiver.h"

namespace {

// Returns a pointer into path, not a copy: "C:\A\B.ZOK" gives "B.ZOK", and a path that ends in a
// separator gives an empty string.
const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

// Both records hold the same handle, so it is closed once and cleared in both. A second call does
// nothing, which ReturnToArchive relies on after a failed open.
void CloseArchive() {
  if (arc.archive_handle > 0) DosClose(arc.archive_handle);
  arc.archive_handle = 0;
  cmd_files.archive_handle = 0;
}

void Redraw() {
  ClampPanelCursor();
  DrawArchivePanel(0);
}

// Number of levels of archive_path.
int PathLevels() {
  // An empty path is the archive's root and counts 0, "A" counts 1 and "A\B" counts 2. Callers
  // take this number off panel_depth, so they must ask before they clear the path.
  const std::string& p = archive_panel.archive_path;
  if (p.empty()) return 0;
  int levels = 1;
  for (char c : p)
    if (c == '\\') levels++;
  return levels;
}

// Opens name as an archive of this format: the handle, or 0 when it is none (closed).
int OpenArchiveFile(const char* name, bool* opened) {
  *opened = false;
  int handle = DosOpen(name, DOS_READ | DOS_DENY_WRITE);
  // *opened is still false here, which lets EnterArchivePanel tell a file that cannot be opened
  // from one that opens but is no archive.
  if (handle <= 0) return 0;
  *opened = true;
  arc.archive_handle = cmd_files.archive_handle = handle;
  int form = IsArchive();
  // An archive of a foreign format has ARCFORM_NONE too, so it is refused only when other_format
  // names no format either.
  if ((form == ARCFORM_NONE && arc.other_format == OTHER_NONE) || arc.main_header_broken) {
    CloseArchive();
    return 0;
  }
  frame.panel_archive_form = form;
  return handle;
}

struct ArchiveOperation {
  int key;
  char command[3];
};

// Counts from 1 and relies on consecutive key codes: kF(2) is KEY_F1 + 1.
constexpr int kF(int n) { return KEY_F1 + n - 1; }
constexpr int kAltF(int n) { return KEY_ALT_F1 + n - 1; }

bool Own() { return arc.other_format == OTHER_NONE; }
bool IsVolume() { return frame.panel_archive_form == ARCFORM_VOLUME; }

void SetCommand(const char* command) {
  // The whole buffer is cleared first, so the second letter of an earlier "CF" cannot stay behind
  // a new "C".
  std::memset(frame.command, 0, sizeof frame.command);
  std::memcpy(frame.command, command, std::strlen(command));
}

bool SomethingChosen() {
  // Entry 0 is the way up or out and no member, so the cursor counts only from 1 on.
  return panel.panel_cursor > 0 || panel.selected_count + panel.selected_dirs > 0;
}

// The result is true on every path; whether there is anything to view shows in frame.command,
// which stays as it was when the entry is refused.
bool ViewMember(bool internal) {
  if (panel.panel_count == 0 || panel.panel_cursor == 0) return true;
  // The limit grows with the screen: 25 rows need 73,760 + 8,000 + 3,000 = 84,760 bytes. Foreign
  // archives and a configured external viewer are not held to it.
  if (Own() && memory.work_size < 73760u + static_cast<uint32_t>(screen.rows) * 320u + 3000u &&
      (!setup.viewer[0] || internal)) {
    MessageBox("ERROR", "Not enough memory to extract", 4, 1000);
    return true;
  }
  const PanelEntry& e = panel.entries[panel.panel_cursor];
  if (e.attr & (ATTR_DIRECTORY | ATTR_VOLUME)) return true;
  // The counterpart is RestoreSelection in EnterArchivePanel, when the panel comes back after the
  // viewer.
  if (panel.selected_count + panel.selected_dirs > 0) SaveSelection();
  frame.command[0] = CMD_VIEW_EXTRACTED;
  frame.command[1] = !internal && setup.viewer[0] ? 1 : 0;  // 0: the built-in viewer
  return true;
}

}  // namespace

// With enter_mode the name is already in frame.archive_name; without it the entry under the cursor
// gives the name. A false result means that the archive panel was not entered.
bool EnterArchivePanel(bool enter_mode) {
  if (!enter_mode) {
    if (panel.panel_count == 0) return false;
    const std::string& name = panel.entries[panel.panel_cursor].host_name;
    // A name that does not fit is refused, since a shortened one could name another file.
    if (name.size() >= sizeof frame.archive_name) return false;
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", name.c_str());
  }
  bool opened = false;
  if (OpenArchiveFile(frame.archive_name, &opened) == 0) {
    // Only a file that opened and proved to be no archive ends the program. One that cannot be
    // opened falls through to the plain false below.
    if (enter_mode && opened) {
      std::string text = std::string("Bad archive ") + ShownName(BaseName(frame.archive_name), 40);
      MessageBox("ERROR", text.c_str(), 4, 3000);  // seen before the program ends
      ErrExit(ERR_NONE, 0x8000 | EXIT_FATAL);  // ends the program, also in the shell
    }
    frame.enter_archive_mode = false;
    return false;
  }
  frame.in_archive_panel = true;
  archive_panel.archive_name = frame.archive_name;
  // On a fresh entry the directory's cursor is stored under the old depth, where LeaveArchivePanel
  // looks for it. On a return from a command it must not be overwritten, as the cursor by then may
  // have nothing to do with that line.
  if (!shell.return_to_archive) {
    StorePosition(shell.panel_depth, panel.panel_cursor);
    comment_display.show_archive_comment = true;
    ClearSelection();
  }
  // Undoes the decrement of ArchiveHandOff. If the archive was shown at depth 3, the hand-off
  // stored the cursor under 3 and went to 2; here the depth is 3 again and the same slot is read.
  shell.panel_depth++;
  if (shell.return_to_archive) {
    panel.panel_cursor = StoredPosition(shell.panel_depth);
    panel.panel_top = shell.saved_top;
  } else {
    panel.panel_cursor = panel.panel_top = 0;
    archive_panel.archive_path.clear();
  }
  frame.enter_archive_mode = false;
  shell.return_to_archive = false;
  ReadArchivePanel(true);
  // The command may have removed members, so the restored cursor can lie behind the last entry;
  // Redraw clamps it before it draws.
  RestoreSelection();
  Redraw();
  return true;
}

void LeaveArchivePanel() {
  // Takes off the archive's own level only. A caller that is below the root has to take off
  // PathLevels() first, as ArchiveDriveKey does.
  shell.panel_depth--;
  CloseArchive();
  shell.esc_leaves = -1;
  frame.in_archive_panel = false;
  archive_panel.archive_path.clear();
  archive_panel.cache.clear();
  archive_panel.cache_holds_archive = false;
  ClearSelection();
  ReadDirectoryPanel();
  panel.panel_cursor = StoredPosition(shell.panel_depth);
  std::string name = BaseName(archive_panel.archive_name.c_str());
  // The directory may have changed since the position was stored, so the line counts only if it
  // still carries the archive's name. Otherwise the name is searched for, and if it is gone the
  // stored position stands.
  if (panel.panel_cursor >= panel.panel_count || panel.entries[panel.panel_cursor].host_name != name) {
    for (int32_t i = 0; i < panel.panel_count; i++)
      if (panel.entries[i].host_name == name) {
        panel.panel_cursor = i;
        break;
      }
  }
  // Puts the cursor near the lower end: with 25 rows, cursor 40 gives top 23. A cursor near the
  // start gives a negative top, so the clamp has to come before the drawing.
  panel.panel_top = panel.panel_cursor - screen.rows + 8;
  ClampPanelCursor();
  DrawDirectoryPanel(0);
  DrawDirectoryInfo();
}

void OpenArchiveEntry() {
  if (panel.panel_count == 0) return;
  int32_t cursor = panel.panel_cursor;
  const PanelEntry entry = panel.entries[cursor];
  // At the root the first entry leaves the archive; below the root the same entry goes up one
  // level.
  if (cursor == 0 && archive_panel.archive_path.empty()) {
    LeaveArchivePanel();
    return;
  }
  if (!(entry.attr & ATTR_DIRECTORY)) return;
  std::string& path = archive_panel.archive_path;
  if (cursor == 0) {  // ".."
    shell.panel_depth--;
    panel.panel_cursor = StoredPosition(shell.panel_depth);
    // "A\B" becomes "A", and "A", which has no separator, becomes the empty root path.
    size_t slash = path.rfind('\\');
    path.erase(slash == std::string::npos ? 0 : slash);
  } else {
    // The new length, with the separator if one is needed, is checked before anything changes, so
    // a refusal leaves path, depth and cursor alone.
    size_t grown = path.size() + (path.empty() ? 0 : 1) + entry.host_name.size();
    if (grown > ARCHIVE_PATH_MAX) {
      MessageBox("WARNING", "Path too long", 4, 1000);
      return;
    }
    // Stored under the old depth before it grows; the ".." branch lowers the depth again and finds
    // the cursor there.
    StorePosition(shell.panel_depth, cursor);
    shell.panel_depth++;
    panel.panel_cursor = 0;
    if (!path.empty()) path += '\\';
    path += entry.host_name;
  }
  // The selection belongs to the old folder's entries and must not carry over to the new ones.
  ClearSelection();
  ReadArchivePanel(false);
  panel.panel_top = panel.panel_cursor - screen.rows + 8;
  Redraw();
}

bool ArchiveEscape() {
  // True leaves the escape to the caller. Otherwise the panel goes to the root, and the Enter
  // queued below acts on entry 0, which makes OpenArchiveEntry leave the archive.
  if (shell.esc_leaves == 1) return true;
  shell.panel_depth -= PathLevels();
  archive_panel.archive_path.clear();
  panel.panel_cursor = 0;
  shell.pending_key = KEY_ENTER;
  ReadArchivePanel(false);  // the root's first entry, which leaves the archive
  return false;
}

void ArchiveToRoot() {
  shell.panel_depth = PANEL_DEPTH_START;
  // The stored positions belong to the levels just given up.
  for (auto& p : shell.position_stack) p = 0;
  panel.panel_cursor = panel.panel_top = 0;
  ClearSelection();
  archive_panel.archive_path.clear();
  ReadArchivePanel(false);
  Redraw();
}

void ArchiveDriveKey() {
  int drive = DriveMenu();
  // A negative drive means that none was chosen; the archive stays open and the panel is only
  // drawn again.
  if (drive < 0) {
    Redraw();
    return;
  }
  // The archive is left first; the directory panel then shows the chosen drive.
  shell.panel_depth -= PathLevels();
  archive_panel.archive_path.clear();
  LeaveArchivePanel();
  // If the drive cannot be set, the directory panel that LeaveArchivePanel has just drawn stays in
  // use.
  if (DosSetDrive(drive) != 0) return;
  shell.panel_depth = PANEL_DEPTH_START;
  for (auto& p : shell.position_stack) p = 0;
  panel.panel_cursor = panel.panel_top = 0;
  ClearSelection();
  ReadDirectoryPanel();
  DrawDirectoryPanel(0);
  DrawDirectoryInfo();
}

void ArchiveFullRedraw() {
  ClearSelection();
  // With the flag cleared the cached listing no longer counts as this archive's, so the entries
  // are read afresh.
  archive_panel.cache_holds_archive = false;
  ReadArchivePanel(true);
  Redraw();
}

void MoveToVolume(bool next) {
  char old_name[sizeof frame.archive_name];
  // NextVolumeName and PreviousVolumeName rewrite frame.archive_name in place, so the old name is
  // kept to put back when the neighbour has no name or no file.
  std::memcpy(old_name, frame.archive_name, sizeof old_name);
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive_panel.archive_name.c_str());
  bool named;
  if (next) {
    named = NextVolumeName();
  } else {
    PreviousVolumeName();
    named = frame.archive_name[0] != 0;
  }
  if (!named || DosGetAttr(frame.archive_name) < 0) {
    std::memcpy(frame.archive_name, old_name, sizeof old_name);
    return;
  }
  // As the shell's restart in the other volume: the panel is left and that volume opened.
  CloseArchive();
  // EnterArchivePanel raises the depth again, so the new volume is shown at the same level as the
  // old one.
  shell.panel_depth--;
  frame.in_archive_panel = false;
  archive_panel.archive_path.clear();
  frame.enter_archive_mode = true;
  if (!EnterArchivePanel(true)) {
    ReadDirectoryPanel();
    ClampPanelCursor();
    DrawDirectoryPanel(0);
    DrawDirectoryInfo();
  }
}

// True means that the key belongs to this panel, even when the archive's state rules the operation
// out. In that case no command is set, so the caller has to look at frame.command as well.
bool StartArchiveOperation(int key) {
  bool lha = arc.other_format == OTHER_LHA;
  bool locked = arc.arc_locked;
  if (key == kF(2)) {
    SetCommand("T");
  } else if (key == kF(3) || key == kAltF(3)) {
    ViewMember(key == kAltF(3));
  } else if (key == kF(4)) {
    SetCommand("X");
  } else if (key == KEY_SHIFT_F4 || key == kAltF(4)) {
    // Once a destination is accepted, F4 is queued, so the extraction takes the same path as a
    // plain F4.
    if (AskDestination()) shell.pending_key = kF(4);
  } else if (key == kF(5)) {
    if (!lha) SetCommand("C");
    comment_display.show_archive_comment = true;
  } else if (key == kAltF(5)) {
    if (!IsVolume() && !lha && !locked) SetCommand("CF");
    comment_display.show_archive_comment = true;
  } else if (key == kF(6)) {
    SetCommand("E");
  } else if (key == kAltF(6)) {
    if (Own() && frame.panel_archive_form != ARCFORM_NONE) SetCommand("RR");
  } else if (key == kF(7)) {
    if (arc.sfx_offset == 0 && !IsVolume()) SetCommand("S");
  } else if (key == kAltF(7)) {
    if (Own() && !locked) SetCommand("K");
  } else if (key == kF(8) || key == KEY_DEL) {
    // ConfirmDelete stands last, so the user is asked only when the other conditions allow the
    // deletion.
    if (SomethingChosen() && !IsVolume() && !locked && !(arc.arc_solid && memory.solid_memory_low) &&
        ConfirmDelete())
      SetCommand("D");
  } else {
    return false;
  }
  return true;
}

// A member name holding '*' or '?' would act as a wildcard and take in other members
// (for D: delete them), and one whose mask begins like a drive ("C:FOO.TXT", from a
// foreign archive) would be read as FOO.TXT: such a name is not given to a command.
// Returns it, or null.
static const std::string* UnusableMemberName() {
  bool none = panel.selected_count + panel.selected_dirs == 0;
  const std::string& path = archive_panel.archive_path;
  for (int32_t i = 1; i < panel.panel_count; i++) {
    // With nothing selected the entry under the cursor is the one given. The loop starts at 1, so
    // a cursor on entry 0 yields no name at all.
    bool given = none ? i == panel.panel_cursor : IsSelected(i);
    const std::string& name = panel.entries[i].host_name;
    const std::string mask = path.empty() ? name : path + "\\" + name;
    // The drive test looks at the whole mask: "C:FOO.TXT" at the root is refused, while in folder
    // DOC the mask is "DOC\C:FOO.TXT" and its second character is 'O'.
    if (given && (name.find_first_of("*?") != std::string::npos || (mask.size() >= 2 && mask[1] == ':')))
      return &name;
  }
  return nullptr;
}

bool PrepareArchiveOperation() {
  // Cleared first, so an answer given for an earlier command cannot widen this one to all volumes.
  archive_panel.proceed_all_volumes = false;
  char c = frame.command[0];
  bool masks = c == 'T' || c == 'X' || c == 'E' || c == 'D' || c == CMD_VIEW_EXTRACTED ||
               (c == 'C' && frame.command[1] == 'F');
  if (const std::string* name = masks ? UnusableMemberName() : nullptr) {
    std::string text = "Cannot give the name " + ShownName(*name, 30) + " to a command";
    MessageBox("WARNING", text.c_str(), 4, 2000);
    std::memset(frame.command, 0, sizeof frame.command);
    return false;
  }
  // The question is put only for a volume and only for extracting or testing.
  if (!IsVolume() || (c != 'X' && c != 'E' && c != 'T')) return true;
  static const char* const kItems[] = {" Proceed with all volumes from current ",
                                       " Proceed with selected files only      "};
  SaveWholeScreen();
  int choice = MenuSelect(kItems, 2, 1, 0, 0, 0, "");
  RestoreWholeScreen();
  if (choice == 1) {
    archive_panel.proceed_all_volumes = true;
    return true;
  }
  if (choice == 2) return true;
  // Any other choice cancels: the command is cleared, and false tells the caller not to go on.
  std::memset(frame.command, 0, sizeof frame.command);
  return false;
}

// For a ZIP, ARJ or LHA archive the chosen names go to the format's program through a
// list file (one name a line, CR LF); a whole folder is one mask with all_chosen set.
static void WriteExternalList(const std::vector<std::string>& names, bool all_chosen) {
  external.all_chosen = all_chosen;
  MakeTempName(external.list_file, setup.work_dir);
  int handle = DosCreateNew(external.list_file, 0x20);
  if (handle < 0) {
    // An empty list_file records that no list was written.
    external.list_file[0] = 0;
    return;
  }
  for (const std::string& name : names) {
    std::string line = name + "\r\n";
    DosWrite(handle, line.data(), line.size());
  }
  DosClose(handle);
}

void ArchiveHandOff() {
  // A fresh record, so no list file name or view member of an earlier command is left in it.
  external = ExternalState();
  external.format = arc.other_format;
  CloseArchive();
  shell.return_to_archive = true;
  // Position and top line are saved while panel_depth is still the archive's level;
  // EnterArchivePanel reads both back because return_to_archive is set.
  StorePosition(shell.panel_depth, panel.panel_cursor);
  shell.saved_top = panel.panel_top;
  shell.panel_depth--;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive_panel.archive_name.c_str());
  PrepareArchiveName();
  ExpandArchiveNames();
  SetupMaskList();
  // The selection plays no part here: one mask takes everything. The work area still has to be
  // divided before this early return.
  if (archive_panel.proceed_all_volumes) {
    AddMask("*.*");
    DivideWorkArea();
    return;
  }
  std::string prefix = archive_panel.archive_path;
  if (!prefix.empty()) prefix += '\\';
  bool view = frame.command[0] == CMD_VIEW_EXTRACTED || frame.command[0] == CMD_RUN_VIEWER;
  // Without a selection, or for a view, the entry under the cursor is selected, so that the code
  // below has only selected entries to deal with.
  if ((panel.selected_count + panel.selected_dirs == 0 || view) && IsSelectable(panel.panel_cursor))
    SetSelected(panel.panel_cursor, true);
  // At first this only says that something is selected; the loop further down turns it into "every
  // entry is selected".
  bool all = panel.selected_count + panel.selected_dirs > 0;
  char c = frame.command[0];
  std::vector<std::string> names;
  if (!all && (c == 'T' || c == 'X' || c == 'E')) {
    // Nothing chosen (the cursor on the first entry): the whole folder, as a command
    // line without names takes the whole archive.
    names.push_back(prefix + "*.*");
  } else {
    for (int32_t i = 1; i < panel.panel_count && all; i++)
      if (!IsSelected(i)) all = false;
    // A view needs the single member's name, and for a volume the entries are named one by one, so
    // neither uses the folder mask.
    all = all && !view && !IsVolume();
    if (all) {
      names.push_back(prefix + "*.*");
    } else {
      for (int32_t i = 1; i < panel.panel_count; i++) {
        if (!IsSelected(i)) continue;
        const PanelEntry& e = panel.entries[i];
        std::string name = prefix + e.host_name;
        names.push_back(name);
        // A folder gives two names, itself and its contents: DOC inside A gives "A\DOC" and
        // "A\DOC\*.*".
        if (e.attr & ATTR_DIRECTORY) names.push_back(name + "\\*.*");
        if (view) {
          std::snprintf(external.view_member, sizeof external.view_member, "%s", name.c_str());
          external.view_size = static_cast<uint32_t>(e.size);  // a member's size: 32 bits
        }
      }
    }
  }
  if (external.format != OTHER_NONE)
    WriteExternalList(names, names.size() == 1 && names[0] == prefix + "*.*");  // in place of the masks
  else
    for (const std::string& name : names) AddMask(name.c_str());
  DivideWorkArea();
}

bool ReturnToArchive() {
  if (!shell.return_to_archive) return false;
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive_panel.archive_name.c_str());
  // The command may have changed the archive, so the cached listing must not be used for it.
  archive_panel.cache_holds_archive = false;
  // Tried first: an archive the command removed or left unreadable brings back the
  // directory panel (opening it in enter_archive_mode would end the program).
  bool opened = false;
  bool usable = OpenArchiveFile(frame.archive_name, &opened) != 0;
  // The open above was only a trial; EnterArchivePanel opens the archive again for itself.
  CloseArchive();
  if (!usable) {
    shell.return_to_archive = false;
    frame.enter_archive_mode = false;
    archive_panel.archive_path.clear();
    return false;
  }
  frame.enter_archive_mode = true;
  if (EnterArchivePanel(true)) return true;
  shell.return_to_archive = false;
  archive_panel.archive_path.clear();
  return false;
}

void PreviousVolumeName() {
  char* name = frame.archive_name;
  char* dot = std::strrchr(name, '.');
  // The name needs an extension whose second and third characters are digits, and the dot must not
  // belong to a directory. Otherwise the name is emptied, which MoveToVolume takes as no previous
  // volume.
  if (!dot || std::strpbrk(dot, "\\/") || !std::isdigit(static_cast<unsigned char>(dot[2])) || !dot[3] ||
      !std::isdigit(static_cast<unsigned char>(dot[3]))) {
    name[0] = 0;
    return;
  }
  // The first volume: .Z00 follows .ZOK, and an ARJ set's .A01 follows .ARJ; either may
  // be a self-extractor (.EXE) instead.
  const bool arj = arc.other_format == OTHER_ARJ;
  if (dot[2] == '0' && dot[3] == (arj ? '1' : '0')) {
    bool lower = std::islower(static_cast<unsigned char>(dot[1])) != 0;
    const char* first = arj ? (lower ? "arj" : "ARJ") : (lower ? "zok" : "ZOK");
    std::strcpy(dot + 1, first);
    if (DosGetAttr(name) < 0) {
      std::strcpy(dot + 1, lower ? "exe" : "EXE");
      // With neither file present the usual extension is put back, and the caller's own check then
      // finds the volume missing.
      if (DosGetAttr(name) < 0) std::strcpy(dot + 1, first);
    }
    return;
  }
  // Subtracts one from the right with a borrow: .Z25 becomes .Z24, while in .Z10 the 0 turns into
  // 9 and the 1 into 0, which gives .Z09.
  for (char* p = dot + std::strlen(dot) - 1; p > dot; p--) {
    if (*p == '0') {
      *p = '9';
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
      (*p)--;
      break;
    } else {
      break;
    }
  }
}

int AskDestination() {
  std::string proposal = archive_panel.archive_name;
  size_t dot = proposal.rfind('.');
  size_t slash = proposal.find_last_of("\\/:");
  // Only a dot behind the last separator starts an extension: "D:\GAMES.ZOK" proposes "D:\GAMES",
  // but "D:\A.B\GAMES" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) proposal.erase(dot);
  if (proposal.size() > 60) proposal.erase(60);
  char text[81];
  SaveWholeScreen();
  int accepted = InputBox(text, proposal.c_str(), "Enter destination directory");
  RestoreWholeScreen();
  if (!accepted) return 0;
  size_t n = std::strlen(text);
  if (n == 0) return 0;
  // "OUT" becomes "OUT\", while "C:" stays as typed, since a separator there would turn the
  // drive's current directory into its root. Text that already fills the buffer is left without
  // one.
  if (text[n - 1] != '\\' && text[n - 1] != ':' && text[n - 1] != '/' && n + 1 < sizeof text) {
    text[n] = '\\';
    text[n + 1] = 0;
  }
  std::snprintf(options.dest_path, sizeof options.dest_path, "%s", text);
  return 1;
}
