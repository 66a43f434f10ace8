// member_directory.cpp - directories made and volume labels reported during extraction.
#include "extract/member_directory.h"

#include <cstring>

#include "console/fit_text.h"
#include "extract/confined_output.h"
#include "extract/extract_member.h"
#include "extract/extract_state.h"
#include "files/safe_io.h"
#include "format/archive_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/platform.h"

namespace {

FileHeader& Header() { return arc.file_header; }

// A volume label: the host keeps none, so the request of -$ is reported and passed over.
void ExtractVolumeLabel() {
  if (!options.volume_label) return;
  SelectWindow(FileWindow);
  MsgPrintf("\n Extracting  %-56s", ScreenFit(arc.file_name, 56));
  MsgPrintf("%#w\n Volume label %s not set: this system has no volume labels", arc.file_name);
  RaiseExitCode(EXIT_WARNING);
}

void ExtractDirectory() {
  char* path = extract.out_path;
  size_t len = std::strlen(path);
  while (len > 0 && (path[len - 1] == '\\' || path[len - 1] == '/')) path[--len] = 0;
  bool made = ConfinedMkdir(path) == 0;
  if (!made) {
    CreatePath(path);  // the directories above it
    made = ConfinedMkdir(path) == 0;
  }
  int attr = ConfinedGetAttr(path);
  if (!made && (attr < 0 || (attr & ATTR_DIRECTORY) == 0)) {
    MsgPrintf("%wf%#w\n Cannot create directory  %s", ShownDiskPath(path));
    RaiseExitCode(EXIT_WARNING);
    return;
  }
  extract.dir_count++;
  if (made) {
    ConfinedSetAttr(path, static_cast<int>(Header().file_attr) & ~ATTR_DIRECTORY);
    MsgPrintf("%wf\n Creating    %-56s Ok", ShownDiskPath(path, 56));
  }
}

}  // namespace

void DirectoryOrLabel() {
  bool directory = (Header().file_attr & ATTR_DIRECTORY) != 0;
  // P prints file data only; the shell's view code wants the one file it names.
  if (extract.target == TARGET_PRINT || extract.target == TARGET_VIEW) return;
  if (directory && extract.target == TARGET_FILE && !options.with_paths) return;
  if (extract.skip) {
    MsgPrintf("%wf\n Skipping    %-56s", ScreenFit(arc.file_name, 56));
    return;
  }
  if (extract.target == TARGET_TEST) {
    if (directory) {
      extract.dir_count++;
    } else {
      extract.file_count++;
    }
    ShowExtractTotals();
    MsgPrintf("%wf\n Testing     %-56s Ok", ScreenFit(arc.file_name, 56));
    return;
  }
  if (!directory) {
    ExtractVolumeLabel();
    return;
  }
  ExtractDirectory();
}

