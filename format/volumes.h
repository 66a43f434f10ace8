// volumes.h - multi-volume archives: names, the writer's change of volume, disk prompts.
#pragma once

#include <cstdint>

#include "format/blocks.h"

// Changes frame.archive_name in place to the next volume's name (ARCH.ZOK -> ARCH.Z00 ...).
// False, with the name unchanged, when there is none: the name has no room to grow, or
// counting on would put a separator ('\\', '/', ':'), a dot, a wildcard or an unprintable
// character into it (after ARCH.[99 the count would reach '\\').
bool NextVolumeName();
// Prompt for the next disk while reading; Cancel ends with exit code 255.
void AskInsertDisk();
// -vd: erases the archive's removable drive before a volume is created.
void EraseDiskIfAsked();
// Upper-case drive letter of a DOS path (the current drive without one), of the archive,
// and of the work directory (work_dir's drive, the current drive when work_dir is empty
// or names no drive): volumes on the work drive are created without a question, that
// drive is never erased, and a missing volume there cannot be asked for while the mask
// list's temporary file lies on it.
char DriveOf(const char* path);
char ArchiveDrive();
char WorkDrive();
// Whether the archive lies on the disk of the work directory: the same drive letter and
// the same host file system (the work directory is work_dir, else the current one).
bool ArchiveOnWorkDisk();
// 1 when the medium under the archive's own directory is removable. A drive letter
// names the one host drive, so the medium is found from where the archive lies.
int ArchiveOnRemovable();
// Free bytes on the drive (0 = A:, 2 = C:) or on the file system of `path`, saturated to 32 bits.
uint32_t FreeSpace(int drive);
uint32_t FreeSpaceOf(const char* path);

// The writer's side of a volume change. The writer (adding) owns the output handle and
// the packing counters; NextVolume works on them through this record, which the writer
// sets up before packing.
struct VolumeWriter {
  int* output_handle = nullptr;        // the archive being written; replaced by the new volume
  uint32_t* part_packed = nullptr;     // packed bytes written for the current file here; reset
  uint32_t* header_pos = nullptr;      // where the current file's header lies in the volume
  uint32_t* latest_time = nullptr;     // -tl time stamp
  int32_t* volume_space = nullptr;     // room left in the new volume
  uint32_t* volume_size = nullptr;     // the writer's volume size; set to the free space with -v
  // Pending header of the file being written (from_pending 1): its fixed part and name.
  FileHeader* pending_header = nullptr;
  char* pending_name = nullptr;        // at least FILE_NAME_BUFFER bytes
  void (*finish_volume)(int handle) = nullptr;  // add authenticity info / recovery record
  void (*set_volume_space)() = nullptr;          // compute volume_space for a fresh volume
  void (*register_volume_name)(const char* name) = nullptr;  // second temporary archive
  char work_drive = 0;                 // drive letter of work_dir ('C' ...); 0 = current
};
extern VolumeWriter volume_writer;

// Closes the volume being written and opens the next one; returns its handle.
// from_pending 1: the file being written continues (header from the pending entry);
// 0: at a file boundary, the current arc.file_header gets the continuation mark.
int NextVolume(int from_pending);
