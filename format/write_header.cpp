// write_header.cpp - writing headers with their check values, and the pieces that
// rewriting commands share: copying the leading blocks, the self-extractor module, and
// the refusal of archives that may not be changed.
#include <cstring>

#include "console/dialogs.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"

// Writes block headers from the global arc and carries over what a rewrite keeps of the old
// archive. WriteHeader refreshes the check value through SetHeaderCrc before it builds the bytes.
// CopySfxModule and CopyLeadingBlocks pass old bytes on unchanged through CopyRange; the latter
// stops at the first file block and leaves its header in arc.file_header for the caller.
ArchiveReaderHooks reader_hooks;

void SetHeaderCrc(int type) {
  switch (type) {
    case BLOCK_MAIN: arc.main_header.head_crc = MainHeaderCrc(arc.main_header); break;
    case BLOCK_FILE: arc.file_header.head_crc = FileHeaderCrc(arc.file_header, arc.file_name); break;
    case BLOCK_COMMENT: arc.comment_header.head_crc = CommentHeaderCrc(arc.comment_header); break;
    case BLOCK_AV: arc.av_header.head_crc = AvHeaderCrc(arc.av_header); break;
    case BLOCK_PROTECT: arc.protect_header.head_crc = ProtectHeaderCrc(arc.protect_header); break;
    default: break;
  }
}

void WriteHeader(int type, int handle) {
  // Shared by all the fixed headers below, so none of them may outgrow FILE_HEADER_SIZE.
  uint8_t out[FILE_HEADER_SIZE];
  if (type == BLOCK_FILE)
    for (char* p = arc.file_name; *p; p++)
      if (*p == '/') *p = '\\';
  // Must follow the slash conversion, because the file header's check value is computed over the
  // name too.
  SetHeaderCrc(type);
  switch (type) {
    case BLOCK_MARKER:
      SafeWrite(handle, MARKER_BYTES, MARKER_SIZE);
      break;
    case BLOCK_MAIN:
      BuildMainHeader(arc.main_header, out);
      SafeWrite(handle, out, MAIN_HEADER_SIZE);
      break;
    case BLOCK_FILE: {
      BuildFileHeader(arc.file_header, out);
      SafeWrite(handle, out, FILE_HEADER_SIZE);
      size_t name_bytes = arc.file_header.name_size < MAX_NAME_SIZE ? arc.file_header.name_size : MAX_NAME_SIZE;
      if (name_bytes > 0) SafeWrite(handle, arc.file_name, name_bytes);
      break;
    }
    case BLOCK_COMMENT:
      BuildCommentHeader(arc.comment_header, out);
      SafeWrite(handle, out, COMMENT_HEADER_SIZE);
      break;
    case BLOCK_AV:
      BuildAvHeader(arc.av_header, out);
      SafeWrite(handle, out, AV_HEADER_SIZE);
      break;
    case BLOCK_PROTECT:
      BuildProtectHeader(arc.protect_header, out);
      SafeWrite(handle, out, PROTECT_HEADER_SIZE);
      break;
    default:
      break;
  }
}

// Copies count bytes from the source's current position to target.
static void CopyRange(int source, int target, uint32_t count) {
  static uint8_t buffer[16384];
  while (count > 0) {
    size_t piece = count < sizeof buffer ? count : sizeof buffer;
    long n = SafeRead(source, buffer, piece);
    // A short read just leaves more for the next round, but a source that ends before count bytes
    // is fatal.
    if (n <= 0) ErrExit(ERR_READ, EXIT_FATAL);
    SafeWrite(target, buffer, static_cast<size_t>(n));
    count -= static_cast<uint32_t>(n);
  }
}

int CopyLeadingBlocks(int source, int target, int after_file) {
  int saved = arc.archive_handle;
  // ReadHeader works on arc.archive_handle, so source stands in for it until the loop is done.
  arc.archive_handle = source;
  bool previous_copied = after_file != 0;
  int result = 0;
  while (ReadHeader(0) > 0) {
    const BlockHeader& b = arc.block;
    if (b.head_type == BLOCK_FILE) {
      result = ReadHeader(BLOCK_FILE) > 0 ? 1 : 0;
      if (result && arc.file_header_broken) {
        ShowMessage("ERROR", "File header broken", 4);
        ErrExit(ERR_NONE, EXIT_CRC);
      }
      break;
    }
    // A sub-block shares the fate of the block before it: after a skipped AV block, two sub-blocks
    // in a row both go, since each skip leaves previous_copied false.
    bool skip = (b.head_type == BLOCK_SUB && !previous_copied) || (b.head_flags & BLOCK_DROP_ON_UPDATE) ||
                b.head_type == BLOCK_AV || b.head_type == BLOCK_PROTECT;
    if (skip) {
      previous_copied = false;
      SafeSeek(source, arc.next_block_pos, DOS_SEEK_SET);
      continue;
    }
    if (reader_hooks.flush_packer) reader_hooks.flush_packer();
    // Reading the header moved the position, so go back and copy the block whole; source then
    // stands at the next block.
    SafeSeek(source, arc.block_pos, DOS_SEEK_SET);
    CopyRange(source, target, arc.next_block_pos - arc.block_pos);
    previous_copied = true;
  }
  if (arc.broken_block) {  // reported by ReadHeader: what follows it cannot be found
    ShowMessage("ERROR", "File header broken", 4);
    ErrExit(ERR_NONE, EXIT_CRC);
  }
  arc.archive_handle = saved;
  return result;
}

// Returns 1 once the refusal has been shown, else 0. Bit 1 of allow admits locked archives and bit
// 2 volumes, but nothing admits the old layout. With allow 1 a locked volume passes the lock test
// and is still refused as a volume.
int CheckModifiable(int allow) {
  const char* refusal = nullptr;
  if (arc.layout == LAYOUT_OLD) refusal = "Cannot modify old format archive";
  else if (arc.arc_locked && !(allow & 1)) refusal = "Locked archive";
  else if (arc.arc_form == ARCFORM_VOLUME && !(allow & 2)) refusal = "Cannot modify volume";
  if (refusal == nullptr) return 0;
  PlaySignal(SIGNAL_ALERT);
  MessageBox("ERROR", refusal, 4, 1000);
  return 1;
}

void CopySfxModule(int target) {
  if (arc.sfx_offset == 0) return;
  // The read position is put back afterwards, so a caller in the middle of reading can go on.
  int64_t here = SafeSeek(arc.archive_handle, 0, DOS_SEEK_CUR);
  SafeSeek(arc.archive_handle, 0, DOS_SEEK_SET);
  CopyRange(arc.archive_handle, target, arc.sfx_offset);
  SafeSeek(arc.archive_handle, here, DOS_SEEK_SET);
}
