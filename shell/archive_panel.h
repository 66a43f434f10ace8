// archive_panel.h - the archive panel: entering and leaving an archive, reading its
// members into the panel (with the header cache), drawing it, its information pane, its
// operation keys and the hand-off of its commands.
//
// While the panel is shown the archive stays open in arc.archive_handle; a command run
// from it closes the file, and the next ShellLoop reopens the archive at the same place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/blocks.h"

// Whole stored names are kept everywhere (the panel's host_name, archive_path, the
// cache), so that a cached panel equals one read from the file.
constexpr size_t ARCHIVE_PATH_MAX = MAX_NAME_SIZE;  // bytes of archive_path
constexpr uint32_t HEADER_CACHE_OFFSET = 131072;    // where the cache lies in the work area
constexpr uint32_t HEADER_CACHE_RECORD = 112;       // bytes the layout gives one record

// One cached member header: the fields the panel and the totals use, and the whole name.
struct CachedHeader {
  FileHeader header;
  std::string name;
};

struct ArchiveTotals {
  uint64_t files = 0;
  uint64_t unpacked = 0;
  uint64_t packed = 0;
  int max_version = 0;      // highest version needed to extract
  int dictionary_kb = 0;    // largest dictionary of the files (directories excluded)
  int host = -2;            // -2 none yet, -1 several, else the host code
  bool file_comments = false;
  bool passwords = false;
};

struct ArchivePanelState {
  std::string archive_path;          // directory shown, '\' separators, no trailing '\'
  std::string archive_name;          // the archive the panel shows (frame.archive_name may move on)
  ArchiveTotals totals;
  std::vector<CachedHeader> cache;
  bool cache_holds_archive = false;
  bool proceed_all_volumes = false;  // "Proceed with all volumes from current" was chosen
};
extern ArchivePanelState archive_panel;

// The number of header records the cache holds: (work_size - 131072) / 112 - 5, none
// when that is not positive.
int64_t HeaderCacheCapacity();

// Reads the next file header of the open archive (arc.file_header, arc.file_name) and
// leaves the file at the block after it; false at the end. A broken header asks "File
// header broken. Continue ?": No ends the program with exit code 3; Yes goes on with
// the next header (the broken one is not shown: its fields cannot be trusted).
bool NextPanelHeader();
// The broken-header question: true to go on. Tests and the fuzz target put their own answer.
extern bool (*continue_after_broken_header)();
// Fills the panel from the open archive at archive_path; full also recounts the totals
// and refills the header cache (and so always reads the file).
void ReadArchivePanel(bool full);

// Drawing: mode 0 everything, 1 the key bar, 2 the key bar with the Alt labels.
void DrawArchivePanel(int mode);
// The 53 cells of an archive panel line (columns 2..54).
void FormatArchiveRow(const struct PanelEntry& entry, bool highlighted, uint16_t* cells);
// Writes the visible lines of the archive panel; the console cursor goes to column 55.
void DrawArchiveRows();
// Columns 68..79 of the status line: method, dictionary and ratio of the highlighted entry.
void DrawArchiveStatus(int row);
// The information pane (columns 56..79).
void DrawArchiveInfo();

// Opens frame.archive_name (or, outside enter_archive_mode, the highlighted file) as
// the archive panel. False when it is not an archive (in enter_archive_mode that ends
// the program: "Bad archive", exit code 2).
bool EnterArchivePanel(bool enter_mode);
// Leaves the archive panel for the directory panel (the archive is closed).
void LeaveArchivePanel();
// Enter on an entry of the archive panel (the first entry at the root leaves).
void OpenArchiveEntry();
// Esc: true when it quits the program (esc_leaves 1); else leaving is made pending.
bool ArchiveEscape();
// Ctrl-\ in the archive panel: to the archive's root.
void ArchiveToRoot();
// Left (previous volume) and Right (next volume).
void MoveToVolume(bool next);
// Alt-D: the drive menu; a chosen drive leaves the archive for that drive's directory panel.
void ArchiveDriveKey();
// Code 1000: re-read the archive and redraw.
void ArchiveFullRedraw();
// An operation key of the archive panel; false when the key is not one.
bool StartArchiveOperation(int key);
// The loop's first step for a command prepared in the archive panel: the "Proceed
// with..." menu of a volume. False when the command was dropped.
bool PrepareArchiveOperation();
// The hand-off: closes the archive, keeps the place and puts the masks of the selection.
void ArchiveHandOff();
// SetUp after a command run from the archive panel: true when the archive was reopened.
bool ReturnToArchive();

// Changes frame.archive_name to the previous volume's name in place, or empties it.
void PreviousVolumeName();
// The destination of Alt-F4 into options.dest_path: 1 when accepted.
int AskDestination();
