// add_to_archive.cpp - AddToArchive: collection, the update list, packing every entry,
// replacing the old archive, clearing attributes and deleting moved files.
#include "update/add_to_archive.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "extract/comment_show.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/av_data.h"
#include "format/printable_name.h"
#include "format/volumes.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/codec_link.h"
#include "update/collection_link.h"
#include "update/comment_write.h"
#include "update/file_entry.h"
#include "update/finish_archive.h"
#include "update/moved_files.h"
#include "update/parallel_pack.h"
#include "update/pending_headers.h"
#include "update/recovery_record.h"
#include "update/scan_old_archive.h"
#include "update/sfx_module.h"
#include "update/solid_order.h"
#include "update/solid_repack.h"
#include "update/temp_files.h"
#include "update/update_list.h"
#include "update/update_run.h"

void (*after_collection_hook)() = nullptr;

namespace {
char new_archive_name[300];  // a newly created archive, deleted on abnormal ends
}

static bool IsSolidSwitch() { return options.solid_mode != 0; }

// Opens and recognises an existing archive before collecting. The handle stays open,
// with its exclusive lock, until the archive has been replaced, so a second update of
// the same archive is refused from the start. Returns the handle, or 0 when there is no
// archive of that name.
static int OpenAndLockExisting() {
  int handle = DosOpen(frame.archive_name, DOS_READ | DOS_DENY_ALL);
  if (handle < 0) {
    if (dos_error != DOSERR_FILE_NOT_FOUND && dos_error != DOSERR_PATH_NOT_FOUND)
      handle = SafeOpen(frame.archive_name, DOS_READ | DOS_DENY_ALL);
    else
      return 0;
  }
  arc.archive_handle = handle;
  rebuild.old_handle = handle;
  OpenArchiveOrDie();
  ShowArchiveComment();
  return handle;
}

// A name with nothing before its extension ("DIR\" became "DIR\.ZOK") is no name for a
// new archive: DOS cannot create it, and here it would be a hidden file the user never
// asked for.
static bool HasNoBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  return base[0] == 0 || dot == base;
}

static void CreateNewArchive() {
  if (HasNoBaseName(frame.archive_name)) ErrExit(ERR_CREATE, EXIT_FATAL);
  int handle = DosCreateNew(frame.archive_name, 0);
  if (handle < 0) ErrExit(ERR_CREATE, EXIT_FATAL);
  std::snprintf(new_archive_name, sizeof new_archive_name, "%s", frame.archive_name);
  RegisterUpdateTemp(new_archive_name);
  // Held until the archive is complete: another update of it is refused meanwhile.
  rebuild.lock_handle = DosOpen(frame.archive_name, DOS_READ | DOS_DENY_ALL);
  update_run.new_archive = true;
  update_run.old_solid = IsSolidSwitch();
  ClearArchiveState();
  if (options.make_sfx) {
    arc.sfx_offset = PutSfxModule(handle);  // the module first, then the archive
    DosMarkExecutable(handle);
  }
  arc.layout = LAYOUT_CURRENT;
  arc.arc_solid = update_run.old_solid;  // later volumes say "solid" too, also at -m0
  std::memcpy(arc.marker.bytes, MARKER_BYTES, MARKER_SIZE);
  arc.main_header = MainHeader{};
  if (IsSolidSwitch() && update_run.level != 0) arc.main_header.head_flags = ARC_SOLID;
  packing.output_handle = handle;
  WriteHeader(BLOCK_MARKER, handle);
  WriteHeader(BLOCK_MAIN, handle);
  MsgPrintf("%ws\n Creating %sarchive %s", update_run.old_solid ? "solid " : "", ShownArchiveName());
}

static void OpenExistingArchive(int handle) {
  // Adding writes into the archive: a read-only archive cannot be opened for that, as on
  // DOS ("File open error", exit code 6), and stays as it is.
  int attr = DosGetAttr(frame.archive_name);
  if (attr >= 0 && (attr & ATTR_READONLY)) ErrExit(ERR_OPEN, EXIT_OPEN);
  arc.archive_handle = handle;
  rebuild.old_handle = handle;
  rebuild.old_time = DosFileTime(handle);
  SafeSeek(handle, 0, DOS_SEEK_SET);
  OpenArchiveOrDie();
  update_run.old_solid = arc.arc_solid;
  if (options.volumes) arc.arc_form = ARCFORM_VOLUME;
  if (CheckModifiable(0) != 0) ErrExit(ERR_NONE, EXIT_LOCKED);
  MsgPrintf("%ws\n Updating %sarchive %s", update_run.old_solid ? "solid " : "", ShownArchiveName());
}


