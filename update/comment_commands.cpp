// comment_commands.cpp - CommentArchives (c), CommentFiles (cf) and WriteCommentToFile (cw).
//
// c and cf rebuild each archive the way every changing command does: the old archive is
// only read, the new one is written to a temporary archive that FinishArchive puts in
// its place, so a break or an error at any point leaves the old archive as it was.
// Entries that do not change are copied byte for byte.
#include "update/comment_commands.h"

#include <cstdio>
#include <cstring>

#include "codec/checksum.h"
#include "console/dialogs.h"
#include "console/edit_comment.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "extract/comment_show.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/member_spellings.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/comment_write.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/temp_files.h"
#include "update/unchanged_entries.h"

namespace {

uint8_t edit_buffer[EDIT_COMMENT_BUFFER];

void CloseOldArchive() {
  if (rebuild.old_handle > 0) DosClose(rebuild.old_handle);
  rebuild.old_handle = 0;
  arc.archive_handle = cmd_files.archive_handle = 0;
}

// Raises the exit code to code (its low byte), keeping a higher one.
void RaiseExitTo(int code) {
  if ((frame.exit_code & 0xFF) < code) frame.exit_code = static_cast<uint16_t>((frame.exit_code & 0xFF00) | code);
}

// Opens the next archive for changing; false (nothing shown beyond TryOpen's window and
// the recognition's own box) when it cannot be opened, is no archive or its MainHeader is
// broken. Such an archive is passed over, and the run does not end as a success (a file
// among several that a wildcard found and that is no archive is passed over silently,
// as the listing does).
bool OpenForComment() {
  int handle = TryOpen(frame.archive_name, DOS_READWRITE | DOS_DENY_ALL);
  if (handle < 0) {
    RaiseExitTo(EXIT_WARNING);
    return false;
  }
  rebuild = RebuildState{};
  rebuild.old_handle = handle;
  rebuild.old_time = DosFileTime(handle);
  arc.archive_handle = cmd_files.archive_handle = handle;
  if (IsArchive() == ARCFORM_NONE || arc.main_header_broken) {
    if (arc.main_header_broken) RaiseExitTo(EXIT_CRC);
    else if (ArchiveNameCount() < 2) RaiseExitTo(EXIT_WARNING);
    CloseOldArchive();
    return false;
  }
  return true;
}

// The editor on a cleared screen under its heading; EDIT_COMMENT_CANCELLED on Esc.
uint32_t EditOnCleanScreen(const char* heading_format, const char* a, const char* b) {
  SaveWholeScreen();
  if (frame.stdout_mode) {
    MsgPrintf("\n ");
  } else {
    SelectWindow(FullScreen);
    SetTextAttr(0x07);
    ClearWindow();
  }
  MsgPrintf(heading_format, a, b);
  uint32_t length = EditComment(edit_buffer);
  RestoreWholeScreen();
  return length;
}

void RegisterHandles() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterUpdateHandle(&rebuild.old_handle);
  RegisterUpdateHandle(&rebuild.temp_handle);
}

void RaiseToWarning() {
  if ((frame.exit_code & 0xFF) < EXIT_WARNING) frame.exit_code = static_cast<uint16_t>(frame.exit_code | EXIT_WARNING);
}

// An archive that may not be changed (locked, a volume, the old layout) is passed over;
// the run goes on with the next name but does not end as a success.
void RaiseToRefused() { RaiseExitTo(EXIT_LOCKED); }

void PrintOk() { MsgPrintf("%` Ok", 70, WhereY()); }

// c for the open archive with the comment text; the archive is rebuilt and replaced.
void ReplaceArchiveComment(const uint8_t* text, uint32_t length) {
  const int old = rebuild.old_handle;
  const uint32_t first_block = FirstBlockPos();
  CreateTempArchive();
  CopySfxModule(rebuild.temp_handle);
  WriteHeader(BLOCK_MARKER, rebuild.temp_handle);
  WriteHeader(BLOCK_MAIN, rebuild.temp_handle);
  WriteArchiveComment(old, rebuild.temp_handle, text, length);
  packing.latest_time = 0;
  SafeSeek(old, first_block, DOS_SEEK_SET);
  CopyEntriesUnchanged(old, rebuild.temp_handle);
  FinishArchive();
}

}  // namespace

