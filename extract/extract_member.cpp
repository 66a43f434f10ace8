// extract_member.cpp - the member loop of extraction: from a FileHeader to a checked output file.
//
// For each FileHeader: the name is made relative, a continued part of a solid set sends the
// walk back to the first volume, the masks select, a password is asked for when needed,
// -f/-u and unknown methods are applied, directories and volume labels are handled, the
// output is created (confined below the destination), and the data is decoded by the
// decoder the member needs, followed across volumes, and its check value compared.
// Unselected members of a solid archive are decoded with `skip` set (nothing written, no
// check), since every member's data builds the dictionary of the next.
#include "extract/extract_member.h"

#include <cstdio>
#include <cstring>

#include "codec/cipher.h"
#include "codec/decompress20.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "console/fit_text.h"
#include "console/progress.h"
#include "console/screen.h"
#include "extract/confined_output.h"
#include "extract/make_names.h"
#include "extract/member_directory.h"
#include "extract/member_password.h"
#include "extract/parallel_decode.h"
#include "extract/store_copy.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/beneath.h"
#include "platform/platform.h"

namespace {

FileHeader& Header() { return arc.file_header; }
bool HasFlag(uint16_t flag) { return (arc.file_header.head_flags & flag) != 0; }

void CountError() {
  extract.error_count++;
  RaiseExitCode(EXIT_WARNING);
}

// Moves the archive to the block after the current member.
void SeekNextBlock() { SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET); }

// A continued part of a solid set: looks for the set's first volume (NAME.ZOK, else
// NAME.EXE) and makes it the archive name. True when the walk must restart there.
bool FindFirstVolume() {
  if (extract.restart_tried) return false;
  char* name = frame.archive_name;
  char* dot = std::strrchr(name, '.');
  char* slash = std::strrchr(name, '\\');
  if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
  if ((dot[1] == 'Z' || dot[1] == 'z') && (dot[2] == 'O' || dot[2] == 'o') &&
      (dot[3] == 'K' || dot[3] == 'k') && dot[4] == 0) {
    return false;
  }
  extract.restart_tried = true;
  size_t base = static_cast<size_t>(dot - name) + 1;
  if (base + 4 > sizeof frame.archive_name) return false;
  char saved[sizeof frame.archive_name];
  std::memcpy(saved, name, sizeof saved);
  for (const char* ext : {"ZOK", "EXE"}) {
    std::memcpy(name + base, ext, 4);
    int attr = DosGetAttr(name);
    if (attr >= 0 && (attr & ATTR_DIRECTORY) == 0) return true;
  }
  std::memcpy(name, saved, sizeof saved);
  return false;
}

// -f and -u: whether the member replaces what is on disk (a directory member the
// directory, a file member the file): only an older one; a missing one unless -f.
bool FreshenAllows() {
  bool directory = (Header().file_attr & ATTR_DIRECTORY) != 0;
  int attr = ConfinedGetAttr(extract.out_path);
  bool exists = attr >= 0 && ((attr & ATTR_DIRECTORY) != 0) == directory;
  if (!exists) return !options.freshen;
  return ConfinedPathTime(extract.out_path) < Header().file_time;
}

// A header whose check failed (ReadHeader has said so) is damaged data, whatever the
// member's own check value will say.
void CountBrokenHeader() {
  if (!arc.file_header_broken) return;
  CountError();
  RaiseExitCode(EXIT_CRC);
}

// P writes the decoded data itself: the stream hands each piece over (as its last output
// piece) through the progress call that follows it. So a reader of standard output that
// has gone (the other end of a pipe closed, as `zok p ... | head` does) is told from a
// failed write: that print ends quietly, with the write-error exit code as any failing
// standard output (a script learns that not all was printed); any other failure, a full
// disk say, is "Write error".
void PrintPiece(const uint8_t* data, int count) {
  if (data == nullptr || count <= 0) return;
  if (DosWrite(1, data, static_cast<size_t>(count)) == count) return;
  if (dos_error == DOSERR_BROKEN_PIPE) ErrExit(ERR_NONE, EXIT_ALWAYS_FATAL | EXIT_WRITE);
  ErrExit(ERR_WRITE, EXIT_WRITE);
}

// Progress of the member being decoded; the display also notices the user's Esc and, for
// the view code, that the viewer has seen enough.
void ExtractProgress(int kind, uint32_t) {
  if (kind != PROGRESS_UNPACKED) return;
  if (extract.target == TARGET_PRINT && !extract.skip) PrintPiece(stream.last_output, stream.last_output_count);
  int32_t written = static_cast<int32_t>(stream.unpacked_total);
  if (ShowUnpackProgress(written, static_cast<int32_t>(Header().unp_size)) == 1) {
    stream.remaining_size = VIEW_STOP_SIZE;
  }
}

