// next_volume.cpp - the writer's change of volume, the disk prompts, erasing a disk and
// measuring free space.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "format/volumes.h"
#include "frame/err_exit.h"
#include "frame/state.h"

VolumeWriter volume_writer;

char DriveOf(const char* path) {
  if (path[0] != 0 && path[1] == ':') return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return static_cast<char>('A' + DosGetDrive());
}

char ArchiveDrive() { return DriveOf(frame.archive_name); }

char WorkDrive() {
  if (volume_writer.work_drive != 0)
    return static_cast<char>(std::toupper(static_cast<unsigned char>(volume_writer.work_drive)));
  return DriveOf(setup.work_dir);  // the current drive when work_dir is empty or has no drive
}

namespace {

// The archive's directory, ending with '\' or ':' (empty for the current directory).
std::string ArchiveDirectory() {
  const char* name = frame.archive_name;
  const char* base = name;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  return std::string(name, static_cast<size_t>(base - name));
}

}  // namespace

bool ArchiveOnWorkDisk() {
  if (ArchiveDrive() != WorkDrive()) return false;
  // One letter names the one host drive: the disks are the file systems under the paths.
  std::string dir = ArchiveDirectory();
  return DosSameFileSystem(dir.empty() ? "." : dir.c_str(), setup.work_dir[0] ? setup.work_dir : ".");
}

int ArchiveOnRemovable() {
  std::string dir = ArchiveDirectory();
  return DosIsRemovablePath(dir.empty() ? "." : dir.c_str()) == 1 ? 1 : 0;
}

uint32_t FreeSpaceOf(const char* path) {
  int64_t free_bytes = DosFreeSpace(path);
  if (free_bytes < 0) return 0;
  return free_bytes > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(free_bytes);
}

uint32_t FreeSpace(int drive) {
  char root[4] = {static_cast<char>('A' + drive), ':', '\\', 0};
  return FreeSpaceOf(root);
}

// A question line is itself a format: every '%' of the name is doubled so that it shows
// as text and never reads an argument that is not there.
void AskInsertDisk() {
  std::string text = "%^%#rInsert disk with ";
  for (const char* p = ShownArchiveName(); *p; p++) text += *p == '%' ? std::string("%%") : std::string(1, *p);
  SaveWholeScreen();
  AskQuestion(7, "Next volume", text.c_str(), "_Ok_Cancel", "");
  if (ask_answer != 1) ErrExit(ERR_NONE, EXIT_BREAK);
  RestoreWholeScreen();
}

