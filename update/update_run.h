// update_run.h - the run state of the adding and deleting commands, reset for every run.
#pragma once

#include <cstdint>

struct UpdateRun {
  uint32_t files_added = 0;   // entries written from disk (labels count as files)
  uint32_t dirs_added = 0;
  uint16_t open_failures = 0;
  uint32_t damaged_files = 0;  // stored with zeros for data that could not be read (Ignore)
  bool solid_continue = false;    // the next packed file continues the solid stream
  bool solid_changed = false;     // an old solid entry is replaced, or one uses method 1.5
  bool raw_copy_allowed = false;  // old solid entries may still be copied byte for byte
  bool dictionary_stale = false;  // old solid entries were copied: the dictionary lags
  bool dirs_in_run = false;
  bool old_solid = false;         // the archive being changed is solid
  bool new_archive = false;       // the archive is being created
  char kept_extension[260] = {};  // extension of the previous file, for -se (names are long here)
  uint64_t old_unpacked = 0;      // unpacked total of the old entries taken over
  int level = 3;                  // compression level in force
  bool decoder_solid = false;     // the decoder's solid flag while old entries are decoded
  uint32_t analysed = 0;          // solid analysis and repacking counters
  uint32_t repacked = 0;
  uint32_t decoded = 0;           // old entries whose packed data went through the decoder
  int analysed_column = 0;
  int repacked_column = 0;
  uint32_t deleted_files = 0;     // command d
  uint32_t deleted_dirs = 0;
  uint32_t deleted_size = 0;
  uint32_t deleted_packed = 0;
  uint32_t kept_entries = 0;
};
extern UpdateRun update_run;

void ResetUpdateRun();
// The statistics box after a file: files, directories, archives, size and packed size.
void ShowPackStatistics();