// Reading callback's hook: the member continues in the next volume.
bool FollowNextVolume() {
  if (!extract.cont_next) return false;
  int handle = OpenNextVolume(1);
  std::fflush(stdout);  // its lines come before the rest of a printed member's data
  if (handle <= 0) {
    CountError();
    extract.cont_next = false;
    if (arc.archive_handle > 4) DosClose(arc.archive_handle);
    arc.archive_handle = 0;
    cmd_files.archive_handle = 0;
    return false;
  }
  CountBrokenHeader();
  // The continued part's header brings the name anew: clean it as the first part's was.
  MakeRelativeName(arc.file_name);
  MakeDosName(arc.file_name);
  cmd_files.archive_handle = handle;
  BeneathKeepIntact(handle);
  stream.archive_handle = handle;
  stream.packed_left = arc.file_header.pack_size;
  extract.cont_next = arc.cont_next;
  return true;
}

// The temporary directory and file of the shell's view code.
int CreateViewFile() {
  MakeTempName(extract.view_dir, setup.work_dir);
  if (DosMkdir(extract.view_dir) != 0) return -1;
  extract.view_temp = true;
  std::snprintf(cmd_files.view_dir, sizeof cmd_files.view_dir, "%s", extract.view_dir);
  const char* name = NamePart(extract.view_name[0] ? extract.view_name : arc.file_name);
  if (name[0] == 0) return -1;
  std::snprintf(cmd_files.view_file, sizeof cmd_files.view_file, "%s\\%s", extract.view_dir, name);
  return DosCreateNew(cmd_files.view_file, 0);
}

void RemoveViewFile() {
  if (cmd_files.view_file[0] != 0) {
    DosSetAttr(cmd_files.view_file, 0);  // a read-only member: the attribute first
    DosDelete(cmd_files.view_file);
  }
  DosRmdir(cmd_files.view_dir);
  cmd_files.view_file[0] = 0;
  cmd_files.view_dir[0] = 0;
  extract.view_temp = false;
}

// Runs the decoder the member needs over its packed data.
void Decode(bool solid_member) {
  const FileHeader& fh = Header();
  bool encrypted = HasFlag(FILE_ENCRYPTED) && options.password[0] != 0;
  ResetStreamFile();
  stream.archive_handle = arc.archive_handle;
  stream.packed_left = fh.pack_size;
  stream.remaining_size = fh.unp_size;
  stream.old_format = arc.layout == LAYOUT_OLD;
  stream.unpacked_crc = stream.old_format ? 0 : 0xFFFFFFFFu;
  stream.crc_suspended = extract.skip;
  stream.unp_ver = fh.unp_ver;
  // Printing takes the pieces in ExtractProgress, so the stream itself writes nothing then.
  bool writes = !extract.skip && (extract.target == TARGET_FILE || extract.target == TARGET_VIEW);
  stream.file_handle = writes && extract.out_handle > 0 ? extract.out_handle : -1;
  stream.output_mode = writes ? OUTPUT_WRITE : OUTPUT_TEST;
  stream.next_volume = FollowNextVolume;
  stream.progress = ExtractProgress;
  cipher.cipher_version = encrypted ? fh.unp_ver : 0;
  if (encrypted) SetPasswordKey(options.password);

  if (fh.method == '0') {
    StoreCopy();
    return;
  }
  PrepareWorkArea(1);
  stream.window = codec_areas.window;
  stream.input = codec_areas.input_buffer;
  if (fh.unp_ver <= 15) {
    StartDecompression(arc.arc_solid && extract.members_handled > 1, false);
  } else if ((fh.head_flags & FILE_DICT_MASK) == 0 && !extract.large_used) {
    if (!ReplayWorkerDecodedMember()) StartDecompression(solid_member, true);  // a worker may have decoded it
  } else {
    if (!extract.large_used) SpillMasks();  // its region of the work area is needed
    extract.large_used = true;
    Decompress20Large(memory.work_area, memory.work_size, solid_member);
  }
}

