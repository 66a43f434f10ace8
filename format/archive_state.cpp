// archive_state.cpp - the state record of the open archive.
#include "format/archive_state.h"

// Defines the one shared archive record and puts its recognition and current-block fields back to
// their starting values.
ArchiveState arc;

void ClearArchiveState() {
  arc.layout = LAYOUT_UNKNOWN;
  arc.other_format = OTHER_NONE;
  arc.arc_form = ARCFORM_NONE;
  arc.sfx_offset = 0;
  arc.marker = MarkerBlock{};
  arc.main_header = MainHeader{};
  arc.main_fixed_size = MAIN_HEADER_SIZE;
  arc.arc_solid = arc.arc_has_comment = arc.arc_locked = arc.arc_has_av = false;
  arc.not_first_volume = false;
  arc.main_header_broken = false;
  arc.block_pos = arc.next_block_pos = 0;
  arc.block = BlockHeader{};
  for (auto& b : arc.block_bytes) b = 0;
  // Only the broken mark is cleared; file_header and file_name keep their last contents.
  arc.file_header_broken = false;
  arc.unexpected_end = false;
}