static void AppendNewFiles() {
  uint32_t count = CollectedCount();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; i++) order[i] = i;
  if (update_run.old_solid && !options.no_name_sort)
    SortSolidChunks(order.data(), count, SolidSortSource{CollectedFileName, CollectedAttr, CollectedGroup});
  if (frame.command[0] == 'F' || options.freshen) return;
  for (uint32_t index : order) {
    if (CollectedConsumed(index)) continue;
    UpdateItem item;
    if (!CollectedDiskName(index, item.item_name, sizeof item.item_name)) {
      char name[260];
      CollectedFileName(index, name, sizeof name);
      MsgPrintf("%#w%wf\n Cannot open %s", name);
      update_run.open_failures++;
      continue;
    }
    item.base_len = static_cast<uint16_t>(CollectedBaseLen(index));
    item.item_attr = static_cast<uint8_t>(CollectedAttr(index));
    item.item_time = CollectedTime(index);
    item.item_action = ACT_ADD;
    AppendUpdateItem(item);
  }
}

void KeepOldEntry(const UpdateItem& item) {
  if (update_run.old_solid && !update_run.raw_copy_allowed) {
    AnalyzeSolid(item.old_pos, 2);
    RepackFile();
    return;
  }
  FlushPacker();
  SafeSeek(arc.archive_handle, item.old_pos, DOS_SEEK_SET);
  if (ReadHeader(BLOCK_FILE) <= 0) {
    ShowMessage("ERROR", "File header broken", 4);
    ErrExit(ERR_NONE, EXIT_CRC);
  }
  if (!IsDirectoryEntry(arc.file_header.head_flags) && !(arc.file_header.file_attr & ATTR_VOLUME))
    update_run.dictionary_stale = update_run.old_solid;
  // The entry goes over exactly as it is stored: header, file comment and data.
  SafeSeek(arc.archive_handle, item.old_pos, DOS_SEEK_SET);
  CopyExactly(arc.archive_handle, packing.output_handle, arc.next_block_pos - arc.block_pos);
}

static void CopyOldBlock(const UpdateItem& item) {
  FlushPacker();
  SafeSeek(arc.archive_handle, item.old_pos, DOS_SEEK_SET);
  uint8_t prefix[BLOCK_PREFIX_SIZE];
  if (SafeRead(arc.archive_handle, prefix, BLOCK_HEADER_SIZE) != static_cast<long>(BLOCK_HEADER_SIZE))
    ErrExit(ERR_READ, EXIT_FATAL);
  uint16_t flags = GetLe16(prefix + 3), head_size = GetLe16(prefix + 5);
  uint32_t rest = head_size >= BLOCK_HEADER_SIZE ? head_size - BLOCK_HEADER_SIZE : 0;
  size_t prefix_size = BLOCK_HEADER_SIZE;
  if (flags & BLOCK_HAS_DATA) {
    if (SafeRead(arc.archive_handle, prefix + 7, 4) != 4) ErrExit(ERR_READ, EXIT_FATAL);
    prefix_size = BLOCK_PREFIX_SIZE;
    rest = (head_size >= BLOCK_PREFIX_SIZE ? head_size - BLOCK_PREFIX_SIZE : 0) + GetLe32(prefix + 7);
  }
  SafeWrite(packing.output_handle, prefix, prefix_size);
  CopyExactly(arc.archive_handle, packing.output_handle, rest);
}

static void ProcessUpdateList() {
  RewindUpdateList();
  StartPackWorkers();
  struct StopWorkers {
    ~StopWorkers() { StopPackWorkers(); }  // also when an error unwinds to the shell
  } stop_workers;
  UpdateItem item;
  for (uint32_t index = 0; NextUpdateItem(&item); index++) {
    PackAhead(index);
    switch (item.item_action) {
      case ACT_COPY_BLOCK: CopyOldBlock(item); break;
      case ACT_KEEP: KeepOldEntry(item); break;
      case ACT_ADD:
      case ACT_REPLACE: AddFileEntry(item); break;
      default: break;
    }
  }
}

// On this host the archive bit is not kept apart from the file: every regular file reads
// as changed since its last backup. Clearing it is accepted and has no lasting effect, so
// -ao goes on collecting every file, and no file changed after an -ac backup is missed.
static void ClearArchiveAttributes() {
  MsgPrintf("%ws\n Clearing attributes...");
  RewindUpdateList();
  UpdateItem item;
  while (NextUpdateItem(&item)) {
    if (item.item_action == ACT_ADD || item.item_action == ACT_REPLACE)
      DosSetAttr(item.item_name, item.item_attr & ~ATTR_ARCHIVE);
  }
}

