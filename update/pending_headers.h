// pending_headers.h - headers of files whose packed data is still in the compressor, and
// the volume cuts made while packing.
//
// The compressor buffers the tokens of several files before it encodes a block, so a
// file's header can only be written once its packed data has been emitted. Each packed
// file is queued here (QueueHeader); the compressor's back end calls FileBoundary at the
// start and end of every file's data and around every block. At BOUNDARY_BEGIN room for
// the header is reserved in the output, at BOUNDARY_END the header is written there with
// the packed size and CRC (or the file is stored instead when packing made it larger).
// WriteArchiveData is the one place packed data reaches the archive: it counts the bytes
// of the current file and cuts the output into volumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/blocks.h"

enum BoundaryKind : int {
  BOUNDARY_BEGIN = 0,  // TOKEN_FILE_START: the data of pending[pending_next] begins
  BOUNDARY_END = 1,    // TOKEN_FILE_END: that file's data is complete
  BOUNDARY_CARRY = 2,  // after a block was emitted
  BOUNDARY_RESET = 3,  // before a block is emitted
};

constexpr int PENDING_TABLE_SIZE = 16;

struct PendingHeader {
  char stored_name[FILE_NAME_BUFFER];  // the name as stored in the archive, zero-terminated
  FileHeader fixed_header;   // the FileHeader's fixed part; file_crc follows the reads
  uint32_t bytes_read;       // bytes read from the source so far (becomes unp_size)
  uint32_t extra_pos;        // old-archive position of what follows an old entry's name
};

// The packing run state: reset by ResetPackingRun at the start of every packing command.
struct PackingRun {
  PendingHeader pending[PENDING_TABLE_SIZE] = {};
  int pending_count = 0;     // entries in use
  int pending_next = 0;      // the entry whose data the compressor's output stage writes
  bool pending_mode = false; // headers go through the table

  uint64_t total_unpacked = 0;  // statistics (64-bit: a run adds up past 4 GB)
  uint64_t total_packed = 0;
  uint32_t latest_time = 0;     // greatest file_time of files written or taken over (-tl)

  int32_t volume_space = 0;   // bytes that may still go into the current volume
  uint32_t header_pos = 0;    // output position of the current file's header
  uint32_t part_packed = 0;   // packed bytes of the current file in this volume
  uint32_t total_written = 0; // packed bytes of the current file in all volumes

  FileHeader last_header;        // the last FileHeader written (volume logic)
  char last_name[FILE_NAME_BUFFER] = {};
  FileHeader last_file_header;   // the last file (not directory) written, and its name
  char last_file_name[FILE_NAME_BUFFER] = {};
  bool file_in_volume = false;   // a file's data ends in the current volume ...
  uint32_t after_last_file = 0;  // ... at this output position (directories may follow)

  // Where the data goes and comes from during the run.
  int output_handle = -1;   // the new archive or the volume being written
  int old_handle = -1;      // the old archive, for copying old file comments
  int source_handle = -1;   // the disk file being packed (rewound by the store fallback)
  bool archive_solid = false;  // the archive being written is solid
  bool deleting = false;       // command d: no statistics per file
  uint32_t sfx_offset = 0;     // self-extractor module length of the first volume
  uint32_t volume_size = 0;    // size of every volume; 0: volumes off
  uint32_t reserve_av = 0;     // bytes reserved per volume for authenticity information
  uint32_t recovery_sectors = 0;
  uint32_t volumes_written = 0;  // volumes closed during this run
};
extern PackingRun packing;

// Clears the whole run state; output_handle and the volume settings are set by the caller.
void ResetPackingRun();

// Appends the current FileHeader and name (arc.file_header, arc.file_name) to the table; at 16 entries
// the compressor's buffered tokens are encoded, which settles the table.
void QueueHeader();

// The compressor back end's hook; does nothing while pending_mode is clear.
void FileBoundary(int kind);

// head_flags of pending entry 0 while pending_mode is set, else 0.
uint16_t FirstPendingFlags();

// Called by ReadSource after every read from the source: stores the running CRC in the
// last pending entry and adds count to its bytes_read. No-op while pending_mode is clear.
void RecordSourceRead(uint32_t running_source_crc, uint32_t count);

// Writes packed (already enciphered) data to the archive output: adds to part_packed and
// total_written; with volumes on, cuts the data at the volume's end and continues it in
// the next volume. Returns count, or -1 when the output failed.
long WriteArchiveData(const void* buffer, size_t count);

// Copies the source to the output unpacked, 64 KB at a time ("Read error" 2,
// "Write error" 5).
void CopyStoredData();

// volume_space for a fresh volume: VolumeRoom of the volume's module (sfx_offset) and the
// authenticity reserve, never below 512.
void SetVolumeSpace();
// The room for blocks in a volume of volume_size behind sfx_length bytes of module, with
// reserve_av bytes kept for authenticity information and the recovery record's share
// taken off; may be below 512 or negative when the module leaves too little.
int64_t VolumeRoom(uint32_t sfx_length, uint32_t reserve_av);

// Makes room for a header of head_size bytes in the current volume: when it does not fit,
// or (file_begins: a file's data is about to start) when the last header written was a
// file's and less room is left than that header's size, the volume is closed behind the
// last file, which is marked as continued (the next volume starts with its empty closing
// part); directory headers written after that file move to the next volume with it.
// Nothing happens without volumes, or when no file has ended in this volume yet.
void MakeRoomForHeader(uint32_t head_size, bool file_begins = false);