void CommentArchives() {
  RegisterHandles();
  ForgetStdinComment();
  PrefetchStdinComment();
  DrawWorkScreen(2);
  MsgPrintf("%ws\n Adding archive comments");
  RequireArchiveNames();
  const char* source = options.comment_source;
  const bool from_stdin = source[0] == 1 && source[1] == 0;
  if (from_stdin) MsgPrintf("\n Read comment from stdin");
  else if (source[0]) MsgPrintf("\n Read comment from %s", source);
  int32_t counted = 0, commented = 0;
  while (NextArchiveName()) {
    counted++;
    ShowStatistics(2, counted, commented);
    if (!OpenForComment()) continue;
    ShowArchiveComment();
    if (memory.pack_memory_low) {
      MessageBox("WARNING", "Not enough memory for commenting", 4, 1000);
      CloseOldArchive();
      frame.exit_code = EXIT_MEMORY;  // the archive is left as it was: not a success
      return;
    }
    if (CheckModifiable(0) != 0) {
      CloseOldArchive();
      WaitKeyOrTimeout(500);
      MsgPrintf("%wf%#w\n Cannot add comment to %s", ShownArchiveName());
      RaiseToRefused();
      continue;
    }
    CommentText text;
    if (source[0] == 0) {
      uint32_t length = EditOnCleanScreen("%#hEnter comment for %s. F10 - done. Esc - cancel.\n", ShownArchiveName(), "");
      if (length == EDIT_COMMENT_CANCELLED) {
        CloseOldArchive();
        continue;
      }
      text = {edit_buffer, length};
    } else {
      ReadCommentSource(source, true, &text);
    }
    if (source[0] || text.length > 0) MsgPrintf("%wf\n Adding comment to %-20s", ShownArchiveName());
    else MsgPrintf("%wf\n Deleting comment from %-20s", ShownArchiveName());
    ReplaceArchiveComment(text.data, text.length);
    PrintOk();
    commented++;
    ShowStatistics(2, counted, commented);
    comment_display.show_archive_comment = true;
  }
  MsgPrintf("%ws%#g\n Done");
}

namespace {

// Rewrites the current entry with a new file comment (an empty text removes it); the
// entry's other sub-blocks are kept in front of the comment. False when the entry cannot
// take it (its header would outgrow 64 KB, or its name is longer than a header keeps):
// then nothing has been written.
bool ReplaceFileComment(int old, int target, const uint8_t* text, uint32_t length) {
  uint8_t head[FILE_HEADER_SIZE + MAX_NAME_SIZE];
  SafeSeek(old, arc.block_pos, DOS_SEEK_SET);
  if (SafeRead(old, head, FILE_HEADER_SIZE) != static_cast<long>(FILE_HEADER_SIZE)) ErrExit(ERR_READ, EXIT_FATAL);
  const uint32_t name_size = GetLe16(head + 26);
  const uint32_t head_size = GetLe16(head + 5);
  if (name_size > MAX_NAME_SIZE || head_size < FILE_HEADER_SIZE + name_size ||
      head_size + COMMENT_HEADER_SIZE + length > 0xFFFF)
    return false;
  if (SafeRead(old, head + FILE_HEADER_SIZE, name_size) != static_cast<long>(name_size)) ErrExit(ERR_READ, EXIT_FATAL);
  const uint32_t fixed = FILE_HEADER_SIZE + name_size;
  const int64_t header_pos = DosTell(target);
  SafeWrite(target, head, fixed);  // provisional
  uint32_t size = head_size - CopyMainAreaWithoutComments(old, target, head_size - fixed, BLOCK_COMMENT);
  uint16_t flags = GetLe16(head + 3);
  char shown[FILE_NAME_BUFFER];
  PrintableName(arc.file_name, shown, sizeof shown);
  if (length > 0) {
    MsgPrintf("\n Adding comment to %-20s", shown);
    flags |= FILE_COMMENT;
    size += COMMENT_HEADER_SIZE + length;
    CommentHeader& c = arc.comment_header;
    c = CommentHeader{};
    c.head_size = static_cast<uint16_t>(COMMENT_HEADER_SIZE + length);
    c.unp_size = static_cast<uint16_t>(length);
    c.unp_ver = 15;
    c.method = '0';
    c.comm_crc = static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, text, length));
    WriteHeader(BLOCK_COMMENT, target);
    SafeWrite(target, text, length);
  } else {
    flags &= static_cast<uint16_t>(~FILE_COMMENT);
    MsgPrintf("\n Deleting comment from %-20s", shown);
  }
  PutLe16(head + 3, flags);
  PutLe16(head + 5, static_cast<uint16_t>(size));
  PutLe16(head, static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, head + 2, fixed - 2)));
  SafeSeek(target, header_pos, DOS_SEEK_SET);
  SafeWrite(target, head, fixed);
  SafeSeek(target, 0, DOS_SEEK_END);
  SafeSeek(old, arc.block_pos + head_size, DOS_SEEK_SET);
  CopyExactly(old, target, arc.next_block_pos - (arc.block_pos + head_size));
  return true;
}

}  // namespace

