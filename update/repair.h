// repair.h - command r: rebuilding damaged sectors with the recovery record into
// _RECOVER.ZOK, and reconstructing the archive from the file headers found by a scan
// into _RECONST.ZOK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/blocks.h"

// The state of one repair command.
struct RepairState {
  bool all_answered = false;     // All to "Suspicious entry": later ones are taken unasked
  // Sector recovery, for the closing decision and for tests.
  std::vector<uint32_t> damaged;    // sectors whose check word differed
  std::vector<uint32_t> recovered;  // of these, the ones reported rebuilt
  std::vector<uint32_t> revoked;    // rebuilt ones that the header walk found wrong
  uint32_t failures = 0;            // sectors not rebuilt (revoked ones and broken headers included)
  // Reconstruction.
  uint32_t taken_files = 0, taken_dirs = 0;
  uint32_t taken_size = 0, taken_packed = 0;
  uint16_t taken_flags = 0;      // head_flags of all taken entries, ORed
  bool main_rebuilt = false;     // the MainHeader was replaced by a fresh one
};
extern RepairState repair;

// Where the recovery data of a found ProtectHeader lies; filled by FindRecoveryRecord.
struct RecoveryRecordPlace {
  uint32_t position = 0;         // of the ProtectHeader: the end of the covered area
  ProtectHeader header;
};

// 1 when a ProtectHeader at position fits the file it was found in: its check value is
// right, rec_version at most 20, 1 to 8 parity sectors, total_blocks the covered size
// in sectors (rounded up), add_size = 2 x total_blocks + 512 x rec_sectors, and the
// recovery data inside the file of file_length bytes. A record that does not fit is
// never used.
int ProtectHeaderFits(const ProtectHeader& h, uint32_t position, int64_t file_length);

// The three tries for a damaged sector (512 bytes, padded): the whole parity slot XORed
// in, then the slot XORed in byte by byte from byte 0 upward, then from byte 511
// downward, each tested against word. On success the sector is rebuilt in place and 1
// is returned; otherwise it is unchanged and 0 is returned.
int RebuildSector(uint8_t* sector, const uint8_t* slot, uint16_t word);

// Rebuilds the damaged sectors of the archive open on arc.archive_handle into output
// (a new file open for reading and writing): 0 no recovery record found (nothing
// written, source at 0), 1 some sectors could not be rebuilt, 2 all sectors are good
// or rebuilt. The rebuilt archive's headers are walked afterwards: a rebuilt sector
// inside a header whose check value fails counts as not rebuilt, and so does a broken
// header with no rebuilt sector in it (damage whose check word matched by chance).
int RecoverSectors(int output);

// 1 when the FileHeader in arc.file_header (name in arc.file_name, name_size bytes)
// found by the scan is taken, 0 when not; asks "Suspicious entry" when its check
// value is wrong and All has not been answered.
int AcceptCandidate();

// The reconstruction scan: writes a new archive of every file entry found in source
// (length taken from the file) to output. Returns the entries taken, or -1 for an
// archive of the old layout (nothing is written then).
long ReconstructArchive(int source, int output);

// Command r on frame.archive_name.
void RunRepair();