static void SetUpVolumes() {
  packing.volume_size = 0;
  if (!options.volumes) return;
  uint32_t size = options.volume_size;
  if (options.volume_auto) {
    // The temporary files (in the -w directory, else the current one) must not take the
    // room measured for the volumes: "the same disk" is the same file system here, since
    // every drive letter names the one host drive.
    char archive_dir[300];
    DirectoryOf(archive_dir, sizeof archive_dir, frame.archive_name);
    if (DosSameFileSystem(archive_dir[0] ? archive_dir : ".", setup.work_dir[0] ? setup.work_dir : ".")) {
      AskQuestion(4, "ERROR", "%^%#eCannot create volumes with autodetecting size\n",
                  "%^%#eand place temporary files on same disk\n",
                  "%^%#eCreate archive on other disk or use -w<drive:path>\n", "");
      ErrExit(ERR_NONE, EXIT_WRITE);
    }
    size = FreeSpaceOf(frame.archive_name);
  }
  if (size > 0x7FFFFFFF) return;
  packing.volume_size = size;
}

// A self-extracting set's first volume holds the module and at least the smallest room
// of a volume; a volume size that cannot is refused before anything is written, instead
// of a first volume larger than the size asked for (which would not fit its disk).
static void RefuseVolumesSmallerThanModule() {
  if (!options.make_sfx || packing.volume_size == 0) return;
  int64_t module = options.sfx_module[0] ? DosFileSize(options.sfx_module) : sfx_image_size;
  uint32_t reserve_av = setup.put_av ? AV_STORED_HEAD_SIZE : 0;
  if (module < 0) return;  // a missing module file is reported when it is opened
  int64_t room = VolumeRoom(static_cast<uint32_t>(module), reserve_av);
  if (room >= 512) return;
  char needed[80];
  std::snprintf(needed, sizeof needed, "%%^%%#eThe first volume needs at least %lld bytes\n",
                static_cast<long long>(packing.volume_size - room + 512));
  AskQuestion(4, "ERROR", "%^%#eVolume size too small for self-extracting archive\n", needed, "");
  ErrExit(ERR_NONE, EXIT_WRITE);
}

