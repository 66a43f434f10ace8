// extract_archives.cpp - ExtractArchives: the archive loop, per-archive set-up and the closing lines.
//
// The member loop of one archive lives in extract_member.cpp; this file opens each archive
// of the name list, recognises it, prints its heading, hands it to the member loop (which
// may ask to restart at the first volume of a solid set) and closes it, then reports the
// command's totals.
#include "extract/extract_archives.h"

#include <cstring>

#include "codec/decompress20.h"
#include "codec/stream_driver.h"
#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "extract/comment_show.h"
#include "extract/confined_output.h"
#include "extract/extract_member.h"
#include "extract/extract_state.h"
#include "extract/parallel_decode.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "files/wildcards.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/member_spellings.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/beneath.h"

ExtractRun extract;
ExtractHooks extract_hooks;

namespace {

int TargetOfCommand() {
  switch (frame.command[0]) {
    case 'T': return TARGET_TEST;
    case 'P': return TARGET_PRINT;
    case CMD_VIEW_EXTRACTED: return TARGET_VIEW;
    default: return TARGET_FILE;
  }
}

void CloseArchive() {
  if (arc.archive_handle > 4) DosClose(arc.archive_handle);
  arc.archive_handle = 0;
  cmd_files.archive_handle = 0;
}

// One archive: open it, recognise it, show its heading and walk its members.
int ExtractOneArchive() {
  extract.members_handled = 0;
  extract.large_used = false;
  extract.masks_done = false;
  extract.cont_next = false;
  ResetMasksFound();
  int handle = TryOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
  if (handle < 0) return ARCHIVE_DONE;
  arc.archive_handle = handle;
  cmd_files.archive_handle = handle;
  BeneathKeepIntact(handle);  // a member never overwrites the archive being read
  // A password typed at a prompt is never carried to the next archive.
  if (extract.prompted != 0) {
    WipePassword();
    extract.prompted = 0;
  }
  if (IsArchive() == ARCFORM_NONE) {
    MsgPrintf("%ws\n %-14s is not ZOK archive", ShownArchiveName());
    CloseArchive();
    return ARCHIVE_DONE;
  }
  // The main header's check failed (IsArchive has said so): damaged data, even when
  // every member then tests well.
  if (arc.main_header_broken) {
    extract.error_count++;
    RaiseExitCode(EXIT_CRC);
  }
  arc.volume_count++;
  ShowArchiveComment();
  if (reader_hooks.start_av_check != nullptr) reader_hooks.start_av_check();
  SkipMainComment();
  NoteArchiveSpellings();
  if (frame.stdout_mode && extract.archive_count > 0) MsgPrintf("\n");
  extract.archive_count++;
  if (extract.target == TARGET_TEST) {
    MsgPrintf("%ws\n Testing archive %s", ShownArchiveName());
  } else {
    MsgPrintf("%ws\n Extracting from %s", ShownArchiveName());
  }
  if (frame.stdout_mode) MsgPrintf("\n");

  int end;
  {
    StartDecodeWorkers();
    struct StopWorkers {
      ~StopWorkers() { StopDecodeWorkers(); }  // also when an error unwinds to the shell
    } stop_workers;
    end = ExtractMembers();
  }

  if (reader_hooks.end_av_check != nullptr) reader_hooks.end_av_check();
  ReleaseHistory(false);
  CloseArchive();
  return end;
}

// A name given without wildcards that selected no member in any archive of the command
// is named, and the command ends with a warning.
void ReportNamesNotFound() {
  // One pass over the list (MaskAt would walk it from its start for every name).
  RewindMasks();
  for (int i = 0; NextMask(); i++) {
    const char* mask = mask_list.current_mask;
    if (HasWildcards(mask) || MaskWasMatched(i)) continue;
    MsgPrintf("%wf%#w\n Cannot find %s", mask);
    RaiseExitCode(EXIT_WARNING);
  }
}

void ClosingLines() {
  ReportNamesNotFound();
  SelectWindow(StatusWindow);
  if (extract.file_count == 0 && extract.dir_count == 0) {
    MsgPrintf("\n No files");
    RaiseExitCode(EXIT_WARNING);
  } else if (extract.error_count != 0) {
    MsgPrintf("%#w\n Total errors: %ld", static_cast<long>(extract.error_count));
    if (frame.shell_mode) WaitKeyOrTimeout(20000);
  } else {
    MsgPrintf("%#g\n All OK");
  }
}

}  // namespace

void ExtractArchives() {
  char view_name[sizeof extract.view_name];
  std::memcpy(view_name, extract.view_name, sizeof view_name);  // set by the shell beforehand
  extract = ExtractRun{};
  std::memcpy(extract.view_name, view_name, sizeof view_name);
  extract.target = TargetOfCommand();

  progress_start = ConsoleClockMs();
  DrawWorkScreen(1);
  RequireArchiveNames();
  if (memory.extract_memory_low) {
    ShowMessage("ERROR", "Not enough memory to extract", 4);
    ErrExit(ERR_NONE, EXIT_MEMORY);
  }
  arc.volume_count = 0;
  extract.view_temp = false;
  BeginConfinedOutput(options.dest_path);
  if (extract.target == TARGET_FILE) BeginStagedOutput();

  while (NextArchiveName()) {
    extract.restart_tried = false;
    while (ExtractOneArchive() == ARCHIVE_RESTART) {
    }
  }

  EndConfinedOutput();
  BeneathKeepIntact(0);
  if (extract.target != TARGET_VIEW) ClosingLines();
  if (extract.prompted != 0) WipePassword();
  stream.progress = nullptr;
  stream.next_volume = nullptr;
}