namespace {

// Whether the entry belongs to the volume set being written (never erased).
bool SameSet(const char* entry) {
  const char* base = frame.archive_name;
  for (const char* p = frame.archive_name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  size_t stem = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  for (size_t i = 0; i < stem; i++)
    if (std::toupper(static_cast<unsigned char>(entry[i])) != std::toupper(static_cast<unsigned char>(base[i])))
      return false;
  return entry[stem] == '.' || entry[stem] == 0;
}

void CheckErasable(const std::string& path, const std::string& root, char drive) {
  bool inside = path.compare(0, root.size(), root) == 0;
  if (!inside || path.size() < 2 || std::toupper(static_cast<unsigned char>(path[0])) != drive || path[1] != ':' ||
      !ArchiveOnRemovable() || DosIsRemovablePath(path.c_str()) != 1)
    ErrExit(ERR_NONE, EXIT_FATAL);
}

void EraseTree(const std::string& dir, const std::string& root, char drive, int depth) {
  if (depth > 64) return;
  DosFindData find;
  std::string pattern = dir + "*.*";
  for (int r = DosFindFirst(pattern.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &find); r == 0;
       r = DosFindNext(&find)) {
    if (find.name[0] == '.') continue;
    std::string path = dir + find.name;
    if (find.attr & ATTR_DIRECTORY) {
      EraseTree(path + "\\", root, drive, depth + 1);
      CheckErasable(path, root, drive);
      DosRmdir(path.c_str());
      continue;
    }
    if (depth == 0 && SameSet(find.name)) continue;
    CheckErasable(path, root, drive);
    if (find.attr & ATTR_READONLY) DosSetAttr(path.c_str(), find.attr & ~ATTR_READONLY);
    DosDelete(path.c_str());
  }
}

}  // namespace

// On this host a drive's root is the root of the whole file system, so the erasing is
// confined to the archive's own directory on the removable medium (never the file
// system's root), and the volumes of the set being written are kept.
void EraseDiskIfAsked() {
  char drive = ArchiveDrive();
  if (!options.erase_disk || ArchiveOnWorkDisk() || !ArchiveOnRemovable()) return;
  MsgPrintf("%wf\n\n Erasing contents of drive %c:\n", drive);
  std::string dir = ArchiveDirectory();
  std::string root = dir.size() >= 2 && dir[1] == ':' ? dir : std::string(1, drive) + ":" + dir;
  std::string host = HostPath(root.c_str());
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  bool relative = host.empty() || host[0] != '/';
  bool file_system_root = host == "/" || (relative && (host.empty() || host == ".") && DosGetCurDir(0).empty());
  if (file_system_root || DosIsRemovablePath(root.c_str()) != 1) ErrExit(ERR_NONE, EXIT_FATAL);
  EraseTree(root, root, drive, 0);
}

int NextVolume(int from_pending) {
  VolumeWriter& w = volume_writer;
  FileHeader kept_header = arc.file_header;
  char kept_name[FILE_NAME_BUFFER];
  std::memcpy(kept_name, arc.file_name, sizeof kept_name);
  if (from_pending && w.pending_header != nullptr) {
    arc.file_header = *w.pending_header;
    std::memset(arc.file_name, 0, sizeof arc.file_name);
    std::strncpy(arc.file_name, w.pending_name, sizeof arc.file_name - 1);
  }

  FileHeader& h = arc.file_header;
  h.pack_size = w.part_packed ? *w.part_packed : 0;
  if (w.part_packed) *w.part_packed = 0;
  arc.volume_count++;
  if (h.head_flags & FILE_CONT_NEXT) h.head_flags |= FILE_CONT_PREV;
  h.head_flags |= FILE_CONT_NEXT;
  h.file_crc = 0xFFFFFFFFu;
  if (from_pending && w.pending_header != nullptr) *w.pending_header = h;
  if (!(arc.main_header.head_flags & ARC_VOLUME)) {
    arc.main_header.head_flags |= ARC_VOLUME;
    arc.next_volume_all = false;
  }

  int out = *w.output_handle;
  SafeSeek(out, static_cast<int64_t>(arc.sfx_offset) + MARKER_SIZE, DOS_SEEK_SET);
  WriteHeader(BLOCK_MAIN, out);
  SafeSeek(out, w.header_pos ? *w.header_pos : 0, DOS_SEEK_SET);
  WriteHeader(BLOCK_FILE, out);
  if (frame.stdout_mode) MsgPrintf("\b\b\b\b    ");
  SafeSeek(out, 0, DOS_SEEK_END);
  if (w.finish_volume) w.finish_volume(out);
  if (options.archive_time == 2 && w.latest_time) DosSetFileTime(out, *w.latest_time);
  SafeClose(out);
  *w.output_handle = 0;
  if (w.latest_time) *w.latest_time = h.file_time;

  arc.main_header.head_size = MAIN_HEADER_SIZE;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_COMMENT | ARC_AV | ARC_RECOVERY));
  arc.main_header.av_pos = 0;
  arc.sfx_offset = 0;

  if (!NextVolumeName()) {
    // Counting on would put a separator or an unprintable character into the name.
    char text[sizeof frame.archive_name + 64];
    std::snprintf(text, sizeof text, "Too many volumes: no volume name follows %s", ShownArchiveName());
    ShowMessage("ERROR", text, 4);
    ErrExit(ERR_NONE, EXIT_FATAL);
  }
  if (!ArchiveOnWorkDisk() && !arc.next_volume_all && ArchiveOnRemovable()) {
    SaveWholeScreen();
    AskQuestion(7, "Next volume", "%^%#rCreate next volume ?", "_Yes_No_All", "");
    if (ask_answer != 1 && ask_answer != 3) ErrExit(ERR_NONE, EXIT_BREAK);
    if (ask_answer == 3) arc.next_volume_all = true;
    RestoreWholeScreen();
  }
  EraseDiskIfAsked();
  std::string dir = ArchiveDirectory();
  const char* where = dir.empty() ? "." : dir.c_str();
  uint32_t free_bytes;
  while ((free_bytes = FreeSpaceOf(where)) < 1000) {
    AskQuestion(7, "Disk full", "%^%#rDisk full. Insert next", "_Ok_Cancel", "");
    if (ask_answer != 1) ErrExit(ERR_NONE, EXIT_BREAK);
  }
  if (options.volume_auto) {
    options.volume_size = free_bytes;
    if (w.volume_size) *w.volume_size = free_bytes;
  }

  int handle = CreateWithPrompt(frame.archive_name, 0, 0);
  if (handle < 0) ErrExit(ERR_CREATE, EXIT_FATAL);
  // Only now is the file ours: a file already there that the user chose to keep (No or
  // Quit at "Overwrite") is never removed by the clean-up.
  if (w.register_volume_name) w.register_volume_name(frame.archive_name);
  WriteHeader(BLOCK_MARKER, handle);
  WriteHeader(BLOCK_MAIN, handle);
  if (frame.stdout_mode) MsgPrintf("\n");
  MsgPrintf("%ws\n Creating %sarchive %s", arc.arc_solid ? "solid " : "", ShownArchiveName());
  if (frame.stdout_mode) MsgPrintf("\n");

  *w.output_handle = handle;
  if (w.set_volume_space) w.set_volume_space();
  const uint32_t header_place = MARKER_SIZE + MAIN_HEADER_SIZE;
  if (w.header_pos) *w.header_pos = header_place;
  SafeSeek(handle, header_place + h.head_size, DOS_SEEK_SET);
  if (w.volume_space) *w.volume_space -= h.head_size;
  if (frame.stdout_mode) {
    char shown[FILE_NAME_BUFFER];
    MsgPrintf(" ...       %-55s", PrintableName(arc.file_name, shown, sizeof shown));
  }

  arc.file_header = kept_header;
  std::memcpy(arc.file_name, kept_name, sizeof kept_name);
  return handle;
}
