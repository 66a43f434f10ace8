// finish_archive.h - the services every archive-rewriting command shares: copying bytes,
// starting the new archive, and putting the completed new archive in place of the old one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t COPY_TO_END = 0xFFFFFFFF;

// Copies count bytes (COPY_TO_END: to the end of the source) from source's position to
// destination's position in 1 MB blocks; stops early at the end of the source.
// Returns the bytes copied. A short write ends with "Write error", exit code 5.
uint32_t CopyBytes(int source, int destination, uint32_t count);
// CopyBytes for data that must all be there (old entries, comments): a source that ends
// early ends with "Read error", exit code 2.
void CopyExactly(int source, int destination, uint32_t count);

// Writes the MarkerBlock and the in-memory MainHeader to `target`, then copies the
// archive comment (head_size - 13 bytes) from `old_archive`'s position (right after its
// MainHeader); old_archive <= 0 copies nothing.
void StartNewArchive(int old_archive, int target);

// The new archive being built by a rewriting command.
struct RebuildState {
  int old_handle = 0;          // the old archive, open and locked until the replacement
  int temp_handle = 0;         // the temporary archive
  char temp_name[300] = {};    // its name
  uint32_t old_time = 0;       // the old archive's date-time (-tk)
  int lock_handle = 0;         // a new archive's exclusive lock while it is written
};
extern RebuildState rebuild;

// Creates the temporary archive beside the archive (or in the -w directory) into
// rebuild.temp_handle/temp_name and registers it for clean-up.
void CreateTempArchive();
// The directory part of a DOS path including its last separator ("" when none) into out.
void DirectoryOf(char* out, size_t out_size, const char* path);

// The blocks appended to every finished archive and volume, in their order: the
// authenticity information (with -av), then the recovery record. changed: an existing
// archive was changed (not created) by the command; name: the file's name when it is not
// frame.archive_name.
void AddClosingBlocks(int handle, bool changed, const char* name = nullptr);

// Completes the temporary archive and replaces the old archive with it: -tk/-tl times,
// the data made durable, the old archive kept as backup (-b) or replaced by rename.
// The old archive is never changed before the new one is complete and durable.
void FinishArchive();
// Closes and deletes the temporary archive; the old archive stays as it was.
void DiscardTempArchive();
