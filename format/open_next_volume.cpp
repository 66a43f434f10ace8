// open_next_volume.cpp - the reading side of volumes: the next volume of a continued file.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "files/wildcards.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "format/volumes.h"
#include "frame/err_exit.h"
#include "frame/state.h"

namespace {

// A missing volume on a fixed drive is reported at once; on a removable one the user is
// asked for the disk. Opens that fail for another reason are retried this many times.
constexpr int OPEN_RETRIES = 20;

// The name without its drive and directories.
const char* BaseName(const char* path) { return path + DirPartLength(path); }

}  // namespace

int OpenNextVolume(int show_name) {
  arc.volume_count++;
  if (reader_hooks.end_av_check) reader_hooks.end_av_check();
  if (arc.archive_handle > 0) SafeClose(arc.archive_handle);
  arc.archive_handle = cmd_files.archive_handle = 0;
  if (!NextVolumeName()) {
    MsgPrintf("%wf%#w\n No volume name follows %s", ShownArchiveName());
    LogError(LOG_ARCHIVE, "Required volume absent");
    return 0;
  }
  SelectWindow(StatusWindow);

  int handle = -1;
  for (int attempt = 0; handle < 0; attempt++) {
    handle = DosOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
    if (handle >= 0) break;
    if (dos_error == DOSERR_FILE_NOT_FOUND || dos_error == DOSERR_PATH_NOT_FOUND) {
      // The mask list's spill file lies in the work directory: that disk cannot be changed.
      bool temp_masks = mask_list.masks_spilled && ArchiveOnWorkDisk();
      if (temp_masks) {
        MsgPrintf("%wf%#w\n Cannot find volume %s. Cannot change disk with temporary files", ShownArchiveName());
      } else if (!ArchiveOnRemovable()) {
        MsgPrintf("%wf%#w\n Cannot find volume %s", ShownArchiveName());
      } else {
        AskInsertDisk();
        continue;
      }
      LogError(LOG_ARCHIVE, "Required volume absent");
      return 0;
    }
    if (attempt >= OPEN_RETRIES) {
      MsgPrintf("%wf%#w\n Cannot find volume %s", ShownArchiveName());
      LogError(LOG_ARCHIVE, "Required volume absent");
      return 0;
    }
  }

  arc.archive_handle = cmd_files.archive_handle = handle;
  if (IsArchive() == ARCFORM_NONE) {
    char text[320];
    std::snprintf(text, sizeof text, "Bad archive %s", BaseName(ShownArchiveName()));
    ShowMessage("ERROR", text, 4);
    SafeClose(handle);
    arc.archive_handle = cmd_files.archive_handle = 0;
    return 0;
  }
  bool view = frame.command[0] == CMD_VIEW_EXTRACTED;
  if (!view) {
    if (frame.stdout_mode) MsgPrintf("\n");
    if (frame.command[0] == 'T') MsgPrintf("%ws\n Testing archive %s", ShownArchiveName());
    else if (frame.command[0] == 'X' || frame.command[0] == 'E')
      MsgPrintf("%ws\n Extracting from %s", ShownArchiveName());
    if (reader_hooks.start_av_check) reader_hooks.start_av_check();
  }
  SkipMainComment();
  if (ReadHeader(BLOCK_FILE) == 0) return 0;  // the handle stays in arc.archive_handle for the caller to close
  char shown[FILE_NAME_BUFFER];
  if (show_name && !view) MsgPrintf("%wf\n     ...     %-56s", PrintableName(arc.file_name, shown, sizeof shown));
  arc.cont_next = (arc.file_header.head_flags & FILE_CONT_NEXT) != 0;
  SafeSeek(handle, static_cast<int64_t>(arc.next_block_pos) - arc.file_header.pack_size, DOS_SEEK_SET);
  if (reader_hooks.packed_left) *reader_hooks.packed_left = arc.file_header.pack_size;
  if (reader_hooks.packed_total) *reader_hooks.packed_total += arc.file_header.pack_size;
  if (reader_hooks.set_codec_input) reader_hooks.set_codec_input(handle);
  return handle;
}
