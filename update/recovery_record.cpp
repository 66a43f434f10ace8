// recovery_record.cpp - SetRecoverySectors, AddRecoveryRecord and command rr.
//
// AddRecoveryRecord reads the finished archive once, in pieces of 2,048 sectors, and
// appends the check words behind the ProtectHeader 64 at a time (128-byte pieces) while
// it reads; the parity sectors (at most 8 x 512 bytes) follow at the end.
#include "update/recovery_record.h"

#include <cstring>
#include <vector>

#include "codec/checksum.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/scan_old_archive.h"
#include "update/temp_files.h"
#include "update/unchanged_entries.h"

RecoveryState recovery;

void StartRecoveryRun(uint8_t setting) { recovery.recovery_size = setting; }

// The count replaces the setting, so a later call starts from that count and no longer from
// automatic; a larger size then cannot raise it again.
uint32_t SetRecoverySectors(uint32_t size) {
  uint32_t n = recovery.recovery_size;
  if (n == 0) return 0;
  if (n == RECOVERY_AUTOMATIC) n = size < 50000 ? 2 : size < 500000 ? 4 : 8;
  // Lowers n, never raises it: size 1000 with n = 5 gives 2560 > 1000, so n becomes 1000 / 512 + 1
  // = 2.
  if (static_cast<uint64_t>(n) * RECOVERY_SECTOR_SIZE > size) n = size / RECOVERY_SECTOR_SIZE + 1;
  if (n > RECOVERY_MAX_SECTORS) n = RECOVERY_MAX_SECTORS;
  recovery.recovery_size = static_cast<uint8_t>(n);
  return n;
}

// Reads a full 512 bytes, so the caller pads a short last sector first. CheckPass and
// RebuildSector compare against this same word; changing it would make every sector of existing
// records look damaged.
uint16_t SectorCheckWord(const uint8_t* sector) {
  return static_cast<uint16_t>(Crc32(0xFFFFFFFFu, sector, RECOVERY_SECTOR_SIZE) & 0xFFFF);
}

namespace {

constexpr uint32_t WORDS_PER_PIECE = 64;        // 128 bytes of check words per write
constexpr uint32_t SECTORS_PER_READ = 2048;     // 1 MB read at a time

void XorSector(uint8_t* slot, const uint8_t* sector) {
  for (uint32_t i = 0; i < RECOVERY_SECTOR_SIZE; i++) slot[i] ^= sector[i];
}

}  // namespace

