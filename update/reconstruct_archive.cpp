// reconstruct_archive.cpp - the reconstruction scan of command r: every byte offset of
// the damaged file is tried as a FileHeader, and every entry taken is written, with a
// fresh check value, to a new archive.
//
// The file is read in 31,000-byte windows at 30,000-byte steps, so a header and name
// that start near a window's end still lie wholly in it. A candidate is read only as
// far as the file goes: its header and name must lie inside the file, and its packed
// size is cut to the bytes present behind its whole header (file comment included),
// so no entry is written with less data than its header announces.
#include <cstring>
#include <vector>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/finish_archive.h"
#include "update/recovery_record.h"
#include "update/repair.h"

namespace {

constexpr int64_t SCAN_STEP = 30000;
constexpr size_t SCAN_WINDOW = 31000;
constexpr uint16_t MAX_CANDIDATE_NAME = 79;

bool IsDirectoryCandidate(const FileHeader& h) { return (h.file_attr & ATTR_DIRECTORY) != 0; }

void AskSuspicious() {
  SaveWholeScreen();
  SelectWindow(FullScreen);
  OpenCentredBox(64, 5, 7, "WARNING");
  char shown[FILE_NAME_BUFFER];
  MsgPrintf("%^%#rSuspicious entry %s\n", PrintableName(arc.file_name, shown, sizeof shown));
  if (IsDirectoryCandidate(arc.file_header))
    MsgPrintf("%^%#rDirectory\n");
  else
    MsgPrintf("%^%#rSize %ld  Packed %ld\n", static_cast<long>(arc.file_header.unp_size),
              static_cast<long>(arc.file_header.pack_size));
  MsgPrintf("%^%#rAdd it to archive ?");
  if (!frame.stdout_mode) MsgPrintf("\n");
  ChooseButton("_Yes_No_All");
  RestoreWholeScreen();
}

// Writes the entry whose header starts at position in source, with its file comment
// and pack_size data bytes.
void TakeEntry(int source, int output, int64_t position) {
  char shown[FILE_NAME_BUFFER];
  MsgPrintf("%wf\n Find  %s", PrintableName(arc.file_name, shown, sizeof shown));
  FileHeader& h = arc.file_header;
  if (IsDirectoryCandidate(h)) repair.taken_dirs++;
  else repair.taken_files++;
  repair.taken_size += h.unp_size;
  repair.taken_packed += h.pack_size;
  ShowStatistics(0, static_cast<int32_t>(repair.taken_files), static_cast<int32_t>(repair.taken_dirs), 1,
                 static_cast<int32_t>(repair.taken_size), static_cast<int32_t>(repair.taken_packed));
  WriteHeader(BLOCK_FILE, output);
  if (h.head_flags & FILE_COMMENT) {
    WriteHeader(BLOCK_COMMENT, output);
    SafeSeek(source, position + FILE_HEADER_SIZE + h.name_size + COMMENT_HEADER_SIZE, DOS_SEEK_SET);
    CopyExactly(source, output, arc.comment_header.head_size - COMMENT_HEADER_SIZE);
  }
  SafeSeek(source, position + h.head_size, DOS_SEEK_SET);
  CopyExactly(source, output, h.pack_size);
  repair.taken_flags |= h.head_flags;
}

// The candidate at position (its 32 header bytes in raw, with the name behind them):
// taken or not.
void TryCandidate(int source, int output, const uint8_t* raw, int64_t position, int64_t length) {
  uint16_t name_size = GetLe16(raw + 26);
  if (raw[2] != BLOCK_FILE || name_size < 1 || name_size > MAX_CANDIDATE_NAME) return;
  if (position + static_cast<int64_t>(FILE_HEADER_SIZE) + name_size > length) return;
  FileHeader& h = arc.file_header;
  ParseFileHeader(raw, &h);
  std::memset(arc.file_name, 0, sizeof arc.file_name);
  std::memcpy(arc.file_name, raw + FILE_HEADER_SIZE, name_size);
  if (position + h.head_size > length) return;  // the header itself is cut off
  int64_t present = length - position - h.head_size;
  if (h.pack_size > present) h.pack_size = static_cast<uint32_t>(present);
  if (AcceptCandidate() != 1) return;
  if (h.head_flags & FILE_COMMENT) {
    uint8_t comment[COMMENT_HEADER_SIZE];
    ReadZeroFilled(source, position + FILE_HEADER_SIZE + name_size, comment, sizeof comment);
    ParseCommentHeader(comment, &arc.comment_header);
    if (arc.comment_header.head_size < COMMENT_HEADER_SIZE ||
        name_size + arc.comment_header.head_size + FILE_HEADER_SIZE != h.head_size)
      return;
  }
  TakeEntry(source, output, position);
}

}  // namespace

