// sfx_volume.cpp - the module's header walk and the change to the next volume of a set
// (NAME.EXE, NAME.Z00, NAME.Z01 ...).
#include <cstring>

#include "sfx/sfx_state.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Makes the next volume's name from sfx.path in place; false when the name cannot go on
// (no extension of three characters, or the count would leave the printable characters).
bool NextVolumePath() {
  char* base = sfx.path;
  for (char* p = sfx.path; *p; p++)
    if (*p == '/') base = p + 1;
  char* dot = std::strrchr(base, '.');
  if (dot == nullptr || std::strlen(dot + 1) != 3) return false;
  char* ext = dot + 1;
  if ((ext[0] | 0x20) == 'e' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'e') std::memcpy(ext, "ZOK", 3);
  if (!IsDigit(ext[1]) || !IsDigit(ext[2])) {
    ext[1] = ext[2] = '0';
    return true;
  }
  for (int i = 2; i > 0; i--) {
    if (ext[i] < '9') {
      ext[i]++;
      return true;
    }
    ext[i] = '0';
  }
  ext[0] = ext[0] == '9' ? 'A' : static_cast<char>(ext[0] + 1);
  // Past the letters the count would make names that are no text (or a separator).
  return ext[0] > 0x20 && ext[0] < 0x7F && ext[0] != '\\' && ext[0] != '/';
}

// Reads the FileHeader at the current position into sfx.file and sfx.name; the block
// header's 32 bytes are in `bytes`. A header that fails its check ends the run.
void ReadFileHeaderRest(const uint8_t* bytes) {
  ParseFileHeader(bytes, &sfx.file);
  size_t keep = sfx.file.name_size < MAX_NAME_SIZE ? sfx.file.name_size : MAX_NAME_SIZE;
  if (!SfxReadExact(sfx.name, keep)) SfxFail("\r\nBroken archive");
  sfx.name[keep] = 0;
  if (sfx.file.head_size < FILE_HEADER_SIZE + sfx.file.name_size || sfx.file.name_size > MAX_NAME_SIZE ||
      FileHeaderCrc(sfx.file, sfx.name) != sfx.file.head_crc)
    SfxFail("\r\nBroken archive");
  sfx.next_block = sfx.header_pos + sfx.file.head_size + sfx.file.pack_size;
  sfx.packed_left = sfx.file.pack_size;
  // The data starts behind the whole header: a file comment may follow the name.
  if (SfxSeek(sfx.handle, sfx.header_pos + sfx.file.head_size) < 0) SfxFail("\r\nBroken archive");
}

}  // namespace

bool SfxNextFileHeader() {
  for (;;) {
    uint8_t bytes[FILE_HEADER_SIZE];
    sfx.header_pos = sfx.next_block;
    if (SfxSeek(sfx.handle, sfx.header_pos) < 0 || !SfxReadExact(bytes, sizeof bytes)) {
      if (!(sfx.file.head_flags & FILE_CONT_NEXT)) return false;
      SfxNextVolume(false);  // the entry's continuation is the next entry
      return true;
    }
    BlockHeader block;
    ParseBlockHeader(bytes, &block);
    if (block.head_type == BLOCK_FILE) {
      ReadFileHeaderRest(bytes);
      return true;
    }
    // Any other block is skipped; one that cannot move the walk on is damage.
    if (block.head_size < BLOCK_HEADER_SIZE) SfxFail("\r\nBroken archive");
    sfx.next_block = sfx.header_pos + block.head_size + ((block.head_flags & BLOCK_HAS_DATA) ? block.add_size : 0);
  }
}

void SfxNextVolume(bool announce) {
  SfxCheckAuthenticity(false);
  SfxClose(sfx.handle);
  sfx.handle = -1;
  if (!NextVolumePath()) SfxFail("\r\nBroken archive");
  const char* shown = sfx.path;
  for (const char* p = sfx.path; *p; p++)
    if (*p == '/') shown = p + 1;
  while ((sfx.handle = SfxOpenRead(sfx.path)) < 0) {
    SfxPrint("\r\nInsert disk with ");
    SfxPrint(shown);
    if (SfxReadKey() < 0) SfxFail("");  // nobody can insert it once the input has ended
  }
  uint8_t marker[MARKER_SIZE];
  uint8_t bytes[FILE_HEADER_SIZE];
  if (!SfxReadExact(marker, sizeof marker) || marker[0] != 'Z' || marker[4] != 0x1A || marker[5] != 0x07 ||
      !SfxReadExact(bytes, MAIN_HEADER_SIZE))
    SfxFail("\r\nBroken archive");
  ParseMainHeader(bytes, &sfx.main);
  if (std::memcmp(marker + 1, "ok!", 3) != 0 || marker[6] != 0 || sfx.main.head_size < MAIN_HEADER_SIZE)
    SfxFail("\r\nBroken archive");
  SfxPrint("\r\n\r\nVolume ");
  SfxPrint(shown);
  SfxPrint("\r\n");
  SfxCheckAuthenticity(true);
  sfx.header_pos = MARKER_SIZE + sfx.main.head_size;
  if (SfxSeek(sfx.handle, sfx.header_pos) < 0 || !SfxReadExact(bytes, sizeof bytes) || bytes[2] != BLOCK_FILE)
    SfxFail("\r\nBroken archive");
  ReadFileHeaderRest(bytes);
  if (!announce) return;
  SfxPrint(sfx.command == 'T' ? "\r\nTesting " : "\r\nExtracting ");
  SfxPrint(sfx.name);
}
