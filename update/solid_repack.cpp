// solid_repack.cpp - AnalyzeSolid, RepackFile, CheckRepackable, ReportCrcFailed.
#include "update/solid_repack.h"

#include <cstring>

#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/codec_link.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/update_run.h"

namespace {
bool IsDirOrLabel() {
  return IsDirectoryEntry(arc.file_header.head_flags) || (arc.file_header.file_attr & (ATTR_DIRECTORY | ATTR_VOLUME));
}

bool Quiet() { return setup.std_mode || frame.stdout_mode || frame.command[0] == 'D'; }

// A counter at 0 prints the title and remembers the column behind it; later calls rewrite the
// number there. The five backspaces undo the five-character field, leaving the cursor at its
// start.
void ShowCounter(uint32_t* counter, int* column, const char* title) {
  if (*counter == 0) {
    MsgPrintf(title);
    *column = WhereX();
  }
  (*counter)++;
  MsgPrintf("%`%5d\b\b\b\b\b", *column, WhereY(), static_cast<int>(*counter));
}

// Whether the entry is read by the 2.0 decoder (versions 16 to 20), as extraction and the
// decoder hand-over choose it; the 1.5 decoder reads 13 to 15.
bool IsMethod20() { return arc.file_header.unp_ver > 15; }

// The decoder's solid flag for the entry about to be decoded: a 2.0 entry says it itself;
// a 1.5 entry takes the flag as the entry before it left it.
bool DecoderSolidFlag() {
  if (IsMethod20()) update_run.decoder_solid = (arc.file_header.head_flags & FILE_SOLID) != 0;
  return update_run.decoder_solid;
}
}  // namespace

void CheckRepackable(const char* name) {
  const FileHeader& h = arc.file_header;
  if (h.head_flags & FILE_ENCRYPTED) {
    MsgPrintf("%wf%#w\n %s: encrypted", name);
    MsgPrintf("%wf%#w\n Cannot modify solid archive containing encrypted files");
    ErrExit(ERR_NONE, EXIT_USAGE);
  }
  if (h.unp_ver < 13 || h.unp_ver > 20) {
    MsgPrintf("%wf%#w\n %s: unknown method", name);
    ErrExit(ERR_NONE, EXIT_FATAL);
  }
  // Code 0 and codes above 0x80 pass; 1 to 0x80 end the run, because repacking uses a 64 KB
  // window.
  int code = DictCode(h.head_flags);
  if (code != 0 && code <= 0x80) {
    MsgPrintf("%wf%#w\n This ZOK version cannot update solid archives\n with dictionary size more than 64Kb");
    ErrExit(ERR_NONE, EXIT_FATAL);
  }
}

void ReportCrcFailed(const char* name) {
  MsgPrintf("%#w\n %s:%s  CRC failed", ShownArchiveName(), name);
  LogError(LOG_ARCHIVE | LOG_FILE, "CRC failed");
  PlaySignal(SIGNAL_ALERT);
  ErrExit(ERR_NONE, EXIT_CRC);
}

uint32_t AnalyzeSolid(uint32_t stop_pos, int form) {
  for (;;) {
    uint32_t here = static_cast<uint32_t>(SafeSeek(arc.archive_handle, 0, DOS_SEEK_CUR));
    if (here >= stop_pos) return here;
    CheckUserBreak();
    int n = ReadHeader(BLOCK_FILE);
    // The search for a file entry can begin before stop_pos and end behind it: from 4900 with
    // stop_pos 5000 it may find one at 5200. Seeking back to that block leaves its header unread
    // for the caller.
    if (n > 0 && arc.block_pos >= stop_pos) {
      SafeSeek(arc.archive_handle, arc.block_pos, DOS_SEEK_SET);
      return arc.block_pos;
    }
    if (n < static_cast<int>(FILE_HEADER_SIZE)) return static_cast<uint32_t>(SafeSeek(arc.archive_handle, 0, DOS_SEEK_CUR));
    ShowCounter(&update_run.analysed, &update_run.analysed_column, "%wf\n Analyzing archived files: ");
    // Directories, labels and stored entries are passed over without decoding, so the decoder's
    // solid flag stays as the last compressed entry left it.
    bool skip = IsDirOrLabel() || arc.file_header.method == '0';
    if (!skip) {
      CheckRepackable(arc.file_name);
      if (!Quiet()) MsgPrintf("%#h%`%-12s", 3, 2, arc.file_name);
      // The packed data is the last pack_size bytes of the block, so its start is counted back
      // from the block's end: with the end at 1000 and 300 packed bytes it is 700, whatever the
      // header's length.
      SafeSeek(arc.archive_handle, arc.next_block_pos - arc.file_header.pack_size, DOS_SEEK_SET);
      bool method20 = IsMethod20();
      uint32_t crc = DecodeEntryQuietly(arc.archive_handle, DecoderSolidFlag(), method20, Quiet() ? 2 : 1, form);
      update_run.decoded++;
      if (!method20) update_run.decoder_solid = true;  // the next 1.5 entry continues its state
      // Zeroing this makes the next RepackFile print its title afresh and count from 1 again.
      update_run.repacked = 0;
      if (crc != arc.file_header.file_crc) ReportCrcFailed(arc.file_name);
    }
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  }
}

