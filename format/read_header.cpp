// read_header.cpp - walking an archive's blocks one header at a time, with their checks.
//
// Every block found must end beyond its own start, so a walk over any file ends: a
// block whose head_size is below 7, or whose sizes add up past the 32-bit positions of
// the format (a wrapped size), ends it as broken.
// An archive that stops inside the data or header announced by the block before is
// reported as "Unexpected end of archive".
#include <cstdio>
#include <cstring>

#include "console/msg_printf.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"

namespace {

int64_t ArchiveLength() {
  int64_t here = DosTell(arc.archive_handle);
  int64_t end = DosSeek(arc.archive_handle, 0, DOS_SEEK_END);
  DosSeek(arc.archive_handle, here, DOS_SEEK_SET);
  return end;
}

void ReportUnexpectedEnd() {
  arc.unexpected_end = true;
  MsgPrintf("%wf%#w\n Unexpected end of archive");
  LogError(LOG_ARCHIVE, "Unexpected end of archive");
}

// Nothing was read at the block start: the end of the archive, unexpected when the
// block before announced more bytes than the file holds.
int EndOfArchive() {
  if (ArchiveLength() < static_cast<int64_t>(arc.next_block_pos)) ReportUnexpectedEnd();
  return 0;
}

void ReadName(size_t name_size);

// A header whose sizes run past the 4 GB that the format's positions address cannot be
// valid: nothing after it can be found. It is reported as a broken header (a FileHeader
// by its name) and the walk stops; the callers count it as damaged data.
int ReportBrokenBlock(uint8_t type, int64_t name_pos, size_t name_size) {
  arc.broken_block = true;
  if (type == BLOCK_FILE) {
    SafeSeek(arc.archive_handle, name_pos, DOS_SEEK_SET);
    ReadName(name_size);
    char shown[FILE_NAME_BUFFER];
    MsgPrintf("%wf%#w\n %s: file header broken\n", PrintableName(arc.file_name, shown, sizeof shown));
    std::snprintf(log_member_name, sizeof log_member_name, "%s", arc.file_name);
    LogError(LOG_ARCHIVE | LOG_FILE, "file header broken");
  } else {
    MsgPrintf("%wf%#w\n Broken archive - use 'Repair' command\n");
    LogError(LOG_ARCHIVE, type == BLOCK_COMMENT ? "Comment header broken"
                          : type == BLOCK_AV    ? "Authenticity information corrupt"
                          : type == BLOCK_PROTECT ? "Data recovery header corrupt"
                                                  : "Archive header broken");
  }
  PlaySignal(SIGNAL_ALERT);
  return 0;
}

// Reads up to count bytes into a zeroed buffer; returns the number read.
long ReadZeroed(uint8_t* buffer, size_t count) {
  std::memset(buffer, 0, count);
  return SafeRead(arc.archive_handle, buffer, count);
}

void ReadName(size_t name_size) {
  std::memset(arc.file_name, 0, sizeof arc.file_name);
  long n = SafeRead(arc.archive_handle, arc.file_name, name_size);
  arc.file_name[n > 0 ? n : 0] = 0;
}

int ReadOldHeader() {
  uint8_t raw[OLD_FILE_HEADER_SIZE];
  int64_t here = DosTell(arc.archive_handle);
  if (here < 0 || here > UINT32_MAX) return 0;  // beyond what a 32-bit archive can address
  uint32_t start = static_cast<uint32_t>(here);
  long n = ReadZeroed(raw, sizeof raw);
  if (n == 0) return EndOfArchive();
  if (n < static_cast<long>(sizeof raw)) {
    ReportUnexpectedEnd();
    return 0;
  }
  OldFileHeader old;
  ParseOldFileHeader(raw, &old);
  if (OldFileHeaderBroken(old)) return 0;
  uint64_t next = static_cast<uint64_t>(start) + old.head_size + old.pack_size;
  if (next > UINT32_MAX) return ReportBrokenBlock(BLOCK_FILE, static_cast<int64_t>(start) + OLD_FILE_HEADER_SIZE, old.name_size);
  OldToFileHeader(old, &arc.file_header);
  arc.block_pos = start;
  arc.next_block_pos = static_cast<uint32_t>(next);
  arc.block = BlockHeader{0, BLOCK_FILE, arc.file_header.head_flags, old.head_size, old.pack_size};
  BuildBlockHeader(arc.block, arc.block_bytes);
  ReadName(old.name_size);
  NormalizeFileHeader();
  return static_cast<int>(OLD_FILE_HEADER_SIZE + old.name_size);
}

void KeepOtherHeader(const uint8_t* raw, long n) {
  if (arc.block.head_type == BLOCK_COMMENT && n >= static_cast<long>(COMMENT_HEADER_SIZE))
    ParseCommentHeader(raw, &arc.comment_header);
  else if (arc.block.head_type == BLOCK_AV && n >= static_cast<long>(AV_HEADER_SIZE))
    ParseAvHeader(raw, &arc.av_header);
  else if (arc.block.head_type == BLOCK_PROTECT && n >= static_cast<long>(PROTECT_HEADER_SIZE))
    ParseProtectHeader(raw, &arc.protect_header);
}

}  // namespace

