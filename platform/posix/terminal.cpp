// terminal.cpp - the terminal device: raw mode, screen modes, restoring it on the way out.
//
// We write our own small ANSI writer rather than use curses: the program already keeps
// its own cell buffer (the video memory it was designed around), so all a backend has to
// do is send changed cells with 16-colour SGR codes and move the cursor. Every terminal
// the program meets today (xterm and its descendants, tmux, screen, the Linux console)
// understands these few ECMA-48/xterm sequences, and owning them keeps the restore path
// async-signal-safe: the exact bytes that undo our modes are prepared when the terminal
// is opened and written with write(2) from any exit path.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/posix_internal.h"

namespace {

struct TerminalState {
  bool open = false;
  bool alternate = false;
  bool raw = false;            // standard input was put into raw mode
  bool mouse_on = false;
  bool mouse_wanted = false;   // turned on again when the terminal is taken back
  struct termios saved_modes;  // of standard input
  char restore[160] = {};      // the bytes that undo our modes
  size_t restore_length = 0;
  bool atexit_done = false;
  int echo_fd = -2;            // /dev/tty for echoes, -1 none, -2 not opened yet
};

TerminalState term;
std::atomic<bool> restore_pending{false};

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// PC colour numbers to ANSI colour numbers (PC: blue is 1 and red 4; ANSI the other way).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendSgr(int attribute, std::string* out) {
  if (attribute == 0x07) {  // the normal pair: the terminal's own colours, as the prompt has them
    *out += "\x1b[0m";
    return;
  }
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;  // bit 7 (blink) is not shown: the program never asks for it
  char buf[40];
  std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", (fg < 8 ? 30 : 90) + kAnsiColour[fg & 7], 40 + kAnsiColour[bg]);
  *out += buf;
}

void AppendMove(int column, int row, std::string* out) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  *out += buf;
}

}  // namespace

bool TerminalQuerySize(int* rows, int* cols) {
  if (!isatty(1)) return false;
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
    *rows = 25;
    *cols = 80;
    return true;
  }
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

bool TerminalIsOpen() { return term.open; }

namespace {

void EnterRawInput() {
  if (term.raw || !isatty(0) || tcgetattr(0, &term.saved_modes) != 0) return;
  {
    struct termios raw = term.saved_modes;
    // Keys arrive byte by byte without echo. Ctrl-C stays the break signal; Ctrl-\ and
    // Ctrl-Z are keys of the program, not quit and suspend.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    term.raw = tcsetattr(0, TCSAFLUSH, &raw) == 0;
  }
  if (term.raw) restore_pending.store(true);
  if (!term.atexit_done) {
    std::atexit(TerminalRestore);
    term.atexit_done = true;
  }
}

}  // namespace

void TerminalRawInput() { EnterRawInput(); }

bool TerminalOpen(bool alternate) {
  if (term.open) return true;
  if (!isatty(1)) return false;
  term.alternate = alternate;
  EnterRawInput();
  DosInstallResizeSignal();  // a new size wakes the wait for input at once
  // The restore sequence: mouse and keyboard protocol off, colours reset, autowrap on,
  // default cursor shown, and the main screen back (or the cursor below the picture).
  std::string restore = "\x1b[?1000l\x1b[?1002l\x1b[?1006l\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";
  if (alternate) restore += "\x1b[?1049l";
  std::memcpy(term.restore, restore.data(), restore.size());
  term.restore_length = restore.size();
  std::string init;
  if (alternate) init += "\x1b[?1049h";
  // Hide the cursor, no autowrap (the last cell of the screen must not scroll it). The
  // progressive keyboard protocol is not requested: under it Ctrl-C would stop being the
  // break signal.
  init += "\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  WriteAll(1, init.data(), init.size());
  term.open = true;
  if (term.mouse_wanted) TerminalSetMouse(true);
  restore_pending.store(true);
  if (!term.atexit_done) {
    std::atexit(TerminalRestore);
    term.atexit_done = true;
  }
  return true;
}

