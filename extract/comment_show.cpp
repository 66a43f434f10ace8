// comment_show.cpp - ShowArchiveComment, ShowFileComment, ShowText, FindCommentHeader and
// the decoding of packed comments into memory.
//
// Comment texts come from archives made by anyone, so every size read from a header is
// checked against the header area it lies in and against the buffers here before it is
// used, and the text never reaches a terminal as raw bytes: on the screen it is drawn
// into the cell buffer, on a terminal in stdout mode its control characters show as '_'.
#include "extract/comment_show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/old_streams15.h"
#include "codec/stream_driver.h"
#include "console/ansi_render.h"
#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/av_settings.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/cp437.h"

// Finds comments inside an archive's headers, checks them, unpacks them where needed and puts the
// text on the cell screen or the message stream. ShowArchiveComment has LocateArchiveComment leave
// the archive positioned at the text, then ShowArchiveCommentText reads it from there and hands
// the result to ShowText. ShowFileComment takes a shorter path for stored texts, straight to
// WriteCommentBytes. Both work through arc, the archive's file position and static buffers, so a
// locating step must directly precede its read, and both put the position back once they have
// moved it.
CommentDisplay comment_display;

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

// Lengths come from 16-bit header fields, at most 65535, so a read of the announced size fits. The
// storage is static because ShowText keeps a pointer to the text, not a copy.
uint8_t packed_buffer[COMMENT_BUFFER_SIZE];  // the comment as stored
uint8_t text_buffer[COMMENT_BUFFER_SIZE];    // a packed comment decoded

// A short read counts as failure, just like a read error.
bool ReadExactly(uint8_t* buffer, uint32_t count) {
  return SafeRead(arc.archive_handle, buffer, count) == static_cast<long>(count);
}

// The exit code proper is the low byte. Only a lower code is raised, and the OR keeps the high
// byte: 0x0300 becomes 0x0301, while a low byte of 3 stays 3.
void RaiseToWarning() {
  if ((frame.exit_code & 0xFF) < EXIT_WARNING) frame.exit_code = static_cast<uint16_t>(frame.exit_code | EXIT_WARNING);
}

void ReportBrokenHeader() {
  PlaySignal(SIGNAL_ALERT);
  MessageBox("ERROR", "Comment header broken", 4, 1000);
  RaiseToWarning();
}

void ReportBrokenText() {
  PlaySignal(SIGNAL_ALERT);
  LogError(LOG_ARCHIVE, "Comment broken");
  MessageBox("ERROR", "Comment broken - skipped", 1004, 1000);
  RaiseToWarning();
}

// Headers hold just 16 bits of check value, so the complemented CRC-32 is cut to its low half:
// 0xCBF43926 gives 0x3926.
uint16_t TextCheck(const uint8_t* text, uint32_t length) {
  return static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, text, length));
}

// Where the archive comment lies and how it is stored.
struct ArchiveComment {
  // Bytes to read at the archive position, for stored texts too; the old layout's two-byte
  // unpacked length is not counted.
  uint32_t packed_size = 0;
  bool packed = false;
  bool old_layout = false;
  uint32_t unp_size = 0;  // old layout: the unpacked length read before the packed text
};

// Finds the archive comment and leaves the archive at its text; false when its header
// is broken (the caller reports it).
bool LocateArchiveComment(ArchiveComment* c) {
  const uint32_t main_pos = arc.sfx_offset + (arc.layout == LAYOUT_OLD ? 0 : MARKER_SIZE);
  // The comment lies inside the main header's own head_size, so this is the limit for every size
  // check below.
  const uint32_t area_end = main_pos + arc.main_header.head_size;
  if (arc.layout == LAYOUT_OLD) {
    uint8_t len[2];
    SafeSeek(arc.archive_handle, main_pos + OLD_MAIN_HEADER_SIZE, DOS_SEEK_SET);
    if (!ReadExactly(len, 2)) return false;
    c->old_layout = true;
    c->packed_size = GetLe16(len);
    if (main_pos + OLD_MAIN_HEADER_SIZE + 2 + c->packed_size > area_end) return false;
    c->packed = (arc.main_header.head_flags & ARC_PACKED_COMMENT) != 0;
    if (c->packed) {
      // The announced size includes the two-byte unpacked length, so 100 means 98 packed bytes. A
      // size below 2 would wrap around in the subtraction.
      if (c->packed_size < 2 || !ReadExactly(len, 2)) return false;
      c->unp_size = GetLe16(len);
      c->packed_size -= 2;
    }
    return true;
  }
  SafeSeek(arc.archive_handle, main_pos + MAIN_HEADER_SIZE, DOS_SEEK_SET);
  if (FindCommentHeader(area_end) != static_cast<int>(COMMENT_HEADER_SIZE)) {
    LogError(LOG_ARCHIVE, "Comment header broken");
    return false;
  }
  if (!CheckHeaderCrc(BLOCK_COMMENT)) return false;
  // Cannot underflow, because FindCommentHeader rejects a head_size below 13; a head_size of 113
  // leaves 100 bytes of text.
  c->packed_size = arc.comment_header.head_size - COMMENT_HEADER_SIZE;
  c->packed = arc.comment_header.method != '0';
  c->unp_size = arc.comment_header.unp_size;
  return true;
}

