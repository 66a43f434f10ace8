// member_spellings.cpp - NoteArchiveSpellings: a quick walk over the block headers.
#include "format/member_spellings.h"

#include <cstring>

#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "platform/platform.h"

// Collects member names by stepping from block header to block header, parsing into local structs
// so that the header fields in arc are not touched by the walk itself. The archive position is
// saved first, and every failure inside the loop is a break, so the closing seek that restores it
// is still reached.
void NoteArchiveSpellings() {
  if (!ResetMemberSpellings() || arc.layout != LAYOUT_CURRENT) return;
  const int handle = arc.archive_handle;
  const int64_t here = DosTell(handle);
  const int64_t end = DosSeek(handle, 0, DOS_SEEK_END);
  int64_t pos = FirstBlockPos();
  uint8_t raw[FILE_HEADER_SIZE];
  char name[FILE_NAME_BUFFER];
  while (pos + static_cast<int64_t>(BLOCK_HEADER_SIZE) <= end) {
    if (DosSeek(handle, pos, DOS_SEEK_SET) != pos) break;
    // A last block shorter than raw is then parsed with zeros behind it, not with bytes of the
    // block before.
    std::memset(raw, 0, sizeof raw);
    long n = DosRead(handle, raw, sizeof raw);
    if (n < static_cast<long>(BLOCK_HEADER_SIZE)) break;
    BlockHeader b;
    ParseBlockHeader(raw, &b);
    if (b.head_size < BLOCK_HEADER_SIZE) break;
    if (b.head_type == BLOCK_FILE && n == static_cast<long>(FILE_HEADER_SIZE)) {
      FileHeader f;
      ParseFileHeader(raw, &f);
      // The clamp bounds both the read and the index of the terminating zero.
      size_t size = f.name_size < MAX_NAME_SIZE ? f.name_size : MAX_NAME_SIZE;
      long got = DosRead(handle, name, size);
      if (got != static_cast<long>(size)) break;
      name[size] = 0;
      for (char* p = name; *p; p++)
        if (*p == '/') *p = '\\';
      NoteMemberSpelling(name);
    }
    // head_size is at least BLOCK_HEADER_SIZE here, so pos always grows: a block at 100 with
    // head_size 40 and add_size 500 leads to 640.
    pos += b.head_size + static_cast<int64_t>(b.add_size);
  }
  DosSeek(handle, here, DOS_SEEK_SET);
}
