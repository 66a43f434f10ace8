// pending_headers.cpp - the pending-header table, FileBoundary, the store fallback and the
// volume cuts of the packed output.
#include "update/pending_headers.h"

#include <cstring>
#include <vector>

#include "console/progress.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/volumes.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/codec_link.h"
#include "update/finish_archive.h"
#include "update/update_run.h"

PackingRun packing;

void ResetPackingRun() { packing = PackingRun{}; }

static bool VolumesOn() { return packing.volume_size != 0; }

static bool IsDirOrLabel(const FileHeader& h) {
  return IsDirectoryEntry(h.head_flags) || (h.file_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) != 0;
}

static int64_t OutputPos() { return SafeSeek(packing.output_handle, 0, DOS_SEEK_CUR); }

void QueueHeader() {
  PendingHeader& p = packing.pending[packing.pending_count];
  std::memcpy(p.stored_name, arc.file_name, sizeof p.stored_name);
  p.stored_name[sizeof p.stored_name - 1] = 0;
  p.fixed_header = arc.file_header;
  p.bytes_read = 0;
  p.extra_pos = arc.block_pos + arc.file_header.name_size + FILE_HEADER_SIZE;
  packing.pending_count++;
  StartFileProgress();  // the progress follows the reads of the last entry queued
  if (packing.pending_count >= PENDING_TABLE_SIZE) {
    if (EncodeBufferedTokens() < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  }
}

uint16_t FirstPendingFlags() {
  return packing.pending_mode ? packing.pending[0].fixed_header.head_flags : 0;
}

void RecordSourceRead(uint32_t running_source_crc, uint32_t count) {
  if (!packing.pending_mode || packing.pending_count == 0) return;
  PendingHeader& p = packing.pending[packing.pending_count - 1];
  p.fixed_header.file_crc = running_source_crc;
  p.bytes_read += count;
}

long WriteArchiveData(const void* buffer, size_t count) {
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  size_t left = count;
  while (left > 0) {
    size_t piece = left;
    if (VolumesOn()) {
      size_t room = packing.volume_space > 0 ? static_cast<size_t>(packing.volume_space) : 0;
      if (piece > room) piece = room;
    }
    if (piece > 0 && DosWrite(packing.output_handle, data, piece) != static_cast<long>(piece)) return -1;
    packing.part_packed += static_cast<uint32_t>(piece);
    packing.total_written += static_cast<uint32_t>(piece);
    data += piece;
    left -= piece;
    if (left > 0) {
      // The pending entry's file_crc is the running CRC of the reads; the volume change
      // marks the header's copy as cut, so the running value is kept aside meanwhile.
      PendingHeader& p = packing.pending[packing.pending_next];
      uint32_t running_crc = p.fixed_header.file_crc;
      volume_writer.pending_header = &p.fixed_header;
      volume_writer.pending_name = p.stored_name;
      NextVolume(1);
      p.fixed_header.file_crc = running_crc;  // the rest of this file's data goes on in the next volume
      packing.volumes_written++;
    } else if (VolumesOn()) {
      packing.volume_space -= static_cast<int32_t>(piece);
    }
  }
  return static_cast<long>(count);
}

// Stored data moves in 1 MB pieces: the same bytes as smaller pieces, but the host's
// file system copies large writes and reads much faster (64 KB pieces took ~1.5 times
// as long for the same files).
constexpr size_t STORE_PIECE = 1024 * 1024;

void CopyStoredData() {
  static uint8_t buffer[STORE_PIECE + 16];  // room for the cipher's padding
  for (;;) {
    long n = ReadSourceData(buffer, STORE_PIECE);
    if (n < 0) ErrExit(ERR_READ, EXIT_FATAL);
    if (n == 0) break;
    if (WritePackedData(buffer, static_cast<size_t>(n)) < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  }
}

int64_t VolumeRoom(uint32_t sfx_length, uint32_t reserve_av) {
  int64_t space = static_cast<int64_t>(packing.volume_size) - sfx_length - 20;
  if (VolumesOn() && reserve_av) space -= reserve_av;
  if (packing.recovery_sectors)
    space -= packing.volume_size / 256 + 512 * static_cast<int64_t>(packing.recovery_sectors) + 26;
  return space;
}

void SetVolumeSpace() {
  int64_t space = VolumeRoom(arc.sfx_offset, packing.reserve_av);
  if (space > INT32_MAX) space = INT32_MAX;
  packing.volume_space = space < 512 ? 512 : static_cast<int32_t>(space);
}

// A volume ends right behind the previous file when less room is left than that file's
// header takes (checked when a file begins right after a file), or when the next header
// would not fit at all: the previous file is marked as continued and the new volume
// starts with its empty closing part. Directory headers written after that file are
// moved along, so that a reader that follows the continued file into the next volume
// meets them there.
void MakeRoomForHeader(uint32_t head_size, bool file_begins) {
  if (!VolumesOn() || !packing.file_in_volume) return;
  bool overruns = packing.volume_space < static_cast<int32_t>(head_size);
  bool after_file = file_begins && packing.last_name[0] != 0 && !IsDirOrLabel(packing.last_header) &&
                    packing.volume_space < static_cast<int32_t>(packing.last_header.head_size);
  if (!overruns && !after_file) return;
  int64_t end = OutputPos();
  std::vector<uint8_t> moved(static_cast<size_t>(end - packing.after_last_file));
  if (!moved.empty()) {
    SafeSeek(packing.output_handle, packing.after_last_file, DOS_SEEK_SET);
    if (SafeRead(packing.output_handle, moved.data(), moved.size()) != static_cast<long>(moved.size()))
      ErrExit(ERR_READ, EXIT_FATAL);
    SafeSeek(packing.output_handle, packing.after_last_file, DOS_SEEK_SET);
    if (DosWrite(packing.output_handle, "", 0) < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  }
  arc.file_header = packing.last_file_header;
  std::memcpy(arc.file_name, packing.last_file_name, sizeof arc.file_name);
  NextVolume(0);
  packing.volumes_written++;
  FileHeader closing = packing.last_file_header;
  closing.pack_size = 0;
  closing.head_flags = static_cast<uint16_t>((closing.head_flags & ~FILE_CONT_NEXT) | FILE_CONT_PREV);
  int64_t after = OutputPos();
  SafeSeek(packing.output_handle, packing.header_pos, DOS_SEEK_SET);
  arc.file_header = closing;
  std::memcpy(arc.file_name, packing.last_file_name, sizeof arc.file_name);
  WriteHeader(BLOCK_FILE, packing.output_handle);
  SafeSeek(packing.output_handle, after, DOS_SEEK_SET);
  packing.file_in_volume = false;
  if (!moved.empty()) {
    SafeWrite(packing.output_handle, moved.data(), moved.size());
    packing.volume_space -= static_cast<int32_t>(moved.size());
    if (packing.volume_space < 0) packing.volume_space = 0;
  }
}

static void BeginFile() {
  PendingHeader& p = packing.pending[packing.pending_next];
  MakeRoomForHeader(p.fixed_header.head_size, true);
  packing.header_pos = static_cast<uint32_t>(OutputPos());
  arc.file_header = p.fixed_header;
  std::memcpy(arc.file_name, p.stored_name, sizeof arc.file_name);
  if (!IsDirOrLabel(p.fixed_header) && p.fixed_header.file_time > packing.latest_time)
    packing.latest_time = p.fixed_header.file_time;
  packing.part_packed = 0;
  packing.volume_space -= p.fixed_header.head_size;
  if (packing.volume_space < 0) packing.volume_space = 0;
  SafeSeek(packing.output_handle, p.fixed_header.head_size, DOS_SEEK_CUR);
  packing.total_written = 0;
  if (CipherVersion() != 0) RestartCipherKey();
}

// Packing made the file larger: it is read again and stored.
static void StoreInstead(PendingHeader& p) {
  progress_done -= p.bytes_read;
  p.bytes_read = 0;
  ResetSourceCrc();
  packing.part_packed = packing.total_written = 0;
  SafeSeek(packing.output_handle, packing.header_pos + p.fixed_header.head_size, DOS_SEEK_SET);
  RewindPackSource();
  CopyStoredData();
  if (DosWrite(packing.output_handle, "", 0) < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  p.fixed_header.unp_size = p.bytes_read;
  p.fixed_header.method = '0';
  // file_crc was left by the reads of the copy
}

static void EndFile() {
  PendingHeader& p = packing.pending[packing.pending_next];
  p.fixed_header.unp_size = p.bytes_read;
  if (packing.part_packed > p.fixed_header.unp_size && !VolumesOn() && !packing.archive_solid &&
      CipherVersion() == 0 && packing.source_handle > 0) {
    StoreInstead(p);
  }
  SafeSeek(packing.output_handle, packing.header_pos, DOS_SEEK_SET);
  FileHeader h = p.fixed_header;
  h.file_crc = ~p.fixed_header.file_crc;
  h.pack_size = packing.part_packed;
  if (h.head_flags & FILE_CONT_NEXT)
    h.head_flags = static_cast<uint16_t>((h.head_flags & ~FILE_CONT_NEXT) | FILE_CONT_PREV);
  h.unp_ver = 20;
  arc.file_header = h;
  std::memcpy(arc.file_name, p.stored_name, sizeof arc.file_name);
  WriteHeader(BLOCK_FILE, packing.output_handle);
  uint32_t extra = h.head_size > FILE_HEADER_SIZE + h.name_size ? h.head_size - FILE_HEADER_SIZE - h.name_size : 0;
  if (extra > 0 && packing.old_handle > 0) {  // a repacked old entry keeps its file comment
    int64_t old_pos = SafeSeek(packing.old_handle, 0, DOS_SEEK_CUR);
    SafeSeek(packing.old_handle, p.extra_pos, DOS_SEEK_SET);
    CopyExactly(packing.old_handle, packing.output_handle, extra);
    SafeSeek(packing.old_handle, old_pos, DOS_SEEK_SET);
  }
  SafeSeek(packing.output_handle, 0, DOS_SEEK_END);
  packing.total_unpacked += h.unp_size;
  packing.total_packed += packing.total_written;
  if (!packing.deleting) ShowPackStatistics();
  packing.last_header = h;
  std::memcpy(packing.last_name, p.stored_name, sizeof packing.last_name);
  packing.last_file_header = h;
  std::memcpy(packing.last_file_name, p.stored_name, sizeof packing.last_file_name);
  packing.file_in_volume = true;
  packing.after_last_file = static_cast<uint32_t>(OutputPos());
  packing.pending_next++;
}

void FileBoundary(int kind) {
  if (!packing.pending_mode) return;
  FileHeader saved_header = arc.file_header;
  char saved_name[FILE_NAME_BUFFER];
  std::memcpy(saved_name, arc.file_name, sizeof saved_name);
  switch (kind) {
    case BOUNDARY_BEGIN: BeginFile(); break;
    case BOUNDARY_END: EndFile(); break;
    case BOUNDARY_CARRY:
      if (packing.pending_next < packing.pending_count) {
        packing.pending[0] = packing.pending[packing.pending_next];
        packing.pending_count = 1;
      } else {
        packing.pending_count = 0;
      }
      break;
    case BOUNDARY_RESET: packing.pending_next = 0; break;
    default: break;
  }
  arc.file_header = saved_header;
  std::memcpy(arc.file_name, saved_name, sizeof arc.file_name);
}