// Reads, checks, decodes and shows the comment found by LocateArchiveComment.
void ShowArchiveCommentText(const ArchiveComment& c) {
  const CommentHeader& h = arc.comment_header;
  if (!ReadExactly(packed_buffer, c.packed_size)) {
    ReportBrokenText();
    return;
  }
  if (!c.packed) {
    // The old layout carries no check value, and arc.comment_header was not filled for it, so h
    // must not be consulted there.
    if (!c.old_layout && TextCheck(packed_buffer, c.packed_size) != h.comm_crc) {
      ReportBrokenText();
      return;
    }
    ShowText(packed_buffer, c.packed_size);
    return;
  }
  if (memory.extract_memory_low) {
    MessageBox("WARNING", "Not enough memory to extract comment", 1004, 1000);
    return;
  }
  // The old layout's packed comments: method 1.5 behind a byte cipher with fixed starting
  // values; the layout has no check value for them.
  if (c.old_layout) {
    uint32_t produced = UnpackOldComment(packed_buffer, c.packed_size, c.unp_size, av_settings.old_comment_sums,
                                         text_buffer, sizeof text_buffer);
    ShowText(text_buffer, produced);
    return;
  }
  // An unknown version or method is passed over silently: nothing is shown or kept, and the exit
  // code stays as it is.
  if (h.unp_ver < 15 || h.unp_ver > 20 || h.method > '5') return;
  uint32_t produced = 0, crc = 0;
  if (DecodePackedComment(packed_buffer, c.packed_size, c.unp_size, h.unp_ver, text_buffer, sizeof text_buffer,
                          &produced, &crc) != COMMENT_DECODED)
    return;
  // Both tests are needed, since the decoder reports no damage itself: a stream that ends early
  // shows in the count, altered data in the check value.
  if (produced != c.unp_size || static_cast<uint16_t>(crc) != h.comm_crc) {
    ReportBrokenText();
    return;
  }
  ShowText(text_buffer, produced);
}

// "Press any key" on the last row; with several archives, or when no key comes within
// 9.3 seconds, "Operation continued" and a short pause.
void WaitAfterComment() {
  MsgPrintf("%~%`%^Press any key", 10, 0, 1, 0);
  if (ArchiveNameCount() > 1) {
    MsgPrintf("%~%`%^ Operation continued ", 14, 0, 1, 0);
    WaitKeyOrTimeout(700);
    return;
  }
  // A result of 1 means the time ran out; after a key the function returns at once, without the
  // extra pause.
  if (WaitKeyOrTimeout(9300) == 1) {
    MsgPrintf("%~%`%^ Operation continued ", 14, 0, 1, 0);
    WaitKeyOrTimeout(700);
  }
}

// The console test for stderr is made once, but msg_to_stderr is looked at on each call, so the
// answer follows a change of stream.
bool MessageStreamIsTerminal() {
  static const bool stderr_is_console = DosIsConsole(2);
  return msg_to_stderr ? stderr_is_console : !frame.stdout_redirected;
}

}  // namespace

