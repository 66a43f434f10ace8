// is_archive.cpp - recognising an archive: plain, volume, behind a self-extractor, old
// layout, or another program's format.
//
// A file that starts neither with the MarkerBlock nor with the old signature is
// searched for an archive behind a self-extractor module: up to four chunks of 32,752
// bytes from offset 39 on, overlapping by 16 bytes, are scanned for a 'Z' that starts
// a MarkerBlock followed by a MainHeader type byte, or the old signature when the
// module carries the "ZSFX" tag at offset 28.
#include <cstdio>
#include <cstring>

#include "console/dialogs.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"

namespace {

constexpr size_t SFX_CHUNK_SIZE = 0x7FF0;
constexpr int SFX_CHUNKS = 4;
constexpr int SFX_OVERLAP = 16;

uint8_t sfx_chunk[SFX_CHUNK_SIZE];

// Reads exactly count bytes at the current position; false when the file is shorter.
bool ReadExact(void* buffer, size_t count) {
  return SafeRead(arc.archive_handle, buffer, count) == static_cast<long>(count);
}

bool ReadCurrentMain() {
  uint8_t main[MAIN_HEADER_SIZE];
  if (!ReadExact(main, sizeof main)) return false;
  ParseMainHeader(main, &arc.main_header);
  return true;
}

bool ReadOldMain() {
  uint8_t old[OLD_MAIN_HEADER_SIZE];
  if (!ReadExact(old, sizeof old)) return false;
  OldMainHeader h;
  ParseOldMainHeader(old, &h);
  arc.main_header = MainHeader{};
  arc.main_header.head_flags = h.head_flags;
  arc.main_header.head_size = h.head_size;
  return true;
}

// The self-extractor search. module_tag: file bytes 28 to 31. Returns the ArcForm found.
int SearchBehindModule(const uint8_t* module_tag) {
  bool tagged = std::memcmp(module_tag, "ZSFX", 4) == 0;
  for (int chunk = 0; chunk < SFX_CHUNKS; chunk++) {
    int64_t chunk_pos = DosTell(arc.archive_handle);
    long n = SafeRead(arc.archive_handle, sfx_chunk, SFX_CHUNK_SIZE);
    if (n <= 0) return ARCFORM_NONE;
    size_t len = static_cast<size_t>(n);
    for (const uint8_t* z = static_cast<const uint8_t*>(std::memchr(sfx_chunk, 'Z', len)); z != nullptr;
         z = static_cast<const uint8_t*>(std::memchr(z + 1, 'Z', len - (z + 1 - sfx_chunk)))) {
      size_t at = static_cast<size_t>(z - sfx_chunk);
      size_t left = len - at;
      uint32_t pos = static_cast<uint32_t>(chunk_pos + static_cast<int64_t>(at));
      if (tagged && left >= 4 && std::memcmp(z, OLD_SIGNATURE, 4) == 0) {
        SafeSeek(arc.archive_handle, pos, DOS_SEEK_SET);
        if (!ReadOldMain()) return ARCFORM_NONE;
        arc.layout = LAYOUT_OLD;
        arc.sfx_offset = pos;
        return (arc.main_header.head_flags & ARC_VOLUME) ? ARCFORM_VOLUME : ARCFORM_SFX;
      }
      if (left >= 10 && std::memcmp(z, MARKER_BYTES, MARKER_SIZE) == 0 && z[9] == BLOCK_MAIN) {
        SafeSeek(arc.archive_handle, pos, DOS_SEEK_SET);
        if (!ReadExact(arc.marker.bytes, MARKER_SIZE) || !ReadCurrentMain()) return ARCFORM_NONE;
        arc.layout = LAYOUT_CURRENT;
        arc.sfx_offset = pos;
        return (arc.main_header.head_flags & ARC_VOLUME) ? ARCFORM_VOLUME : ARCFORM_SFX;
      }
    }
    // A short read reached the end of the file: a later chunk could only repeat the overlap.
    if (len < SFX_CHUNK_SIZE) return ARCFORM_NONE;
    int64_t back = chunk_pos + n - SFX_OVERLAP;
    if (back > 0) SafeSeek(arc.archive_handle, back, DOS_SEEK_SET);
  }
  return ARCFORM_NONE;
}

}  // namespace

uint32_t LongestFoundModule() {
  // The search starts at offset 39 (after the 7 bytes read and the 32 of the module's
  // header); chunks overlap by 16 bytes, and a marker needs 10 bytes of its chunk.
  return 39 + SFX_CHUNKS * SFX_CHUNK_SIZE - (SFX_CHUNKS - 1) * SFX_OVERLAP - 10;
}

