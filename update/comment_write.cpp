// comment_write.cpp - the archive comment's sources, WriteArchiveComment and
// CopyMainAreaWithoutComments.
//
// A comment source is read into memory first (at most 62,000 bytes) and packed from
// there, so a source typed at the terminal, a pipe and a file take one path, and a text
// typed or edited by the user never has to be stored in a temporary file.
#include "update/comment_write.h"

#include <cstring>

#include "codec/checksum.h"
#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "extract/comment_show.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/terminal.h"
#include "update/codec_link.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"

namespace {

constexpr int COMMENT_CHAIN_LIMIT = 250;  // the search limit of level 4
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlZ = 26;

// Kept apart from stdin_text, so a comment file read later does not overwrite the standard-input
// text that following archives still need. A CommentText only points into these buffers; the next
// file source replaces the contents of this one.
uint8_t source_text[COMMENT_READ_LIMIT];  // a file's comment text
uint8_t stdin_text[COMMENT_READ_LIMIT];   // standard input's, kept for the command
uint32_t stdin_length = 0;
// Separate from stdin_length because an empty text is also a finished read: length 0 alone must
// not start a second one.
bool stdin_read = false;

bool IsStdinSource(const char* source) { return source[0] == 1 && source[1] == 0; }

// Reads up to max bytes from handle until its end; read failures end the text.
uint32_t ReadToEnd(int handle, uint8_t* buffer, uint32_t max) {
  // A pipe may deliver less than was asked for, so reading goes on until the end, a failure or a
  // full buffer; bytes beyond max stay unread.
  uint32_t n = 0;
  while (n < max) {
    long got = DosRead(handle, buffer + n, max - n);
    if (got <= 0) break;
    n += static_cast<uint32_t>(got);
  }
  return n;
}

void Echo(const char* text) {
  if (frame.stdout_mode) TerminalEcho(text, std::strlen(text));
  else ConsoleWrite(text, std::strlen(text));
}

// Lines typed at the terminal, echoed, until Ctrl-Z and Enter, Ctrl-D or the end of input.
uint32_t ReadTypedComment(uint8_t* buffer, uint32_t max) {
  if (!frame.stdout_mode) {
    SaveWholeScreen();
    SelectWindow(FullScreen);
    SetTextAttr(0x07);
    ClearWindow();
  }
  MsgPrintf("\n%`%#h Press Ctrl-Z and Enter when done\n", 1, 1);
  if (!frame.stdout_mode) {
    SetTextAttr(0x07);
    GotoXY(1, 3);
    SetCursorShape(CURSOR_UNDERLINE);
  }
  // line_start is the index where the current line begins. Backspace and Esc go back no further,
  // so lines already ended with Enter cannot be changed.
  uint32_t n = 0, line_start = 0;
  bool ctrl_z = false;
  for (;;) {
    int key = GetKey();
    // This test has to come before the plain Esc branch below: Esc ends the text only when
    // KeyInputEnded confirms that no more input comes, otherwise it just discards the current
    // line.
    if (key == kCtrlD || (key == KEY_ESC && KeyInputEnded())) break;
    if (key == KEY_CTRL_C) ErrExit(ERR_NONE, EXIT_BREAK);
    if (key == KEY_ENTER) {
      Echo("\r\n");
      // Leaves before the line end is stored. Typing "ab", Enter, Ctrl-Z, Enter gives 4 bytes (a,
      // b, CR, LF); "ab", Ctrl-Z, Enter gives only 2.
      if (ctrl_z) break;
      // The line end is stored whole or not at all, so with one free byte left no lone CR gets
      // into the text.
      if (n + 2 <= max) {
        buffer[n++] = '\r';
        buffer[n++] = '\n';
      }
      line_start = n;
    } else if (key == kCtrlZ) {
      ctrl_z = true;
      Echo("^Z");
    } else if (key == KEY_BACKSPACE) {
      if (n > line_start && !ctrl_z) {
        n--;
        Echo("\b \b");
      }
    } else if (key == KEY_ESC) {
      n = line_start;  // the line is typed again
      Echo("\\\r\n");
    } else if (key >= 32 && key < 256 && !ctrl_z && n < max) {
      buffer[n++] = static_cast<uint8_t>(key);
      char shown[2] = {static_cast<char>(key), 0};
      Echo(shown);
    }
  }
  if (!frame.stdout_mode) {
    SetCursorShape(CURSOR_HIDDEN);
    RestoreWholeScreen();
  }
  return n;
}

void ReadStdinOnce() {
  if (stdin_read) return;
  stdin_read = true;
  stdin_length = DosIsConsole(0) ? ReadTypedComment(stdin_text, sizeof stdin_text)
                                 : ReadToEnd(0, stdin_text, sizeof stdin_text);
}

void RaiseToWarning() {
  if ((frame.exit_code & 0xFF) < EXIT_WARNING) frame.exit_code = static_cast<uint16_t>(frame.exit_code | EXIT_WARNING);
}

}  // namespace