void CommentFiles() {
  RegisterHandles();
  DrawWorkScreen(2);
  MsgPrintf("%ws\n Adding file comments");
  RequireArchiveNames();
  while (NextArchiveName()) {
    if (!OpenForComment()) continue;
    ShowArchiveComment();
    if (CheckModifiable(0) != 0) {
      CloseOldArchive();
      WaitKeyOrTimeout(500);
      MsgPrintf("%ws%#w\n Cannot add comment to %s", ShownArchiveName());
      RaiseToRefused();
      continue;
    }
    const int old = rebuild.old_handle;
    NoteArchiveSpellings();
    packing.latest_time = 0;
    arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
    arc.main_header.av_pos = 0;
    SetHeaderCrc(BLOCK_MAIN);
    CreateTempArchive();
    CopySfxModule(rebuild.temp_handle);
    SafeSeek(old, arc.sfx_offset + MARKER_SIZE + MAIN_HEADER_SIZE, DOS_SEEK_SET);
    StartNewArchive(old, rebuild.temp_handle);
    int32_t total = 0, commented = 0;
    while (CopyLeadingBlocks(old, rebuild.temp_handle, 1) == 1) {
      NoteLatestTime();
      total++;
      ShowStatistics(2, total, commented);
      bool changed = false;
      if (MemberMatches(0, arc.file_name)) {
        char shown[FILE_NAME_BUFFER];
        PrintableName(arc.file_name, shown, sizeof shown);
        uint32_t length = EditOnCleanScreen("%#hEnter comment for %s:%s. F10 - done. Esc - cancel.\n",
                                            ShownArchiveName(), shown);
        if (length != EDIT_COMMENT_CANCELLED) changed = ReplaceFileComment(old, rebuild.temp_handle, edit_buffer, length);
      }
      if (changed) {
        PrintOk();
        commented++;
        ShowStatistics(2, total, commented);
      } else {
        CopyEntryUnchanged(old, rebuild.temp_handle);
      }
    }
    FinishArchive();
  }
  MsgPrintf("%ws%#g\n Done");
}

void WriteCommentToFile() {
  if (memory.extract_memory_low) ErrExit(ERR_MEMORY, EXIT_MEMORY);
  arc.archive_handle = cmd_files.archive_handle = SafeOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
  OpenArchiveOrDie();
  comment_display.kept_comment = nullptr;
  comment_display.kept_length = 0;
  ShowArchiveComment();
  if (!(arc.main_header.head_flags & ARC_COMMENT) || comment_display.kept_comment == nullptr) {
    MsgPrintf("\nComment not present");
    RaiseToWarning();
  } else {
    RewindMasks();
    if (NextMask()) {
      char path[300];
      std::snprintf(path, sizeof path, "%s", mask_list.current_mask);
      if (path[0] == '*') {
        MsgPrintf("\n Destination file name required");
        RaiseToWarning();
      } else {
        int handle = CreateWithPrompt(path, 0x20, options.overwrite);
        if (handle == -1) {
          MsgPrintf("\n Cannot create %s", path);
          RaiseToWarning();
        } else if (handle >= 0) {
          MsgPrintf("\n Write comment to %s", path);
          SafeWrite(handle, comment_display.kept_comment, comment_display.kept_length);
          SafeClose(handle);
        }
      }
    }
  }
  SafeClose(arc.archive_handle);
  arc.archive_handle = cmd_files.archive_handle = 0;
}
