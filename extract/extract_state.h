// extract_state.h - the state of the extract, test and print command: per command, per
// archive and per member, and the call points that later features fill in.
#pragma once

#include <cstdint>

#include "format/blocks.h"

// Where the command's member output goes.
enum ExtractTarget : int {
  TARGET_FILE = 0,   // E and X: a created file
  TARGET_TEST = 1,   // T: nothing written
  TARGET_PRINT = 2,  // P: standard output
  TARGET_VIEW = 3,   // the shell's view code: a file in a temporary directory
};

// What one archive's walk ended with.
enum ArchiveEnd : int {
  ARCHIVE_DONE = 0,
  ARCHIVE_RESTART = 1,  // frame.archive_name now names the first volume of a solid set
};

struct ExtractRun {
  // Per command.
  int target = TARGET_FILE;
  int32_t file_count = 0;
  int32_t dir_count = 0;
  int32_t error_count = 0;
  uint64_t total_unpacked = 0;   // 64-bit: members of up to 4 GB each add up past 32 bits
  uint64_t total_packed = 0;
  int archive_count = 0;        // archives shown so far (stdout mode separates them)
  // 0: the password came from -p or the configuration; 1: asked for in this archive;
  // 2: asked for in a solid archive, or All answered to "use current password ?".
  int prompted = 0;
  bool view_temp = false;       // the temporary view directory exists
  char view_dir[96] = {};
  char view_name[96] = {};      // set by the shell: the member to view (name part)

  // Per archive.
  int members_handled = 0;      // selected or skipped, decoded
  bool large_used = false;      // the large-window decoder has run in this archive
  bool masks_done = false;      // every named file has been handled
  bool cont_next = false;       // the part just read continues into the next volume
  bool restart_tried = false;   // the first volume of a solid set was looked for

  // Per member.
  bool skip = false;            // decoded without writing (solid dictionary state)
  bool selected = false;
  char out_path[260 + FILE_NAME_BUFFER] = {};  // dest_path followed by the member name
  int out_handle = 0;           // 0: none
  bool crc_ok = false;
};
extern ExtractRun extract;

// Call points for features built elsewhere; a null entry does nothing.
struct ExtractHooks {
  // The shell's internal viewer for the view code: opens it for the member being decoded
  // (archive and member names); the data then reach it through the progress display.
  void (*open_viewer)(const char* archive, const char* member) = nullptr;
  // Called when the member's data has ended (written: the bytes written): the viewer
  // shows what is there until the user leaves it, and lets go of the view file.
  void (*close_viewer)(uint32_t written) = nullptr;
};
extern ExtractHooks extract_hooks;