int FindCommentHeader(uint32_t area_end) {
  for (;;) {
    int64_t here = DosTell(arc.archive_handle);
    // The position is widened to 64 bits before the addition, so the sum cannot wrap past the
    // limit.
    if (here < 0 || static_cast<uint64_t>(here) + COMMENT_HEADER_SIZE > area_end) return 0;
    uint8_t raw[COMMENT_HEADER_SIZE];
    if (!ReadExactly(raw, sizeof raw)) return 0;
    uint8_t type = raw[2];
    uint16_t head_size = GetLe16(raw + 5);
    if (type == BLOCK_COMMENT) {
      // The text behind the 13 bytes must fit as well; callers rely on this when they subtract the
      // header size.
      if (head_size < COMMENT_HEADER_SIZE || static_cast<uint64_t>(here) + head_size > area_end) return 0;
      ParseCommentHeader(raw, &arc.comment_header);
      return static_cast<int>(COMMENT_HEADER_SIZE);
    }
    if (head_size < BLOCK_HEADER_SIZE || static_cast<uint64_t>(here) + head_size > area_end) return 0;
    // Seeks from the block's start, because the read above took 13 bytes whatever the block's
    // size: a 7-byte block at 100 leads to 107, not 113.
    SafeSeek(arc.archive_handle, here + head_size, DOS_SEEK_SET);
  }
}

void ShowArchiveComment() {
  if (!(arc.main_header.head_flags & ARC_COMMENT) || !comment_display.show_archive_comment) return;
  // Cleared before the comment is examined, so a broken one is also reported just once in the
  // shell.
  if (frame.shell_mode) comment_display.show_archive_comment = false;
  // Forgets the previous archive's text first, so that a failure below leaves no stale comment
  // behind.
  comment_display.kept_comment = nullptr;
  comment_display.kept_length = 0;
  const int64_t here = DosTell(arc.archive_handle);
  ArchiveComment c;
  if (!LocateArchiveComment(&c)) {
    ReportBrokenHeader();
    SafeSeek(arc.archive_handle, here, DOS_SEEK_SET);
    return;
  }
  // Paired with RestoreWholeScreen below; a return added between them would leave a save
  // outstanding on the stack.
  SaveWholeScreen();
  // With comments switched off the text is still read, checked and kept; only the drawing and the
  // wait are left out.
  const bool shown = !options.no_comments;
  if (shown) {
    if (frame.stdout_mode) {
      MsgPrintf("\n");
    } else {
      SelectWindow(FullScreen);
      SetTextAttr(0x07);
      ClearWindow();
    }
  }
  ShowArchiveCommentText(c);
  if (shown && !frame.stdout_mode) WaitAfterComment();
  RestoreWholeScreen();
  SafeSeek(arc.archive_handle, here, DOS_SEEK_SET);
}

void ShowFileComment() {
  const FileHeader& f = arc.file_header;
  if (!(f.head_flags & FILE_COMMENT) || options.no_comments) return;
  MsgPrintf("\n");
  const int64_t here = DosTell(arc.archive_handle);
  const uint32_t area_end = arc.block_pos + arc.block.head_size;
  if (arc.layout == LAYOUT_OLD) {
    uint8_t len[2];
    if (here >= 0 && static_cast<uint64_t>(here) + 2 <= area_end && ReadExactly(len, 2)) {
      // The announced length is cut to what the header area still holds: with here at 150,
      // area_end at 200 and 100 announced, 48 bytes are read. The test above keeps the subtraction
      // from going below zero.
      uint32_t n = std::min<uint32_t>(GetLe16(len), area_end - static_cast<uint32_t>(here) - 2);
      long got = SafeRead(arc.archive_handle, packed_buffer, n);
      if (got > 0) WriteCommentBytes(packed_buffer, static_cast<size_t>(got));
    }
  } else if (FindCommentHeader(area_end) != static_cast<int>(COMMENT_HEADER_SIZE) ||
             !CheckHeaderCrc(BLOCK_COMMENT)) {
    MsgPrintf("%#w\nComment header broken - skipped");
    RaiseToWarning();
  } else {
    const CommentHeader& h = arc.comment_header;
    // Packed file comments fall through here without output or warning.
    if (h.unp_ver >= 15 && h.unp_ver <= 20 && h.method == '0') {
      bool fits = h.unp_size <= h.head_size - COMMENT_HEADER_SIZE;
      // The size test must come first, as it keeps the read inside both the header area and
      // packed_buffer.
      if (fits && ReadExactly(packed_buffer, h.unp_size) && TextCheck(packed_buffer, h.unp_size) == h.comm_crc) {
        WriteCommentBytes(packed_buffer, h.unp_size);
      } else {
        MsgPrintf("%#w\nFile comment broken - skipped");
        LogError(LOG_ARCHIVE, "File comment broken");
        RaiseToWarning();
      }
    }
  }
  SafeSeek(arc.archive_handle, here, DOS_SEEK_SET);
}