// Loops because one read may return less than asked. It leaves the file position behind the bytes
// read, so a caller that writes next must seek first.
long ReadZeroFilled(int handle, int64_t position, uint8_t* buffer, size_t count) {
  SafeSeek(handle, position, DOS_SEEK_SET);
  size_t done = 0;
  while (done < count) {
    long n = SafeRead(handle, buffer + done, count - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::memset(buffer + done, 0, count - done);
  return static_cast<long>(done);
}

// The ProtectHeader is written twice: first to hold its place while the check words are appended
// behind it, then again with the final totals. With 1,000,000 covered bytes and n = 8 there are
// 1,954 sectors, so add_size ends as 4,096 + 3,908 = 8,004.
void AddRecoveryRecord(int handle) {
  if (recovery.recovery_size == 0) return;
  MsgPrintf("%ws\n Adding data recovery record");
  // Must reach the file before the sectors are read: this header lies in the covered area, and a
  // later change would no longer match its check word and parity.
  arc.main_header.head_flags |= ARC_RECOVERY;
  SafeSeek(handle, static_cast<int64_t>(arc.sfx_offset) + MARKER_SIZE, DOS_SEEK_SET);
  WriteHeader(BLOCK_MAIN, handle);

  int64_t end = SafeSeek(handle, 0, DOS_SEEK_END);
  // The 16 MiB margin holds the record too: two bytes per 512-byte sector stay just under it, with
  // room for the header and 4,096 parity bytes.
  if (end > static_cast<int64_t>(UINT32_MAX) - (1 << 24)) ErrExit(ERR_WRITE, EXIT_WRITE);  // past 32-bit positions
  const uint32_t covered = static_cast<uint32_t>(end);
  const uint32_t n = SetRecoverySectors(covered);
  ProtectHeader& h = arc.protect_header;
  h = ProtectHeader{};
  h.add_size = RECOVERY_SECTOR_SIZE * n;
  h.rec_sectors = static_cast<uint16_t>(n);
  h.total_blocks = 0;
  WriteHeader(BLOCK_PROTECT, handle);

  std::vector<uint8_t> parity(static_cast<size_t>(n) * RECOVERY_SECTOR_SIZE, 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(SECTORS_PER_READ) * RECOVERY_SECTOR_SIZE);
  uint8_t words[WORDS_PER_PIECE * 2];
  uint32_t word_count = 0;
  uint32_t k = 0;
  for (uint32_t pos = 0; pos < covered;) {
    size_t want = buffer.size() < covered - pos ? buffer.size() : covered - pos;
    size_t padded = (want + RECOVERY_SECTOR_SIZE - 1) / RECOVERY_SECTOR_SIZE * RECOVERY_SECTOR_SIZE;
    if (ReadZeroFilled(handle, pos, buffer.data(), want) != static_cast<long>(want)) ErrExit(ERR_READ, EXIT_FATAL);
    // The buffer is reused, so a short last piece would otherwise be padded with bytes of the
    // piece before.
    std::memset(buffer.data() + want, 0, padded - want);
    // The read moved the file position back into the covered area; without this seek the check
    // words would overwrite the archive.
    SafeSeek(handle, 0, DOS_SEEK_END);
    for (size_t at = 0; at < padded; at += RECOVERY_SECTOR_SIZE, k++) {
      const uint8_t* sector = buffer.data() + at;
      // k runs on across pieces, so up to n damaged sectors in a row fall into different slots.
      XorSector(parity.data() + static_cast<size_t>(k % n) * RECOVERY_SECTOR_SIZE, sector);
      PutLe16(words + 2 * word_count, SectorCheckWord(sector));
      if (++word_count == WORDS_PER_PIECE) {
        SafeWrite(handle, words, sizeof words);
        word_count = 0;
      }
      h.total_blocks++;
      h.add_size += 2;
    }
    pos += static_cast<uint32_t>(want);
  }
  SafeSeek(handle, covered, DOS_SEEK_SET);
  WriteHeader(BLOCK_PROTECT, handle);
  SafeSeek(handle, 0, DOS_SEEK_END);
  // The last, partly filled group: 1,954 words leave 34, or 68 bytes. The parity must follow
  // directly, as ParityDifference looks for it 2 * total_blocks behind the header.
  if (word_count) SafeWrite(handle, words, 2 * word_count);
  SafeWrite(handle, parity.data(), parity.size());
}

void ProtectArchive() {
  DrawWorkScreen(2);
  MsgPrintf("%ws\n Protecting archive");
  rebuild = RebuildState{};
  RegisterUpdateHandle(&rebuild.old_handle);
  RegisterUpdateHandle(&rebuild.temp_handle);
  arc.archive_handle = SafeOpen(frame.archive_name, DOS_READWRITE | DOS_DENY_ALL);
  rebuild.old_handle = arc.archive_handle;
  rebuild.old_time = DosFileTime(arc.archive_handle);
  OpenArchiveOrDie();
  if (CheckModifiable(2) != 0) ErrExit(ERR_NONE, EXIT_LOCKED);
  packing.latest_time = 0;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  arc.main_header.av_pos = 0;
  if (recovery.recovery_size != 0) {
    MsgPrintf("%wf\n Protecting %s", ShownArchiveName());
    arc.main_header.head_flags |= ARC_RECOVERY;
  }
  // Comes after the last change to the flags and av_pos, so that the check value matches them.
  SetHeaderCrc(BLOCK_MAIN);
  CreateTempArchive();
  CopySfxModule(rebuild.temp_handle);
  // Skips the old marker and main header, so copying starts at what follows them.
  SafeSeek(arc.archive_handle, static_cast<int64_t>(arc.sfx_offset) + MARKER_SIZE + MAIN_HEADER_SIZE, DOS_SEEK_SET);
  StartNewArchive(arc.archive_handle, rebuild.temp_handle);
  CopyEntriesUnchanged(arc.archive_handle, rebuild.temp_handle);
  RefuseBrokenRest(arc.archive_handle, arc.next_block_pos);
  FinishArchive();
  MsgPrintf("%ws%#g\n Done");
}
