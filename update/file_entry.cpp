// file_entry.cpp - the file entry steps: open, name, header, pack or store, solid groups.
#include "update/file_entry.h"

#include <cstdio>
#include <cstring>

#include "console/fit_text.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/add_to_archive.h"
#include "update/codec_link.h"
#include "update/parallel_pack.h"
#include "update/pending_headers.h"
#include "update/solid_repack.h"
#include "update/stored_names.h"
#include "update/update_run.h"

namespace {
struct DiskFile {
  int handle = -1;
  uint32_t size = 0;
  uint32_t time = 0;
};

bool SameTextIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    int ca = *a >= 'a' && *a <= 'z' ? *a - 32 : *a, cb = *b >= 'a' && *b <= 'z' ? *b - 32 : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

enum OpenResult { OPENED, NOT_OPENED, TOO_LARGE };

// Opens the file and takes its size and time from the open handle. The path resolves
// as every host operation resolves it (the exact name, else the first name equal to it
// without regard to case), so the size, the time and the data are those of one file;
// a directory, a symlink or a device in the file's place is not opened. No directory
// search per file: with thousands of files in one directory that took quadratic time.
OpenResult OpenDiskFile(const UpdateItem& item, DiskFile* file) {
  int mode = DOS_READ | (options.no_share ? DOS_DENY_NONE : DOS_DENY_WRITE);
  file->handle = DosOpen(item.item_name, mode);
  if (file->handle < 0 && options.no_share) {
    frame.crit_fail_silently = true;
    file->handle = DosOpen(item.item_name, DOS_READ);
    frame.crit_fail_silently = false;
  }
  if (file->handle < 0) return NOT_OPENED;
  int64_t size = DosSeek(file->handle, 0, DOS_SEEK_END);
  if (size < 0 || DosSeek(file->handle, 0, DOS_SEEK_SET) != 0) {
    DosClose(file->handle);
    file->handle = -1;
    return NOT_OPENED;
  }
  if (size > 0xFFFFFFFFLL) {  // sizes in the archive are 32-bit
    DosClose(file->handle);
    file->handle = -1;
    return TOO_LARGE;
  }
  file->size = static_cast<uint32_t>(size);
  file->time = DosFileTime(file->handle);
  return OPENED;
}

// The file is left out: its record becomes ACT_SKIP (so m does not delete it and -ac
// leaves its attributes), and a replaced entry keeps its old version.
void LeaveOut(const UpdateItem& item, const char* why) {
  PlaySignal(SIGNAL_ALERT);
  char shown[sizeof item.item_name];
  MsgPrintf(why, PrintableName(item.item_name, shown, sizeof shown));
  RewriteItemAction(ACT_SKIP);
  update_run.open_failures++;
  if (item.old_pos != 0) {
    update_run.repacked = 0;
    KeepOldEntry(item);
  }
}

const char* LastComponent(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; p++) {
    if (*p == '\\') last = p + 1;
  }
  return last;
}

void BuildHeader(const UpdateItem& item, const char* stored, uint32_t size, uint32_t time, bool is_dir_or_label) {
  FileHeader& h = arc.file_header;
  h = FileHeader{};
  h.head_type = BLOCK_FILE;
  h.head_flags = BLOCK_HAS_DATA;
  if (options.password[0] && !is_dir_or_label) h.head_flags |= FILE_ENCRYPTED;
  if (update_run.solid_continue) h.head_flags |= FILE_SOLID;
  h.pack_size = 0;
  h.unp_size = size;
  h.host_os = 0;
  h.file_crc = 0;
  h.file_time = time;
  h.unp_ver = 20;
  h.method = static_cast<uint8_t>('0' + update_run.level);
  h.name_size = static_cast<uint16_t>(std::strlen(stored));
  h.file_attr = item.item_attr;
  h.head_size = static_cast<uint16_t>(FILE_HEADER_SIZE + h.name_size);
  std::memset(arc.file_name, 0, sizeof arc.file_name);
  std::memcpy(arc.file_name, stored, h.name_size);
}

// Continues the old solid stream when old entries were copied without passing the decoder.
// When none of them holds packed data (only stored entries, which never touch the
// dictionary), there is no stream to continue: the new file starts a fresh one.
void CatchUpDictionary() {
  update_run.solid_continue = true;
  uint32_t here = static_cast<uint32_t>(SafeSeek(arc.archive_handle, 0, DOS_SEEK_CUR));
  SafeSeek(arc.archive_handle, arc.sfx_offset, DOS_SEEK_SET);
  uint32_t decoded_before = update_run.decoded;
  AnalyzeSolid(here, 3);
  if (update_run.decoded == decoded_before) {
    update_run.solid_continue = false;
    return;
  }
  TakeOverDecodedWindow();
}