int IsArchive() {
  ClearArchiveState();
  SafeSeek(arc.archive_handle, 0, DOS_SEEK_SET);
  uint8_t head[7];
  if (!ReadExact(head, sizeof head)) return ARCFORM_NONE;

  if (head[0] == 'P' && head[1] == 'K' && head[2] == 0x03 && head[3] == 0x04) arc.other_format = OTHER_ZIP;
  else if (head[0] == 0x60 && head[1] == 0xEA) arc.other_format = OTHER_ARJ;
  else if (head[2] == '-' && head[3] == 'l' && head[4] == 'h' && head[6] == '-') arc.other_format = OTHER_LHA;
  if (arc.other_format != OTHER_NONE) {
    SafeSeek(arc.archive_handle, 0, DOS_SEEK_SET);
    return ARCFORM_NONE;
  }

  int form = ARCFORM_NONE;
  if (std::memcmp(head, OLD_SIGNATURE, 4) == 0) {
    arc.layout = LAYOUT_OLD;
    OldMainHeader h;
    ParseOldMainHeader(head, &h);
    arc.main_header = MainHeader{};
    arc.main_header.head_flags = h.head_flags;
    arc.main_header.head_size = h.head_size;
    form = (h.head_flags & ARC_VOLUME) ? ARCFORM_VOLUME : ARCFORM_PLAIN;
  } else if (std::memcmp(head, MARKER_BYTES, MARKER_SIZE) == 0) {
    arc.layout = LAYOUT_CURRENT;
    std::memcpy(arc.marker.bytes, head, MARKER_SIZE);
    if (!ReadCurrentMain()) {
      arc.layout = LAYOUT_UNKNOWN;
      return ARCFORM_NONE;
    }
    form = (arc.main_header.head_flags & ARC_VOLUME) ? ARCFORM_VOLUME : ARCFORM_PLAIN;
  } else {
    uint8_t module_header[32] = {};
    SafeRead(arc.archive_handle, module_header, sizeof module_header);  // file offsets 7 to 38
    form = SearchBehindModule(module_header + (28 - 7));
    if (form == ARCFORM_NONE) {
      ClearArchiveState();
      return ARCFORM_NONE;
    }
  }
  arc.arc_form = form;

  if (arc.layout == LAYOUT_OLD) {
    arc.main_fixed_size = OLD_MAIN_HEADER_SIZE;
  } else {
    arc.main_fixed_size = MAIN_HEADER_SIZE;
    if (!CheckHeaderCrc(BLOCK_MAIN)) {
      PlaySignal(SIGNAL_ALERT);
      MessageBox("ERROR", "Archive header broken", 4, 1000);
      arc.main_header_broken = true;
    }
  }
  arc.next_block_pos = arc.block_pos = FirstBlockPos();

  if (form == ARCFORM_VOLUME) {
    int64_t here = DosTell(arc.archive_handle);
    SkipMainComment();
    arc.not_first_volume = ReadHeader(BLOCK_FILE) > 0 && (arc.file_header.head_flags & FILE_CONT_PREV) != 0;
    SafeSeek(arc.archive_handle, here, DOS_SEEK_SET);
    arc.next_block_pos = arc.block_pos = FirstBlockPos();
  }

  uint16_t flags = arc.main_header.head_flags;
  arc.arc_solid = (flags & ARC_SOLID) != 0;
  arc.arc_has_comment = (flags & ARC_COMMENT) != 0;
  arc.arc_locked = (flags & ARC_LOCKED) != 0;
  arc.arc_has_av = (flags & ARC_AV) != 0;
  return form;
}

uint32_t FirstBlockPos() {
  uint32_t fixed_end = arc.sfx_offset + (arc.layout == LAYOUT_CURRENT ? MARKER_SIZE : 0) + arc.main_fixed_size;
  uint32_t rest = arc.main_header.head_size > arc.main_fixed_size ? arc.main_header.head_size - arc.main_fixed_size : 0;
  return fixed_end + rest;
}

void SkipMainComment() { SafeSeek(arc.archive_handle, FirstBlockPos(), DOS_SEEK_SET); }

void OpenArchiveOrDie() {
  if (IsArchive() == ARCFORM_NONE) {
    const char* name = ShownArchiveName();
    for (const char* p = name; *p; p++)
      if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    char text[320];
    std::snprintf(text, sizeof text, "Bad archive %s", name);
    ShowMessage("ERROR", text, 4);
    ErrExit(ERR_NONE, EXIT_FATAL);
  }
  if (arc.main_header_broken) ErrExit(ERR_NONE, EXIT_CRC);
}
