// panel_select.cpp - selection marks, counters, SaveSelection/RestoreSelection and
// DefaultArchiveName.
#include "shell/panel_select.h"

#include <cctype>
#include <cstring>
#include <unordered_set>

#include "files/wildcards.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "shell/shell_state.h"

namespace {
// Keeps the selection marks of the panel's entries together with the totals of marked files,
// directories and bytes, and proposes an archive name from them. Single marks change through
// SetSelected, which moves mark and totals as one; ClearSelection resets both at once.
// SaveSelection and RestoreSelection form a pair around a reread of the panel.
bool IsZokExtension(const char* ext) {
  return std::strlen(ext) == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'z' &&
         std::tolower(static_cast<unsigned char>(ext[1])) == 'o' && std::tolower(static_cast<unsigned char>(ext[2])) == 'k';
}
}  // namespace

// The first line of the archive panel and ".." can never be marked, so bulk operations may pass
// every index.
bool IsSelectable(int32_t index) {
  if (index < 0 || index >= panel.panel_count) return false;
  if (frame.in_archive_panel && index == 0) return false;
  return panel.entries[index].host_name != "..";
}

// Refuses names such as "a\b" or "c:x", which would read as a path or a drive.
bool NameAddressable(const std::string& host_name) {
  return host_name.find('\\') == std::string::npos && !(host_name.size() >= 2 && host_name[1] == ':');
}

bool IsSelected(int32_t index) {
  return index >= 0 && index < panel.panel_count && (panel.entries[index].attr & PANEL_SELECTED);
}

void SetSelected(int32_t index, bool on) {
  // Leaving when the state already matches keeps an entry from being counted twice.
  if (!IsSelectable(index) || IsSelected(index) == on) return;
  PanelEntry& e = panel.entries[index];
  int step = on ? 1 : -1;
  if (e.attr & ATTR_DIRECTORY) {
    panel.selected_dirs += step;
  } else {
    panel.selected_count += step;
    // Subtracts the same e.size that was added, so an entry's size must not change while it is
    // marked.
    panel.selected_bytes = on ? panel.selected_bytes + e.size : panel.selected_bytes - e.size;
  }
  e.attr = static_cast<uint8_t>(on ? e.attr | PANEL_SELECTED : e.attr & ~PANEL_SELECTED);
}

void InvertSelection() {
  for (int32_t i = 0; i < panel.panel_count; i++) SetSelected(i, !IsSelected(i));
}

void SelectByMask(const char* mask, bool on) {
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (WildMatch(mask, panel.entries[i].host_name.c_str(), WILD_IGNORE_DIR)) SetSelected(i, on);
}

void ClearSelection() {
  for (auto& e : panel.entries) e.attr = static_cast<uint8_t>(e.attr & ~PANEL_SELECTED);
  panel.selected_count = panel.selected_dirs = 0;
  panel.selected_bytes = 0;
}

void SaveSelection() {
  // Kept by name rather than by position, so that a directory that changed meanwhile
  // (a viewer that wrote a file) gets its marks back on the same files, not on others.
  shell.selection_save.clear();
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (IsSelected(i)) shell.selection_save.push_back(panel.entries[i].host_name);
  // Must follow the loop, which reads the marks.
  ClearSelection();
  shell.selection_pending = true;
}

void RestoreSelection() {
  if (!shell.selection_pending) return;
  shell.selection_pending = false;
  std::unordered_set<std::string> names(shell.selection_save.begin(), shell.selection_save.end());
  // Going through SetSelected rebuilds the totals from the current sizes; names that have gone are
  // passed over.
  for (int32_t i = 0; i < panel.panel_count; i++)
    if (names.count(panel.entries[i].host_name)) SetSelected(i, true);
  shell.selection_save.clear();
}

std::string DefaultArchiveName(int32_t* selected_out) {
  int32_t selected = panel.selected_count + panel.selected_dirs;
  const PanelEntry* cursor =
      panel.panel_count > 0 ? &panel.entries[panel.panel_cursor] : nullptr;
  const PanelEntry* one = nullptr;
  // With nothing marked, the entry under the cursor counts as the selection but gets no mark.
  if (selected == 0 && cursor && IsSelectable(panel.panel_cursor)) {
    selected = 1;
    one = cursor;
  } else if (selected == 1) {
    for (int32_t i = 0; i < panel.panel_count && !one; i++)
      if (IsSelected(i)) one = &panel.entries[i];
  }
  std::string name;
  if (selected > 1) {
    const std::string& dir = panel.directory;
    size_t slash = dir.find_last_of("\\/");
    // Several entries take the last part of the directory, "src" for "work\src"; the root has none
    // and gives "Archive".
    name = dir.empty() ? "Archive" : dir.substr(slash == std::string::npos ? 0 : slash + 1);
  } else if (selected == 1) {
    name = one->host_name;
  } else {
    name.assign(1, '?');  // (not = "?": g++ 12 warns falsely about that assignment)
  }
  // A ZOK archive under the cursor wins over the names above, even when other entries are marked.
  if (cursor && !(cursor->attr & ATTR_DIRECTORY)) {
    size_t dot = cursor->host_name.rfind('.');
    if (dot != std::string::npos && dot > 0 && IsZokExtension(cursor->host_name.c_str() + dot + 1))
      name = cursor->host_name;
  }
  if (selected_out) *selected_out = selected;
  // Nothing usable was found, so "?" goes back without an extension.
  if (name == "?") return name;
  size_t dot = name.rfind('.');
  // "notes.txt" becomes "notes.ZOK", while ".profile" keeps its leading dot and becomes
  // ".profile.ZOK".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + (options.make_sfx ? ".EXE" : ".ZOK");
}