int AcceptCandidate() {
  const FileHeader& h = arc.file_header;
  if (!(h.head_flags & FILE_COMMENT) && h.head_size != FILE_HEADER_SIZE + h.name_size) return 0;
  if (h.unp_ver > 30 || h.unp_ver < 15 || h.method > '8' || h.method < '0' || h.name_size > 80 ||
      h.head_size < FILE_HEADER_SIZE || h.host_os > 10)
    return 0;
  arc.file_name[h.name_size < MAX_NAME_SIZE ? h.name_size : MAX_NAME_SIZE] = 0;
  if (FileHeaderCrc(h, arc.file_name) == h.head_crc || repair.all_answered) return 1;
  AskSuspicious();
  if (ask_answer == 3) repair.all_answered = true;
  return ask_answer == 1 || ask_answer == 3 ? 1 : 0;
}

long ReconstructArchive(int source, int output) {
  int64_t length = SafeSeek(source, 0, DOS_SEEK_END);
  int saved = arc.archive_handle;
  arc.archive_handle = source;
  bool recognised = IsArchive() != ARCFORM_NONE;
  arc.archive_handle = saved;
  if (recognised && arc.layout == LAYOUT_OLD) {
    MsgPrintf("%wf%#w\n Cannot repair archive with old format");
    return -1;
  }
  bool good = recognised && !arc.main_header_broken && arc.main_header.head_size >= MAIN_HEADER_SIZE;
  int64_t comment_at = SafeSeek(source, 0, DOS_SEEK_CUR);
  arc.main_header.av_pos = 0;
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  repair.main_rebuilt = !good;
  if (!good) arc.main_header = MainHeader{};
  uint32_t comment = arc.main_header.head_size - MAIN_HEADER_SIZE;
  if (comment_at + comment > length) {  // the archive comment is cut off: leave it out
    arc.main_header.head_size = MAIN_HEADER_SIZE;
    arc.main_header.head_flags &= static_cast<uint16_t>(~ARC_COMMENT);
    comment = 0;
  }
  SafeSeek(output, 0, DOS_SEEK_SET);
  WriteHeader(BLOCK_MARKER, output);
  WriteHeader(BLOCK_MAIN, output);
  SafeSeek(source, comment_at, DOS_SEEK_SET);
  CopyExactly(source, output, comment);

  std::vector<uint8_t> window(SCAN_WINDOW);
  long taken_before = static_cast<long>(repair.taken_files + repair.taken_dirs);
  for (int64_t start = 0; start < length; start += SCAN_STEP) {
    CheckUserBreak();
    ReadZeroFilled(source, start, window.data(), window.size());
    for (int64_t i = start; i < start + SCAN_STEP && i < length - static_cast<int64_t>(FILE_HEADER_SIZE); i++)
      TryCandidate(source, output, window.data() + (i - start), i, length);
  }
  long taken = static_cast<long>(repair.taken_files + repair.taken_dirs) - taken_before;

  if (repair.taken_flags & (FILE_CONT_PREV | FILE_CONT_NEXT)) arc.main_header.head_flags |= ARC_VOLUME;
  if (taken > 0 && repair.main_rebuilt) {
    SaveWholeScreen();
    AskQuestion(7, "Header broken", "%^%#rArchive header broken. Mark archive as solid ?", "_Yes_No", "");
    if (ask_answer == 1) arc.main_header.head_flags |= ARC_SOLID;
    RestoreWholeScreen();
  }
  SafeSeek(output, 0, DOS_SEEK_SET);
  WriteHeader(BLOCK_MARKER, output);
  WriteHeader(BLOCK_MAIN, output);
  return taken;
}
