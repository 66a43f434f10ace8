// recovery_record.h - the recovery record: its sector count, appending it to a finished
// archive, and command rr, which rebuilds an archive with (or, rr0, without) one.
//
// The record covers the archive file from offset 0 up to its ProtectHeader in 512-byte
// sectors (the last one padded with zeros). It holds one 16-bit check word per sector
// and N parity sectors: sector k is XORed into parity slot k mod N.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t RECOVERY_SECTOR_SIZE = 512;
constexpr uint32_t RECOVERY_MAX_SECTORS = 8;
constexpr uint8_t RECOVERY_AUTOMATIC = 255;
constexpr uint8_t RECOVERY_VERSION = 20;

// This command's recovery setting: 0 none, 1 to 9 the digit of -rr<N> / rr<N>, 255
// automatic. SetRecoverySectors turns it into the sector count N, which it keeps for
// the rest of the command.
struct RecoveryState {
  uint8_t recovery_size = 0;
};
extern RecoveryState recovery;

// Starts a command's use of the setting (setup.recovery_size for the changing commands,
// the digit of the command word for rr).
void StartRecoveryRun(uint8_t setting);
// Fixes N from a 32-bit size (an archive or a volume size) and returns it: automatic
// gives 2 below 50,000 bytes, 4 below 500,000, else 8; then N is at most size / 512 + 1
// and at most 8. 0 stays 0.
uint32_t SetRecoverySectors(uint32_t size);

// The check word of one 512-byte (padded) sector: the low 16 bits of the CRC-32
// register after the sector, started at 0xFFFFFFFF, not complemented.
uint16_t SectorCheckWord(const uint8_t* sector);

// Reads count bytes at position of handle into buffer, zero-filling what the file does
// not hold; returns the bytes actually read. Read failures end the run (checked I/O).
long ReadZeroFilled(int handle, int64_t position, uint8_t* buffer, size_t count);

// Appends the recovery record to the finished archive open (read and write) on handle:
// sets ARC_RECOVERY in the in-memory MainHeader and writes it at sfx_offset + 7, then
// the ProtectHeader, the check words and the parity sectors at the end of the file.
// Nothing when the setting is 0. Read and write failures end the run (checked I/O).
void AddRecoveryRecord(int handle);

// Command rr: rebuilds frame.archive_name without its old authenticity information and
// recovery record, and with a new record unless the setting is 0.
void ProtectArchive();