void ForgetStdinComment() {
  stdin_read = false;
  stdin_length = 0;
}

void PrefetchStdinComment() {
  // A terminal is left out here: its text is typed only once ReadCommentSource asks for it.
  if (IsStdinSource(options.comment_source) && !DosIsConsole(0)) ReadStdinOnce();
}

bool ReadCommentSource(const char* source, bool must_open, CommentText* text) {
  if (IsStdinSource(source)) {
    ReadStdinOnce();
    *text = {stdin_text, stdin_length};
    return true;
  }
  int handle = must_open ? SafeOpen(source, DOS_READ | DOS_DENY_WRITE) : TryOpen(source, DOS_READ | DOS_DENY_WRITE);
  if (handle < 0) return false;
  uint32_t n = 0;
  while (n < sizeof source_text) {
    long got = SafeRead(handle, source_text + n, sizeof source_text - n);
    if (got <= 0) break;
    n += static_cast<uint32_t>(got);
  }
  // Handles 0 to 4 are the predefined DOS handles and stay open.
  if (handle > 4) SafeClose(handle);
  *text = {source_text, n};
  return true;
}

uint32_t CopyMainAreaWithoutComments(int old_archive, int new_archive, uint32_t size, int type) {
  uint32_t dropped = 0;
  // Walks the area block by block: pos is the start of the current sub-block in old_archive, and
  // both branches below leave the file position at pos + head_size for the next read.
  int64_t pos = DosTell(old_archive);
  const int64_t end = pos + size;
  while (pos < end) {
    uint8_t prefix[BLOCK_HEADER_SIZE];
    uint16_t head_size = 0;
    bool readable = end - pos >= static_cast<int64_t>(BLOCK_HEADER_SIZE) &&
                    SafeRead(old_archive, prefix, sizeof prefix) == static_cast<long>(sizeof prefix);
    if (readable) head_size = GetLe16(prefix + 5);
    // The lower bound guarantees that pos advances, the upper one that nothing behind the area is
    // copied. In an area of 20 bytes, a first block of 13 leaves 7; if the second then claims 30,
    // those 7 bytes are counted as dropped.
    if (!readable || head_size < BLOCK_HEADER_SIZE || pos + head_size > end) {
      // The rest of the area cannot be walked: it is left out of the new archive.
      PlaySignal(SIGNAL_ALERT);
      LogError(LOG_ARCHIVE, "Comment header broken");
      MessageBox("ERROR", "Comment header broken", 4, 1000);
      RaiseToWarning();
      dropped += static_cast<uint32_t>(end - pos);
      SafeSeek(old_archive, end, DOS_SEEK_SET);
      break;
    }
    if (prefix[2] == type) {
      SafeSeek(old_archive, pos + head_size, DOS_SEEK_SET);
      dropped += head_size;
    } else {
      SafeWrite(new_archive, prefix, sizeof prefix);
      CopyExactly(old_archive, new_archive, head_size - BLOCK_HEADER_SIZE);
    }
    pos += head_size;
  }
  return dropped;
}