void PackFile(const DiskFile& file, const char* item_name) {
  update_run.files_added++;
  SetPackSource(file.handle);
  packing.source_handle = file.handle;
  progress_enabled = 1;
  packing.pending_mode = true;
  if (static_cast<uint64_t>(file.size) + PackerBufferedBytes() > 10000) FlushPacker();
  QueueHeader();
  if (arc.file_header.method != '0') {
    if (ReplayWorkerPackedFile(item_name)) {  // a worker packed it ahead (non-solid archives)
      FlushPacker();
    } else {
      if (PackSource(update_run.solid_continue, ChainLimitOf(update_run.level)) < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
      if (!packing.archive_solid || PackerLastBlockAudio()) FlushPacker();
    }
    if (packing.archive_solid) update_run.solid_continue = true;
  } else {
    FileBoundary(BOUNDARY_RESET);
    FileBoundary(BOUNDARY_BEGIN);
    CopyStoredData();
    FileBoundary(BOUNDARY_END);
    FileBoundary(BOUNDARY_CARRY);
  }
  packing.source_handle = -1;
}

bool StartsNewGroup(const char* stored) {
  if (options.solid_mode == 2)
    return options.solid_group > 0 && update_run.files_added % static_cast<uint32_t>(options.solid_group) == 0;
  if (options.solid_mode != 3) return false;
  const char* dot = std::strrchr(LastComponent(stored), '.');
  if (dot == nullptr) {
    update_run.kept_extension[0] = 0;
    return false;
  }
  bool differs = !SameTextIgnoringCase(dot, update_run.kept_extension);
  std::snprintf(update_run.kept_extension, sizeof update_run.kept_extension, "%s", dot);
  return differs;
}
}  // namespace

void AddFileEntry(const UpdateItem& item) {
  bool is_dir_or_label = (item.item_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) != 0;
  DiskFile file;
  file.time = item.item_time;
  if (item.item_attr & ATTR_DIRECTORY) update_run.dirs_in_run = true;
  if (!is_dir_or_label) {
    OpenResult opened = OpenDiskFile(item, &file);
    if (opened != OPENED) {
      LeaveOut(item, opened == TOO_LARGE ? "%#w%wf\n %s: file is larger than 4 GB, not added" : "%#w%wf\n Cannot open %s");
      return;
    }
  }
  const char* display = DisplayNameOf(item.item_name, options.exclude_paths, item.base_len);
  char stored[FILE_NAME_BUFFER];
  if (!StoredNameOf(stored, sizeof stored, item.item_name, options.exclude_paths, item.base_len) || stored[0] == 0) {
    // A name the archive cannot hold whole is refused, never cut.
    if (file.handle > 0) DosClose(file.handle);
    LeaveOut(item, "%#w%wf\n %s: name too long");
    return;
  }
  if (update_run.dictionary_stale) CatchUpDictionary();
  update_run.dictionary_stale = false;
  update_run.raw_copy_allowed = false;
  MsgPrintf(item.item_action == ACT_ADD ? "%wf\n Adding    " : "%wf\n Updating  ");
  char shown[UPDATE_LONG_NAME_SIZE];
  MsgPrintf("%-50s     ", ScreenFit(PrintableName(display, shown, sizeof shown), 50));
  SetCipherVersion(options.password[0] ? 20 : 0);
  BuildHeader(item, stored, file.size, file.time, is_dir_or_label);
  ClearWorkArea(3);
  if (!setup.std_mode && !frame.stdout_mode) MsgPrintf("%#h%`%-28s", 3, 2, ScreenFit(LastComponent(stored), 28));
  ResetSourceCrc();
  if (is_dir_or_label) {
    FlushPacker();
    if (item.item_attr & ATTR_DIRECTORY) {
      update_run.dirs_added++;
      arc.file_header.head_flags |= FILE_DICT_DIR;
    } else {
      update_run.files_added++;
    }
    arc.file_header.unp_size = 0;
    {
      FileHeader header = arc.file_header;
      char name[FILE_NAME_BUFFER];
      std::memcpy(name, arc.file_name, sizeof name);
      MakeRoomForHeader(header.head_size);
      arc.file_header = header;
      std::memcpy(arc.file_name, name, sizeof arc.file_name);
    }
    packing.volume_space -= arc.file_header.head_size;
    if (packing.volume_space < 0) packing.volume_space = 0;
    packing.last_header = arc.file_header;
    WriteHeader(BLOCK_FILE, packing.output_handle);
  } else {
    uint32_t ignored_before = DosIgnoredTransfers();
    PackFile(file, item.item_name);
    if (packing.archive_solid && StartsNewGroup(stored)) {
      FlushPacker();
      update_run.solid_continue = false;
    }
    DosClose(file.handle);
    if (DosIgnoredTransfers() != ignored_before) {
      // Ignore was answered to a read (or write) error: the entry holds zeros where the
      // file could not be read. It stays in the archive, but the file is not stored as it
      // is: an error, and m keeps it (as -ac keeps its attribute).
      SelectWindow(FileWindow);
      PlaySignal(SIGNAL_ALERT);
      MsgPrintf("%#w%wf\n %s: read error, stored with zeros for the unreadable data", display);
      RewriteItemAction(ACT_SKIP);
      update_run.damaged_files++;
      return;
    }
  }
  SelectWindow(FileWindow);
  MsgPrintf("%`\b\b\b\b\b  Ok", 71, WhereY());
  if (setup.std_mode || frame.stdout_mode) MsgPrintf(" ");
}