// The CRC test and its report; true when the data is intact.
bool CheckMember() {
  const FileHeader& fh = Header();
  // A member whose data ends before (or runs past) its announced size is damaged even when
  // the check value of what was there matches.
  bool ok = stream.old_format ? (stream.unpacked_crc & 0xFFFFu) == fh.file_crc
                              : ~stream.unpacked_crc == fh.file_crc;
  ok = ok && stream.unpacked_total == fh.unp_size;
  if (ok) {
    if (extract.target != TARGET_PRINT) MsgPrintf("%` Ok", 70, WhereY());
    return true;
  }
  if (HasFlag(FILE_ENCRYPTED)) {
    MsgPrintf("%#w\n Encrypted file:  CRC failed in %s (password incorrect ?)", arc.file_name);
    LogError(LOG_ARCHIVE | LOG_FILE, "CRC failed (password incorrect ?)");
  } else {
    MsgPrintf("%#w\n %-15s : CRC failed", arc.file_name);
    LogError(LOG_ARCHIVE | LOG_FILE, "CRC failed");
  }
  RaiseExitCode(EXIT_CRC);
  PlaySignal(SIGNAL_ALERT);
  extract.error_count++;
  return false;
}

void ShowMemberLine() {
  ClearWorkArea(3);
  if (!frame.stdout_mode) {
    SelectWindow(CurrentBox);
    MsgPrintf("%#h%`%-28s", 3, 2, ScreenFit(NamePart(arc.file_name), 28));  // left of the percentage
  }
  SelectWindow(FileWindow);
  if (extract.skip) {
    MsgPrintf("\n Skipping    %-56s", ScreenFit(arc.file_name, 56));
    return;
  }
  switch (extract.target) {
    case TARGET_FILE: MsgPrintf("\n Extracting  %-56s", ShownDiskPath(extract.out_path, 56)); break;
    case TARGET_PRINT:
      MsgPrintf("\n ------ Printing %s\n\n", arc.file_name);
      std::fflush(stdout);  // the data follows with plain writes to the same handle
      break;
    case TARGET_TEST: MsgPrintf("\n Testing     %-56s", ScreenFit(arc.file_name, 56)); break;
    case TARGET_VIEW:
      if (frame.command[1] == 0 && extract_hooks.open_viewer != nullptr) {
        extract_hooks.open_viewer(frame.archive_name, arc.file_name);
      }
      break;
  }
}

// Decodes one member into its output (or into nothing, for skip and T) and reports it.
void DecodeMember() {
  const FileHeader& fh = Header();
  bool solid_member = HasFlag(FILE_SOLID);
  if (!extract.skip) {
    if (extract.target == TARGET_FILE && DosIsCharDevice(extract.out_handle)) ErrExit(ERR_WRITE, EXIT_WRITE);
    extract.file_count++;
    extract.total_unpacked += fh.unp_size;
  }
  extract.members_handled++;
  ShowMemberLine();

  Decode(solid_member);

  if (!extract.skip) {
    extract.total_packed += stream.packed_read;
    if (AllMasksFound()) extract.masks_done = true;
  }
  if (extract.target == TARGET_VIEW) {
    if (frame.command[1] == 0 && !extract.skip && extract_hooks.close_viewer != nullptr) {
      extract_hooks.close_viewer(stream.unpacked_total);
    }
    if (extract.out_handle > 4) SafeClose(extract.out_handle);
    extract.out_handle = 0;
    cmd_files.data_handle = 0;
    if (frame.command[1] == 0 && !extract.skip) RemoveViewFile();  // the viewer has the data
    if (arc.archive_handle > 0) SeekNextBlock();
    return;
  }
  ShowExtractTotals();
  SelectWindow(FileWindow);
  if (arc.archive_handle > 0) SeekNextBlock();
  bool ok = extract.skip || CheckMember();
  if (extract.target == TARGET_FILE && !extract.skip) {
    DosSetFileTime(extract.out_handle, fh.file_time);
    SafeClose(extract.out_handle);
    extract.out_handle = 0;
    cmd_files.data_handle = 0;
    // The file was written under a temporary name: it takes the target's place only now,
    // when intact (or kept broken with -kb, as asked); otherwise the old file stays.
    if (CommitStagedOutput(ok || options.keep_broken) != 0) {
      MsgPrintf("%wf%#w\n Cannot create %s", extract.out_path);
      CountError();
    }
  }
}

// Chooses and opens the member's output. False when the member is not extracted.
bool OpenOutput() {
  extract.out_handle = 0;
  if (extract.skip) return true;
  switch (extract.target) {
    case TARGET_TEST:
      return true;
    case TARGET_PRINT:
      extract.out_handle = 1;
      return true;
    case TARGET_VIEW:
      extract.out_handle = CreateViewFile();
      if (extract.out_handle < 0) {
        MsgPrintf("%wf%#w\n Cannot create %s", NamePart(extract.view_name[0] ? extract.view_name : arc.file_name));
        if (extract.view_temp) RemoveViewFile();  // the directory made for it
        CountError();
        extract.out_handle = 0;
        return false;
      }
      cmd_files.data_handle = extract.out_handle;
      return true;
    default:
      break;
  }
  int handle = CreateWithPrompt(extract.out_path, static_cast<int>(Header().file_attr), options.overwrite);
  if (handle < 0) {
    if (handle == -1) {
      MsgPrintf("%wf%#w\n Cannot create %s", ShownDiskPath(extract.out_path));
      CountError();
    }
    if (AllMasksFound()) extract.masks_done = true;
    return false;
  }
  extract.out_handle = handle;
  cmd_files.data_handle = handle;
  return true;
}