void ShowText(const uint8_t* text, uint32_t length) {
  // Kept before the option is tested and at full length, including what follows a Ctrl-Z. The
  // caller's buffer must outlive this call.
  comment_display.kept_comment = text;
  comment_display.kept_length = length;
  if (options.no_comments) return;
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(text, kCtrlZ, length));
  size_t shown = end != nullptr ? static_cast<size_t>(end - text) : length;
  if (shown == 0) return;
  if (frame.stdout_mode) WriteCommentBytes(text, shown);
  else RenderAnsi(text, shown, screen.color_on ? 1 : 0);
}

void WriteCommentBytes(const uint8_t* text, size_t length) {
  if (!frame.stdout_mode) {
    RenderAnsi(text, length, screen.color_on ? 1 : 0);
    return;
  }
  std::FILE* out = msg_to_stderr ? stderr : stdout;
  if (!MessageStreamIsTerminal()) {
    std::fwrite(text, 1, length, out);
    std::fflush(out);
    return;
  }
  std::string shown;
  shown.reserve(length);
  for (size_t i = 0; i < length;) {
    uint8_t b = text[i];
    if (b < 0x80) {
      // An escape byte (0x1B), for instance, turns into '_', so a terminal sequence arrives as
      // plain characters.
      bool harmless = b >= 0x20 ? b != 0x7F : (b == '\r' || b == '\n' || b == '\t');
      shown += harmless ? static_cast<char>(b) : '_';
      i++;
      continue;
    }
    // A text written as UTF-8 stays so (without the C1 controls); other bytes are code
    // page 437 characters.
    uint32_t cp = 0;
    int n = DecodeUtf8(text + i, length - i, &cp);
    // C2 9B would be the control U+009B, so it fails here and each byte is converted separately as
    // code page 437. C3 A9 (U+00E9) passes and is copied whole.
    if (n > 0 && cp > 0x9F) {
      shown.append(reinterpret_cast<const char*>(text + i), static_cast<size_t>(n));
      i += static_cast<size_t>(n);
      continue;
    }
    char utf8[4];
    shown.append(utf8, static_cast<size_t>(Cp437ToUtf8(b, utf8)));
    i++;
  }
  std::fwrite(shown.data(), 1, shown.size(), out);
  std::fflush(out);
}

int DecodePackedComment(const uint8_t* packed, uint32_t packed_size, uint32_t unp_size, int unp_ver,
                        uint8_t* out, uint32_t out_room, uint32_t* produced, uint32_t* crc) {
  *produced = 0;
  *crc = 0;
  // The decoder works on the global stream, so the whole state is copied and put back afterwards;
  // a caller's own settings survive the call.
  const StreamState saved = stream;
  const int saved_cipher = cipher.cipher_version;
  PrepareWorkArea(1);
  stream.window = codec_areas.window;
  stream.input = codec_areas.input_buffer;
  ResetStreamFile();
  stream.unpack_source = packed;
  stream.unpack_source_count = packed_size;
  stream.packed_left = static_cast<int32_t>(packed_size);
  stream.remaining_size = static_cast<int32_t>(unp_size);
  stream.unp_ver = unp_ver;
  stream.unpacked_crc = 0xFFFFFFFFu;
  stream.old_format = false;
  stream.crc_suspended = false;
  stream.output_mode = OUTPUT_QUIET;
  stream.archive_handle = -1;
  stream.file_handle = -1;
  stream.decoder_feeds = false;
  stream.pause_after_flush = false;
  stream.next_volume = nullptr;
  stream.progress = nullptr;
  stream.memory_sink = out;
  // The smaller limit wins: 500 announced bytes allow 500, while 70000 would be held to a
  // 65536-byte buffer.
  stream.memory_sink_room = std::min(out_room, unp_size);
  stream.memory_sink_fill = 0;
  cipher.cipher_version = 0;
  StartDecompression(false, unp_ver > 15);
  *produced = stream.memory_sink_fill;
  *crc = ~stream.unpacked_crc;
  // The count and CRC have to be taken out before this line, which overwrites them.
  stream = saved;
  cipher.cipher_version = saved_cipher;
  // Returned even for damaged data; the caller must compare the count and CRC with the header.
  return COMMENT_DECODED;
}
