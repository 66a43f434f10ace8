// archive_state.h - the state of the one archive that is open: handle, layout, main
// header, the current block and FileHeader with its name, the volume counters.
//
// One archive is open at a time; every reader and writer of archives works on `arc`.
// IsArchive fills the recognition fields, ReadHeader the current block; the writers
// (adding, deleting, comments ...) fill file_header/file_name before WriteHeader.
#pragma once

#include <cstdint>

#include "format/blocks.h"

enum ArcForm : int {
  ARCFORM_NONE = 0,    // not an archive of this format
  ARCFORM_PLAIN = 1,
  ARCFORM_VOLUME = 2,  // a volume, also behind a self-extractor
  ARCFORM_SFX = 3,     // an archive behind a self-extractor module
};

enum ArchiveKind : int { OTHER_NONE = 0, OTHER_ZIP = 1, OTHER_ARJ = 2, OTHER_LHA = 3 };

enum ArchiveLayout : int { LAYOUT_UNKNOWN = 0, LAYOUT_OLD = 1, LAYOUT_CURRENT = 2 };

struct ArchiveState {
  int archive_handle = 0;      // the open archive; 0 when none
  int layout = LAYOUT_UNKNOWN;
  int other_format = OTHER_NONE;
  int arc_form = ARCFORM_NONE;
  uint32_t sfx_offset = 0;     // position of the MarkerBlock or old signature

  MarkerBlock marker;
  MainHeader main_header;      // old layout: head_flags and head_size of the OldMainHeader
  uint16_t main_fixed_size = MAIN_HEADER_SIZE;  // 13 current, 7 old layout

  // Derived from the MainHeader by IsArchive.
  bool arc_solid = false;
  bool arc_has_comment = false;
  bool arc_locked = false;
  bool arc_has_av = false;
  bool not_first_volume = false;  // the first FileHeader of this volume continues a file
  bool main_header_broken = false;

  // The current block, as left by ReadHeader.
  uint32_t block_pos = 0;        // start of the current block
  uint32_t next_block_pos = 0;   // start of the block after it
  BlockHeader block;             // its first 11 bytes, parsed
  uint8_t block_bytes[BLOCK_PREFIX_SIZE] = {};
  FileHeader file_header;        // the current FileHeader (also the one a writer fills)
  char file_name[FILE_NAME_BUFFER] = {};  // its name, zero-terminated, '\' separators
  bool file_header_broken = false;
  bool unexpected_end = false;   // the last ReadHeader found the archive cut short
  // The last ReadHeader stopped at a header that cannot be valid (its sizes run past the
  // 4 GB the format can address); it has been reported as broken.
  bool broken_block = false;
  CommentHeader comment_header;  // in-memory headers of the other block types
  AvHeader av_header;
  ProtectHeader protect_header;

  int volume_count = 0;          // volumes opened or created after the first in this command
  bool next_volume_all = false;  // All answered to "Create next volume ?"
  bool cont_next = false;        // OpenNextVolume: the part just opened continues further
};
extern ArchiveState arc;

// Resets the recognition and block fields (not the handle or volume counters).
void ClearArchiveState();
