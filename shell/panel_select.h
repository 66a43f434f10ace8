// panel_select.h - the selection of panel entries and its counters.
//
// Every change goes through SetSelected, which keeps selected_count, selected_dirs and
// selected_bytes in step with the marks.
#pragma once

#include <cstdint>
#include <string>

// Whether the entry may be selected: not "..", not the archive panel's first entry.
bool IsSelectable(int32_t index);
// Whether a name found on disk can be handed to the file services as it is: a '\' in it
// would be taken as a directory separator and a second character ':' as a drive, so
// that the name would reach another file (legal host names, such as "a\b" or "c:x").
bool NameAddressable(const std::string& host_name);
void SetSelected(int32_t index, bool on);
bool IsSelected(int32_t index);
// Every selectable entry inverted (*), or those matching a wildcard mask (+, -).
void InvertSelection();
void SelectByMask(const char* mask, bool on);
// Clears the marks and the counters.
void ClearSelection();

// Keeps the marks aside and clears them, so that a command sees only one entry; the
// next RestoreSelection puts them back on the entries of those names.
void SaveSelection();
void RestoreSelection();

// The proposed archive name: the selected (or highlighted) entry's name, the current
// directory's last component for several, "Archive" at the root, "?" for none; the
// highlighted archive of this format wins; then ".ZOK" (or ".EXE" with make_sfx)
// replaces or extends the extension. selected_out receives the count used.
std::string DefaultArchiveName(int32_t* selected_out);