static void ConnectVolumeWriter() {
  volume_writer.output_handle = &packing.output_handle;
  volume_writer.part_packed = &packing.part_packed;
  volume_writer.header_pos = &packing.header_pos;
  volume_writer.latest_time = &packing.latest_time;
  volume_writer.volume_space = &packing.volume_space;
  volume_writer.volume_size = &packing.volume_size;  // -v alone: each volume sized by the free space found
  volume_writer.set_volume_space = SetVolumeSpace;
  // Every volume this run created goes on an abnormal end, the first one (new_archive_name)
  // with them: until the last volume is closed the set is incomplete.
  volume_writer.register_volume_name = RegisterCreatedVolume;
  volume_writer.work_drive = setup.work_dir[1] == ':' ? setup.work_dir[0] : 0;
  // m deletes the files it archived: every volume must be on stable storage first
  volume_writer.finish_volume = [](int handle) {
    AddClosingBlocks(handle, !update_run.new_archive);
    if (frame.command[0] == 'M' && DosCommit(handle) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  };
}

static void PrintClosingLines() {
  SelectWindow(StatusWindow);
  if (update_run.open_failures > 0) {
    if (frame.exit_code < EXIT_WARNING) frame.exit_code = EXIT_WARNING;
    MsgPrintf("\n Warning:  cannot open %d %s", update_run.open_failures,
              update_run.open_failures == 1 ? "file" : "files");
    WaitKeyOrTimeout(10000);
  }
  if (update_run.damaged_files > 0) {
    if (frame.exit_code < EXIT_WARNING) frame.exit_code = EXIT_WARNING;
    MsgPrintf("%#w\n Warning:  %u %s stored with read errors", update_run.damaged_files,
              update_run.damaged_files == 1 ? "file" : "files");
  }
  if (update_run.files_added + update_run.dirs_added > 0) {
    MsgPrintf("%#g\n Done");
  } else {
    MsgPrintf("\n Warning:  no files");
    if (frame.exit_code < EXIT_WARNING) frame.exit_code = EXIT_WARNING;
  }
}

static void RegisterRunHandles() {
  RegisterUpdateHandle(&rebuild.old_handle);
  RegisterUpdateHandle(&rebuild.temp_handle);
  RegisterUpdateHandle(&rebuild.lock_handle);
  RegisterUpdateHandle(&packing.output_handle);
  RegisterUpdateHandle(&packing.source_handle);
}

void AddToArchive() {
  DrawWorkScreen(0);
  if (memory.pack_memory_low) {
    ShowMessage("ERROR", "Not enough memory to pack", 4);
    ErrExit(ERR_NONE, EXIT_MEMORY);
  }
  if (std::strpbrk(frame.archive_name, "*?") != nullptr) ErrExit(ERR_CREATE, EXIT_OPEN);
  if (options.make_sfx) {
    char sfx_name[sizeof frame.archive_name];
    SfxNameOf(sfx_name, sizeof sfx_name, frame.archive_name);
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", sfx_name);
  }
  new_archive_name[0] = 0;
  rebuild = RebuildState{};
  ResetUpdateRun();
  ResetPackingRun();
  RegisterRunHandles();
  ForgetStdinComment();
  PrefetchStdinComment();
  update_run.level = setup.level <= 5 ? setup.level : 3;
  int handle = OpenAndLockExisting();
  ResetPacker(0);
  if (options.erase_disk) EraseDiskIfAsked();
  SetUpVolumes();
  packing.volume_size = options.volumes ? packing.volume_size : 0;
  StartRecoveryRun(setup.recovery_size);
  if (packing.volume_size) packing.recovery_sectors = SetRecoverySectors(packing.volume_size);
  if (handle == 0) RefuseVolumesSmallerThanModule();  // an existing archive keeps its module

  CollectForUpdate();
  progress_total = CollectedTotalSize();
  progress_done = 0;
  if (after_collection_hook) after_collection_hook();

  if (handle == 0) {
    CreateNewArchive();
  } else {
    OpenExistingArchive(handle);
  }
  packing.archive_solid = update_run.old_solid;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  arc.main_header.av_pos = 0;
  SetHeaderCrc(BLOCK_MAIN);

  CreateUpdateList(setup.work_dir);
  packing.sfx_offset = arc.sfx_offset;
  packing.reserve_av = setup.put_av ? AV_STORED_HEAD_SIZE : 0;  // each volume's stored block
  SetVolumeSpace();
  ConnectVolumeWriter();
  packing.latest_time = 0;
  if (!update_run.new_archive) {
    CreateTempArchive();
    CopySfxModule(rebuild.temp_handle);
    StartNewArchive(arc.archive_handle, rebuild.temp_handle);
    packing.old_handle = arc.archive_handle;
    ScanOldArchive(update_run.old_solid);
  }
  if (frame.stdout_mode) MsgPrintf("\n");
  AppendNewFiles();
  AddCommentWhenAsked(update_run.new_archive ? 0 : arc.archive_handle, packing.output_handle, update_run.new_archive);

  if (!update_run.new_archive && update_run.old_solid) {
    if (update_run.solid_changed) {
      if (memory.solid_memory_low) {
        ShowMessage("ERROR", "Not enough memory to update solid archives", 4);
        ErrExit(ERR_NONE, EXIT_MEMORY);
      }
      progress_total += update_run.old_unpacked;
    } else {
      update_run.raw_copy_allowed = true;
    }
    if (options.password[0]) {
      ShowMessage("ERROR", "Cannot update solid archives with password", 4);
      ErrExit(ERR_NONE, EXIT_USAGE);
    }
    if (update_run.level == 0) update_run.level = 1;
    SafeSeek(arc.archive_handle, arc.sfx_offset, DOS_SEEK_SET);
  }
  progress_start = ConsoleClockMs();
  ProcessUpdateList();
  FlushPacker();

  if (update_run.new_archive) {
    if (update_run.files_added + update_run.dirs_added > 0) AddClosingBlocks(packing.output_handle, false);
    if (options.archive_time == 2) DosSetFileTime(packing.output_handle, packing.latest_time);
    bool moving = frame.command[0] == 'M' && update_run.files_added + update_run.dirs_added > 0;
    if (moving && DosCommit(packing.output_handle) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);  // before files go
    SafeClose(packing.output_handle);
    packing.output_handle = -1;
    if (rebuild.lock_handle > 0) DosClose(rebuild.lock_handle);
    rebuild.lock_handle = 0;
    if (moving) SyncArchiveDirectory(frame.archive_name);
    // A complete archive is never removed by a later break (clearing attributes, moving).
    if (update_run.files_added + update_run.dirs_added > 0) {
      ForgetUpdateTemp(new_archive_name);
      KeepCreatedVolumes();
    }
  } else if (update_run.files_added + update_run.dirs_added > 0) {
    FinishArchive();
  } else {
    DiscardTempArchive();
  }
  if (options.clear_archive_attr) ClearArchiveAttributes();
  bool added = update_run.files_added + update_run.dirs_added > 0;
  if (frame.command[0] == 'M') DeleteMovedFiles(frame.command[1] == 'F');
  DeleteUpdateList();
  PrintClosingLines();
  if (!added && new_archive_name[0]) DosDelete(new_archive_name);
  ForgetUpdateTemp(new_archive_name);
  new_archive_name[0] = 0;
}