void RepackFile() {
  CheckUserBreak();
  if (ReadHeader(BLOCK_FILE) < static_cast<int>(FILE_HEADER_SIZE)) return;
  ShowCounter(&update_run.repacked, &update_run.repacked_column, "%wf\n Repacking archived files: ");
  CheckRepackable(arc.file_name);
  if (!IsDirectoryEntry(arc.file_header.head_flags) && arc.file_header.file_time > packing.latest_time)
    packing.latest_time = arc.file_header.file_time;
  if (IsDirOrLabel() || arc.file_header.method == '0') {
    // The copy below goes straight to the output file, so what the packer still holds has to be
    // written first or the entries would change order. solid_continue is left alone: the next
    // compressed entry still continues the stream before this one.
    FlushPacker();
    SafeSeek(arc.archive_handle, arc.block_pos, DOS_SEEK_SET);
    CopyExactly(arc.archive_handle, packing.output_handle, arc.next_block_pos - arc.block_pos);
    update_run.kept_entries++;
    return;
  }
  SafeSeek(arc.archive_handle, arc.next_block_pos - arc.file_header.pack_size, DOS_SEEK_SET);
  if (!Quiet()) MsgPrintf("%#h%`%-12s", 3, 2, arc.file_name);
  progress_enabled = Quiet() ? 0 : 1;
  uint32_t expected_crc = arc.file_header.file_crc;
  bool method20 = IsMethod20();
  // This has to be read before FILE_SOLID is rewritten below: the decoder follows the old stream,
  // the new header the new one. If the entry before was deleted and nothing is packed yet, the
  // decoder still continues (true) while the new header loses the flag.
  bool decoder_solid = DecoderSolidFlag();
  if (update_run.solid_continue) arc.file_header.head_flags |= FILE_SOLID;
  else arc.file_header.head_flags &= static_cast<uint16_t>(~FILE_SOLID);
  // packed again with the 64 KB window: the entry's dictionary code becomes 0
  arc.file_header.head_flags &= static_cast<uint16_t>(~FILE_DICT_MASK);
  // Name, CRC and next position are kept in locals, so the steps after repacking do not depend on
  // what arc holds by then.
  char name[FILE_NAME_BUFFER];
  std::memcpy(name, arc.file_name, sizeof name);
  uint32_t next_block = arc.next_block_pos;
  packing.pending_mode = true;
  // Queued only now, so that the header carries the solid and dictionary flags just set.
  QueueHeader();
  // The method is a digit character: '3' gives level 3, so the entry is packed again at the level
  // it had.
  int level = arc.file_header.method - '0';
  if (RepackEntry(arc.archive_handle, decoder_solid, update_run.solid_continue, ChainLimitOf(level)) < 0)
    ErrExit(ERR_WRITE, EXIT_WRITE);
  if (!method20) update_run.decoder_solid = true;  // the next 1.5 entry continues its state
  update_run.solid_continue = true;
  update_run.kept_entries++;
  // The CRC is complete only after the whole entry has gone through the packer, so a mismatch
  // shows up after packing and ends the run. SourceCrc gives the uninverted value, hence the ~.
  if (~SourceCrc() != expected_crc) ReportCrcFailed(name);
  SafeSeek(arc.archive_handle, next_block, DOS_SEEK_SET);
}