namespace {

void Restore(bool orderly) {
  if (!restore_pending.exchange(false)) return;
  if (term.open) {
    static const char kBottom[] = "\x1b[999;1H\r\n";
    if (!orderly && !term.alternate) WriteAll(1, kBottom, sizeof kBottom - 1);
    WriteAll(1, term.restore, term.restore_length);
  }
  if (term.raw) tcsetattr(0, TCSAFLUSH, &term.saved_modes);
  term.raw = false;
  term.open = false;
  term.mouse_on = false;
}

}  // namespace

void TerminalRestore() { Restore(false); }
void TerminalClose() { Restore(true); }

void TerminalRender(const uint16_t* cells, uint16_t* shown, int rows, bool full, int cursor_col,
                    int cursor_row, int cursor_shape, std::string* out, int visible_rows,
                    int visible_cols) {
  int current_attr = -1;
  int at_col = -1, at_row = -1;  // where the terminal's cursor is after our last glyph
  bool any = false;
  const int end_row = rows < visible_rows ? rows : visible_rows;
  const int end_col = visible_cols < 80 ? visible_cols : 80;
  // A cursor beyond a terminal made smaller waits on its last row or column.
  if (cursor_col > end_col) cursor_col = end_col;
  if (cursor_row > end_row) cursor_row = end_row;
  for (int row = 1; row <= end_row; row++) {
    for (int col = 1; col <= end_col; col++) {
      int i = (row - 1) * 80 + (col - 1);
      uint16_t cell = cells[i];
      if (!full && shown[i] == cell) continue;
      if (!any) {
        *out += "\x1b[?25l";  // no cursor flicker while cells change
        any = true;
      }
      if (at_row != row || at_col != col) AppendMove(col, row, out);
      int attr = cell >> 8;
      if (attr != current_attr) {
        AppendSgr(attr, out);
        current_attr = attr;
      }
      char glyph[4];
      int n = Cp437ToUtf8(static_cast<uint8_t>(cell & 0xFF), glyph);
      out->append(glyph, static_cast<size_t>(n));
      shown[i] = cell;
      at_row = row;
      at_col = col + 1;
    }
  }
  static int last_shape = -1, last_col = -1, last_row = -1;
  if (any || full || cursor_shape != last_shape || cursor_col != last_col || cursor_row != last_row) {
    if (cursor_shape == 0) {
      if (!any) *out += "\x1b[?25l";
    } else {
      AppendMove(cursor_col, cursor_row, out);
      *out += cursor_shape == 2 ? "\x1b[2 q\x1b[?25h" : "\x1b[4 q\x1b[?25h";
    }
    last_shape = cursor_shape;
    last_col = cursor_col;
    last_row = cursor_row;
  }
}

void TerminalWrite(const char* bytes, size_t length) { WriteAll(1, bytes, length); }

void TerminalClearScreen() {
  static const char kClear[] = "\x1b[0m\x1b[H\x1b[2J";
  if (term.open) WriteAll(1, kClear, sizeof kClear - 1);
}

void TerminalEcho(const char* bytes, size_t length) {
  if (term.echo_fd == -2) term.echo_fd = isatty(0) ? open("/dev/tty", O_WRONLY | O_CLOEXEC) : -1;
  if (term.echo_fd >= 0) WriteAll(term.echo_fd, bytes, length);
}

void TerminalSetMouse(bool on) {
  term.mouse_wanted = on;
  if (!term.open || on == term.mouse_on) return;
  term.mouse_on = on;
  // 1002: presses, releases and motion while a button is held; 1006: SGR coordinates.
  const char* seq = on ? "\x1b[?1002h\x1b[?1006h" : "\x1b[?1002l\x1b[?1006l";
  WriteAll(1, seq, std::strlen(seq));
}

void TerminalBell() {
  if (isatty(1)) WriteAll(1, "\a", 1);
  else TerminalEcho("\a", 1);
}