uint32_t WriteArchiveComment(int old_archive, int new_archive, const uint8_t* text, uint32_t length) {
  const uint32_t main_pos = arc.sfx_offset + MARKER_SIZE;
  // Works on a copy; arc.main_header is replaced only when it is settled whether the comment fits.
  MainHeader main = arc.main_header;
  if (old_archive > 0) {
    uint8_t raw[MAIN_HEADER_SIZE];
    // Reading the fixed header again also leaves old_archive right at its first sub-block, where
    // CopyMainAreaWithoutComments starts.
    SafeSeek(old_archive, main_pos, DOS_SEEK_SET);
    if (SafeRead(old_archive, raw, sizeof raw) != static_cast<long>(sizeof raw)) ErrExit(ERR_READ, EXIT_FATAL);
    ParseMainHeader(raw, &main);
  } else {
    main.head_size = MAIN_HEADER_SIZE;
  }
  main.av_pos = 0;
  main.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  // Leaves room for the main header, which is written last because its size and flags depend on
  // what follows.
  SafeSeek(new_archive, main_pos + MAIN_HEADER_SIZE, DOS_SEEK_SET);
  if (old_archive > 0 && main.head_size > MAIN_HEADER_SIZE) {
    uint32_t area = main.head_size - MAIN_HEADER_SIZE;
    main.head_size = static_cast<uint16_t>(main.head_size - CopyMainAreaWithoutComments(old_archive, new_archive, area, BLOCK_COMMENT));
  } else {
    main.head_size = MAIN_HEADER_SIZE;
  }
  const int64_t comment_pos = DosTell(new_archive);
  // Reserves the comment header's place so that the packed data lands directly behind it; the real
  // header overwrites it once the packed size is known.
  uint8_t provisional[COMMENT_HEADER_SIZE] = {};
  SafeWrite(new_archive, provisional, sizeof provisional);

  // Keeps the length within the 16-bit unp_size field.
  if (length > COMMENT_READ_LIMIT) length = COMMENT_READ_LIMIT;
  uint32_t packed = 0;
  if (length > 0) {
    // Packed on its own: no volumes, no pending headers, no cipher, not solid.
    const PackingRun saved_packing = packing;
    const int saved_cipher = CipherVersion();
    // The packer writes through the shared packing state, so it is redirected to new_archive here
    // and restored, with the cipher version, after the flush.
    packing.output_handle = new_archive;
    packing.pending_mode = false;
    packing.pending_count = 0;
    packing.volume_size = 0;
    SetCipherVersion(0);
    SetPackSource(-1);
    SetPackMemorySource(text, length);
    ResetPacker(0);
    PackSource(0, COMMENT_CHAIN_LIMIT);
    // The flush must come before the position is read, or tokens still buffered would be missing
    // from the packed size.
    FlushPacker();
    SetPackMemorySource(nullptr, 0);
    packed = static_cast<uint32_t>(DosTell(new_archive) - comment_pos) - COMMENT_HEADER_SIZE;
    packing = saved_packing;
    SetCipherVersion(saved_cipher);
  }

  uint32_t block_size = COMMENT_HEADER_SIZE + packed;
  // head_size has 16 bits and covers the comment too: 60,000 + 6,000 = 66,000 exceeds 65,535, so
  // such a comment is left out.
  bool fits = static_cast<uint32_t>(main.head_size) + block_size <= 0xFFFF;
  if (length > 0 && fits) {
    CommentHeader& c = arc.comment_header;
    c = CommentHeader{};
    c.head_size = static_cast<uint16_t>(block_size);
    c.unp_size = static_cast<uint16_t>(length);
    c.unp_ver = 20;
    c.method = '4';
    // Taken over the unpacked text; only the low 16 bits of the complemented CRC-32 are kept.
    c.comm_crc = static_cast<uint16_t>(~Crc32(0xFFFFFFFFu, text, length));
    main.head_flags |= ARC_COMMENT;
    main.head_size = static_cast<uint16_t>(main.head_size + block_size);
    arc.main_header = main;
    SafeSeek(new_archive, main_pos, DOS_SEEK_SET);
    WriteHeader(BLOCK_MAIN, new_archive);
    SafeSeek(new_archive, comment_pos, DOS_SEEK_SET);
    WriteHeader(BLOCK_COMMENT, new_archive);
    // Moves behind the packed data, so that the truncation below keeps it.
    SafeSeek(new_archive, comment_pos + block_size, DOS_SEEK_SET);
  } else {
    block_size = 0;
    main.head_flags &= static_cast<uint16_t>(~ARC_COMMENT);
    arc.main_header = main;
    SafeSeek(new_archive, main_pos, DOS_SEEK_SET);
    WriteHeader(BLOCK_MAIN, new_archive);
    // Back to the start of the reserved header, so that the truncation removes it and any packed
    // data that did not fit.
    SafeSeek(new_archive, comment_pos, DOS_SEEK_SET);
  }
  if (DosWrite(new_archive, nullptr, 0) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);  // truncates here
  arc.arc_has_comment = (arc.main_header.head_flags & ARC_COMMENT) != 0;
  return block_size;
}

void AddCommentWhenAsked(int old_archive, int new_archive, bool new_archive_made) {
  const char* source = options.comment_source;
  // The configured default applies only to a new archive and only when the command names no
  // source; updating an existing archive does not replace its comment with it.
  if (source[0] == 0 && new_archive_made) source = setup.comment_file;
  if (source[0] == 0) return;
  CommentText text;
  if (!ReadCommentSource(source, false, &text)) {
    RaiseToWarning();  // the archive is made, without the comment asked for
    return;
  }
  MsgPrintf("%ws\n Read comment from %s", IsStdinSource(source) ? "stdin" : source);
  uint32_t block = WriteArchiveComment(old_archive, new_archive, text.data, text.length);
  packing.volume_space -= static_cast<int32_t>(block);
  // For example, 1,000 bytes of space less a block of 700 would leave 300, which is raised to 512.
  if (packing.volume_space < 512) packing.volume_space = 512;
}
