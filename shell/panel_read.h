// panel_read.h - filling the directory panel and the panels' sort order.
#pragma once

#include <string>

#include "shell/shell_state.h"

// Fills `panel` from the current directory of the current drive: every entry the
// attribute setting include_attr admits (directories always), ".." outside the root,
// sorted by setup.sort_order. Entries past PanelCapacity() are left out with the
// warning "Not enough memory to process all files". An unreadable directory gives an
// empty panel. No entry is selected afterwards (RestoreSelection puts saved marks back).
void ReadDirectoryPanel();

// The sort comparison: negative when a goes before b. "<..." entries first, then "..",
// then directories before files, then by sort_order (1 name, 2 extension, 3 size). Names
// are compared whole without regard to case; names equal that way by their exact spelling.
int ComparePanelEntries(const PanelEntry& a, const PanelEntry& b, int sort_order);
// Sorts the panel (2 or more entries, sort_order not 0).
void SortPanel(int sort_order);

// The 12-column display name of a host name: as on disk, or, for a name without lower
// case letters, files in lower case (first letter upper case for system files) and
// directories in upper case. UTF-8 shows as its code page 437 glyphs ('?' where there
// is none), control characters as '_'. Longer names are cut to 11 characters and '~'.
void MakeDisplayName(const char* host_name, int attr, char out[13]);
// The code page 437 glyphs of a host name, whole and in its own case (UTF-8 sequences as
// their character, '?' when there is none; control characters as '_').
std::string NameGlyphs(const char* host_name);
// A host name for MsgPrintf: control characters (which would move the console's
// cursor) as '_', cut to max_length glyphs with '~' (a UTF-8 sequence is one glyph).
std::string ShownName(const std::string& name, size_t max_length);
// Screen columns of a text with UTF-8 sequences (one glyph each).
int GlyphWidth(const std::string& text);
// A panel title of at most max_glyphs glyphs: a longer one keeps its end behind " ...".
std::string FitTitle(const std::string& title, int max_glyphs);