int ReadHeader(int type) {
  arc.file_header_broken = false;
  arc.unexpected_end = false;
  arc.broken_block = false;
  if (arc.layout == LAYOUT_OLD) return ReadOldHeader();

  uint8_t raw[FILE_HEADER_SIZE];
  long n = 0;
  for (;;) {
    int64_t here = DosTell(arc.archive_handle);
    if (here < 0 || here > UINT32_MAX) return 0;  // beyond what a 32-bit archive can address
    uint32_t start = static_cast<uint32_t>(here);
    n = ReadZeroed(raw, sizeof raw);
    if (n == 0) return EndOfArchive();
    BlockHeader b;
    ParseBlockHeader(raw, &b);
    // A header cut off by the end of the file is a truncated archive.
    if (n < static_cast<long>(BLOCK_HEADER_SIZE) ||
        ((b.head_flags & BLOCK_HAS_DATA) && n < static_cast<long>(BLOCK_PREFIX_SIZE))) {
      ReportUnexpectedEnd();
      return 0;
    }
    if (b.head_size < BLOCK_HEADER_SIZE) return 0;
    // Positions are 32-bit: a block that would end past 4 GB wrapped its size around.
    uint64_t next = static_cast<uint64_t>(start) + b.head_size + b.add_size;
    if (next > UINT32_MAX) {
      size_t name_size = n >= static_cast<long>(FILE_HEADER_SIZE) ? GetLe16(raw + 26) : 0;
      if (name_size > MAX_NAME_SIZE) name_size = MAX_NAME_SIZE;
      return ReportBrokenBlock(b.head_type, static_cast<int64_t>(start) + FILE_HEADER_SIZE, name_size);
    }
    arc.block_pos = start;
    arc.next_block_pos = static_cast<uint32_t>(next);
    arc.block = b;
    std::memcpy(arc.block_bytes, raw, BLOCK_PREFIX_SIZE);
    if (type == 0 || b.head_type == type) break;
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  }

  if (type != BLOCK_FILE || arc.block.head_type != BLOCK_FILE) {
    KeepOtherHeader(raw, n);
    SafeSeek(arc.archive_handle, arc.block_pos, DOS_SEEK_SET);
    return static_cast<int>(n);
  }
  if (n < static_cast<long>(FILE_HEADER_SIZE)) {
    ReportUnexpectedEnd();
    return 0;
  }
  ParseFileHeader(raw, &arc.file_header);
  if (arc.file_header.name_size > MAX_NAME_SIZE) arc.file_header.name_size = MAX_NAME_SIZE;
  SafeSeek(arc.archive_handle, static_cast<int64_t>(arc.block_pos) + FILE_HEADER_SIZE, DOS_SEEK_SET);
  ReadName(arc.file_header.name_size);
  // A header too small for its own name cannot be valid, whatever its check value says
  // (its data would begin inside the name).
  bool fits = arc.file_header.head_size >= FILE_HEADER_SIZE + arc.file_header.name_size;
  if (!fits) LogError(LOG_ARCHIVE | LOG_FILE, "file header broken");
  if (!CheckHeaderCrc(BLOCK_FILE) || !fits) {
    arc.file_header_broken = true;
    char shown[FILE_NAME_BUFFER];
    MsgPrintf("%wf%#w\n %s: file header broken\n", PrintableName(arc.file_name, shown, sizeof shown));
    PlaySignal(SIGNAL_ALERT);
  }
  NormalizeFileHeader();
  return static_cast<int>(FILE_HEADER_SIZE + arc.file_header.name_size);
}

void NormalizeFileHeader() {
  FileHeader& h = arc.file_header;
  if (h.host_os > HOST_WIN) h.file_attr = IsDirectoryEntry(h.head_flags) ? 0x10 : 0x20;
  if (h.unp_ver < 20 && (h.file_attr & 0x10))
    h.head_flags = static_cast<uint16_t>((h.head_flags & ~FILE_DICT_MASK) | FILE_DICT_DIR);
  for (char* p = arc.file_name; *p; p++)
    if (*p == '/') *p = '\\';
}

int CheckHeaderCrc(int type) {
  if (arc.layout == LAYOUT_OLD) return 1;
  switch (type) {
    case BLOCK_MAIN:
      if (MainHeaderCrc(arc.main_header) == arc.main_header.head_crc) return 1;
      LogError(LOG_ARCHIVE, "Archive header broken");
      return 0;
    case BLOCK_FILE:
      if (FileHeaderCrc(arc.file_header, arc.file_name) == arc.file_header.head_crc) return 1;
      std::snprintf(log_member_name, sizeof log_member_name, "%s", arc.file_name);
      LogError(LOG_ARCHIVE | LOG_FILE, "file header broken");
      return 0;
    case BLOCK_COMMENT:
      if (CommentHeaderCrc(arc.comment_header) == arc.comment_header.head_crc) return 1;
      LogError(LOG_ARCHIVE, "Comment header broken");
      return 0;
    case BLOCK_AV:
      if (AvHeaderCrc(arc.av_header) == arc.av_header.head_crc) return 1;
      LogError(LOG_ARCHIVE, "Authenticity information corrupt");
      return 0;
    case BLOCK_PROTECT:
      if (ProtectHeaderCrc(arc.protect_header) == arc.protect_header.head_crc) return 1;
      LogError(LOG_ARCHIVE, "Data recovery header corrupt");
      return 0;
    default:
      return 1;
  }
}