void BuildOutputPath() {
  const char* name = options.with_paths ? arc.file_name : NamePart(arc.file_name);
  std::snprintf(extract.out_path, sizeof extract.out_path, "%s%s", options.dest_path, name);
}

// One member, from its header to its output; the result says how the walk goes on.
enum MemberResult { MEMBER_NEXT, MEMBER_ARCHIVE_DONE, MEMBER_RESTART };

MemberResult ExtractOneMember(bool header_here) {
  FileHeader& fh = Header();
  if (header_here) DecodeAhead();
  CountBrokenHeader();
  MakeRelativeName(arc.file_name);
  MakeDosName(arc.file_name);  // before the name is shown anywhere (a prompt, a message)
  if (header_here && HasFlag(FILE_CONT_PREV) && arc.arc_solid && extract.members_handled == 0 &&
      FindFirstVolume()) {
    return MEMBER_RESTART;
  }
  extract.cont_next = HasFlag(FILE_CONT_NEXT);
  // The data follows the header (computed from the header's start, so that a pack_size
  // that wraps the 32-bit block position cannot send the file position before it).
  SafeSeek(arc.archive_handle, static_cast<int64_t>(arc.block_pos) + fh.head_size, DOS_SEEK_SET);

  extract.selected = MemberMatches(0, arc.file_name) != 0 && !HasFlag(FILE_CONT_PREV);
  extract.skip = false;
  if (!extract.selected) {
    if (!arc.arc_solid) {
      SeekNextBlock();
      return MEMBER_NEXT;
    }
    extract.skip = true;
  }
  if (HasFlag(FILE_ENCRYPTED)) PasswordForMember();
  BuildOutputPath();
  SelectWindow(StatusWindow);

  bool wanted = true;
  if (!extract.skip && extract.target == TARGET_FILE && (options.freshen || options.update)) {
    wanted = FreshenAllows();
  }
  if (fh.unp_ver < 13 || fh.unp_ver > 20) {
    if (!extract.skip) {
      MsgPrintf("%#w%wf\n %s: unknown method", arc.file_name);
      CountError();
    }
    SeekNextBlock();
    return MEMBER_NEXT;
  }
  if ((fh.file_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) != 0) {
    if (wanted) DirectoryOrLabel();
    SeekNextBlock();
    return MEMBER_NEXT;
  }
  if (!wanted || !OpenOutput()) {
    if (!arc.arc_solid) {
      SeekNextBlock();
      return extract.masks_done ? MEMBER_ARCHIVE_DONE : MEMBER_NEXT;
    }
    extract.skip = true;  // decoded all the same: the next member's dictionary needs it
  }
  DecodeMember();
  if (arc.archive_handle <= 0) return MEMBER_ARCHIVE_DONE;  // a volume was missing
  return extract.masks_done ? MEMBER_ARCHIVE_DONE : MEMBER_NEXT;
}

}  // namespace

void ShowExtractTotals() {
  ShowStatistics(0, extract.file_count, extract.dir_count, arc.volume_count,
                 static_cast<int64_t>(extract.total_unpacked), static_cast<int64_t>(extract.total_packed));
}

void RaiseExitCode(int code) {
  if (frame.exit_code < code) frame.exit_code = static_cast<uint16_t>(code);
}

int ExtractMembers() {
  for (;;) {
    bool header_here = ReadHeader(BLOCK_FILE) != 0;
    if (!header_here) {
      if (arc.unexpected_end) CountError();  // reported by ReadHeader
      if (arc.broken_block) {                // reported by ReadHeader: damaged data
        CountError();
        RaiseExitCode(EXIT_CRC);
        return ARCHIVE_DONE;
      }
      if (!extract.cont_next || arc.unexpected_end) return ARCHIVE_DONE;
      // The last part read continues in the next volume and was not followed there.
      if (OpenNextVolume(0) == 0) {
        CountError();
        return ARCHIVE_DONE;
      }
      cmd_files.archive_handle = arc.archive_handle;
      BeneathKeepIntact(arc.archive_handle);
    }
    switch (ExtractOneMember(header_here)) {
      case MEMBER_NEXT: break;
      case MEMBER_ARCHIVE_DONE: return ARCHIVE_DONE;
      case MEMBER_RESTART: return ARCHIVE_RESTART;
    }
  }
}
