// list_archives.cpp - the command handler: list l and v.
//
// Each archive (and, with -v, each following volume of a set) gets a title, one line
// per selected member and its totals; several give a grand total at the end. Sizes are
// printed unsigned: the same text as signed below 2 GB, and no negative sizes above.
#include "extract/list_archives.h"

#include <cstdint>
#include <cstdio>

#include "console/msg_printf.h"
#include "extract/comment_show.h"
#include "extract/list_line.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "files/mask_list.h"
#include "frame/err_exit.h"
#include "frame/state.h"


namespace {

constexpr int RULE_WIDTH = 78;

// Kept in 64 bits: a command's totals can pass 4 GB even though each size is 32-bit.
struct Totals {
  uint64_t files = 0;
  uint64_t unpacked = 0;
  uint64_t packed = 0;
};

// ToPercent's rule (hundredths of both above 10,000, 0 for an empty whole, capped at
// 100) on unsigned sizes, so that members of 2 GB and more give a sound ratio too.
int Percent(uint64_t part, uint64_t whole) {
  if (part > 10000) {
    part /= 100;
    whole /= 100;
  }
  if (whole == 0) return 0;
  if (whole < part) return 100;
  return static_cast<int>(part * 100 / whole);
}

void RaiseExitCode(int code) {
  if (frame.exit_code < code) frame.exit_code = static_cast<uint16_t>(code);
}

const char* NamePart(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == ':') base = p + 1;
  return base;
}

void PrintTitle() {
  MsgPrintf("\n ");
  if (arc.arc_solid) MsgPrintf("Solid ");
  if (arc.sfx_offset > 0) MsgPrintf("SFX ");
  if (arc.arc_form == ARCFORM_VOLUME) MsgPrintf(arc.arc_solid ? "volume" : "Volume");
  else MsgPrintf(arc.arc_solid ? "archive" : "Archive");
  MsgPrintf(" %s\n", ShownArchiveName());
}

void PrintColumnHeads(bool verbose) {
  if (verbose) MsgPrintf("\n Pathname/Comment\n%12s", "");
  else MsgPrintf("\n Name       ");
  MsgPrintf("      Size   Packed  Ratio   Date   Time  Attr   CRC-32   Meth Ver\n");
  MsgPrintf("%$", '-', RULE_WIDTH);
}

void PrintMember(bool verbose, int date_order) {
  const FileHeader& h = arc.file_header;
  char shown[FILE_NAME_BUFFER];
  PrintableName(arc.file_name, shown, sizeof shown);
  MsgPrintf("\n%c", (h.head_flags & FILE_ENCRYPTED) ? '*' : ' ');
  if (verbose) {
    MsgPrintf("%-s", shown);
    if (h.head_flags & FILE_COMMENT) ShowFileComment();
    MsgPrintf("\n%12s ", "");
  } else {
    MsgPrintf("%-12s", NamePart(shown));
  }
  MsgPrintf(" %8lu %8lu ", static_cast<unsigned long>(h.unp_size), static_cast<unsigned long>(h.pack_size));
  if (h.head_flags & (FILE_CONT_PREV | FILE_CONT_NEXT)) MsgPrintf(" Split");
  else MsgPrintf(" %3d%% ", Percent(h.pack_size, h.unp_size));
  ListDate d = FormatListDate(h.file_time, date_order);
  MsgPrintf(" %2.2s-%2.2s-%2.2s %2.2s:%2.2s ", d.first, d.second, d.third, d.hour, d.minute);
  char attr[7];
  FormatAttributes(h.file_attr, attr);
  MsgPrintf("%c%c%c%c%c%c", attr[0], attr[1], attr[2], attr[3], attr[4], attr[5]);
  MsgPrintf(" %8.8lX  m%d%c %d.%d", static_cast<long>(h.file_crc), h.method - '0', DictionaryLetter(h.head_flags),
            h.unp_ver / 10, h.unp_ver % 10);
}

// "\n%5ld %16ld %8ld %4d%%\n" with the three counts formatted beforehand, as MsgPrintf's
// %ld is 32-bit.
void PrintTotals(const Totals& t) {
  char files[24], unpacked[24], packed[24];
  std::snprintf(files, sizeof files, "%5llu", static_cast<unsigned long long>(t.files));
  std::snprintf(unpacked, sizeof unpacked, "%16llu", static_cast<unsigned long long>(t.unpacked));
  std::snprintf(packed, sizeof packed, "%8llu", static_cast<unsigned long long>(t.packed));
  MsgPrintf("\n%s %s %s %4d%%\n", files, unpacked, packed, Percent(t.packed, t.unpacked));
}

// Lists the members of the open volume; returns whether the last header read continues
// into the next volume.
bool ListMembers(bool verbose, int date_order, Totals* totals) {
  Totals own;
  int shown = 0;
  bool cont_next = false;
  while (ReadHeader(BLOCK_FILE) > 0) {
    if (arc.file_header_broken) {
      RaiseExitCode(EXIT_CRC);
      break;
    }
    const FileHeader& h = arc.file_header;
    cont_next = (h.head_flags & FILE_CONT_NEXT) != 0;
    if (MemberMatches(1, arc.file_name)) {
      if (shown == 0) PrintColumnHeads(verbose);
      PrintMember(verbose, date_order);
      shown++;
      if (!(h.head_flags & FILE_CONT_PREV)) {
        own.files++;
        own.unpacked += h.unp_size;
      }
      own.packed += h.pack_size;
    }
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  }
  if (arc.unexpected_end) RaiseExitCode(EXIT_WARNING);
  if (arc.broken_block) RaiseExitCode(EXIT_CRC);  // reported by ReadHeader
  if (shown > 0) {
    MsgPrintf("\n%$", '-', RULE_WIDTH);
    PrintTotals(own);
  } else {
    MsgPrintf("  0 files\n");
  }
  totals->files += own.files;
  totals->unpacked += own.unpacked;
  totals->packed += own.packed;
  return cont_next;
}

}  // namespace

void ListArchives() {
  const bool verbose = frame.command[0] == 'V';
  const int date_order = DosDateOrder();
  RequireArchiveNames();
  const int names = ArchiveNameCount();
  Totals all;
  int listed = 0;
  arc.volume_count = 0;
  while (NextArchiveName()) {
    int handle = TryOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
    if (handle < 0) continue;
    arc.archive_handle = cmd_files.archive_handle = handle;
    bool first_volume = true;
    bool av_started = false;
    for (;;) {
      if (IsArchive() == ARCFORM_NONE) {
        if (names < 2) {
          MsgPrintf("\n %-14s is not ZOK archive\n", ShownArchiveName());
          RaiseExitCode(EXIT_WARNING);  // the one archive asked for was not listed
        }
        break;
      }
      if (arc.main_header_broken) RaiseExitCode(EXIT_CRC);
      ShowArchiveComment();
      if (first_volume && reader_hooks.start_av_check) {
        reader_hooks.start_av_check();
        av_started = true;
      }
      SkipMainComment();
      PrintTitle();
      bool cont_next = ListMembers(verbose, date_order, &all);
      listed++;
      if (!options.volumes || !cont_next) break;
      if (OpenNextVolume(0) == 0) {
        RaiseExitCode(EXIT_WARNING);
        break;
      }
      first_volume = false;
    }
    if (arc.archive_handle > 0) {
      if (av_started && reader_hooks.end_av_check) reader_hooks.end_av_check();
      SafeClose(arc.archive_handle);
    }
    arc.archive_handle = cmd_files.archive_handle = 0;
  }
  if (listed > 1) PrintTotals(all);
}
