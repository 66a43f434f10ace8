// msg_printf.cpp - MsgPrintf: the system's formatted output with its markup.
//
// One routine serves both faces of the program. In screen mode the markup picks
// windows, colours and positions on the text screen and the text goes through the
// console's wrapped output; in stdout mode the markup is dropped and the plain text goes
// to standard output. Text is collected in a pending buffer and written at each escape
// that changes where or how it appears (~ # ` w) and at the end.
//
// Characters: the screen holds code page 437. Text of the format and of %s arguments that
// is UTF-8 (the program's own literals such as "╟", host file names) is shown as the
// matching code page 437 glyph; bytes that are not UTF-8 are taken as code page 437.
// %c and %$ take a code page 437 code (or a Unicode code point above 255). On standard
// output the text is written as it stands, %c/%$ glyphs above 127 as UTF-8; only when
// standard output is a terminal do control characters inside %s arguments show as '_'.
#include "console/msg_printf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/mouse.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/cp437.h"
#include "platform/platform.h"

ScreenState screen;
bool msg_to_stderr = false;

namespace {

struct ColourPair {
  char letter;
  int foreground, background;
};
constexpr ColourPair kPairs[] = {
    {'I', 0, 3}, {'b', 7, 0}, {'e', 15, 4}, {'g', 10, 1}, {'h', 14, 1},
    {'i', 0, 3}, {'n', 11, 1}, {'r', 0, 7}, {'w', 12, 1},
};

bool MonoColours() { return screen.color_on == 0 || frame.stdout_mode; }

// Sets the current colours to a pair, after the black-and-white mapping.
void SetPair(int foreground, int background) {
  if (MonoColours()) {
    if (background == 15) {
      foreground = 0;
      background = 7;
    } else {
      background = 0;
      foreground = (foreground == 12 || foreground == 14 || foreground == 15) ? 15 : 7;
    }
  }
  SetTextAttr(((foreground & 0x0F) | (background << 4)) & 0xFF);
}

// Appends text for the screen: UTF-8 sequences become their code page 437 glyph.
void AppendScreenText(std::string* pending, const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    uint8_t b = bytes[i];
    if (b < 0x80) {
      if (b == '\n') *pending += "\n\r";
      else *pending += static_cast<char>(b);
      i++;
      continue;
    }
    uint32_t cp;
    int n = DecodeUtf8(bytes + i, length - i, &cp);
    if (n <= 0) {
      *pending += static_cast<char>(b);
      i++;
      continue;
    }
    int code = UnicodeToCp437(cp);
    *pending += static_cast<char>(code > 0 ? code : '?');
    i += static_cast<size_t>(n);
  }
}

// Appends one glyph given as a code page 437 code or a code point above 255.
void AppendGlyph(std::string* pending, int ch, int count, bool to_stdout) {
  if (count <= 0) return;
  char buf[4];
  int n = 1;
  if (ch > 255) {
    int code = UnicodeToCp437(static_cast<uint32_t>(ch));
    ch = code > 0 ? code : '?';
  }
  ch &= 0xFF;
  if (to_stdout && ch >= 0x80) {
    n = Cp437ToUtf8(static_cast<uint8_t>(ch), buf);
  } else {
    buf[0] = static_cast<char>(ch);
    if (!to_stdout && ch == '\n') {
      buf[1] = '\r';
      n = 2;
    }
  }
  for (int i = 0; i < count; i++) pending->append(buf, static_cast<size_t>(n));
}

// Text of a %s argument for standard output on a terminal: control characters, which
// could move the cursor or start one of the terminal's command sequences (a hostile name
// in an archive), show as '_', as the listings show them. Line feeds and tabs stay:
// texts such as the usage lines carry them.
std::string ForTerminal(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  std::string out;
  for (size_t i = 0; i < length;) {
    uint8_t b = bytes[i];
    if (b < 0x20 || b == 0x7F) {
      out += (b == '\n' || b == '\t') ? static_cast<char>(b) : '_';
      i++;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      i++;
      continue;
    }
    uint32_t cp;
    int n = DecodeUtf8(bytes + i, length - i, &cp);
    if (n <= 0) {  // not UTF-8: the bytes a terminal may take for 8-bit controls become '_'
      out += b <= 0x9F ? '_' : static_cast<char>(b);
      i++;
      continue;
    }
    if (cp <= 0x9F) out += '_';
    else out.append(text + i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
  }
  return out;
}

// Whether standard output (or standard error, for msg_to_stderr) is a terminal.
bool ToTerminal() {
  static const bool stderr_is_console = DosIsConsole(2);
  return msg_to_stderr ? stderr_is_console : !frame.stdout_redirected;
}

// Set once standard output has failed: what is left to say goes to standard error, or,
// after a closed pipe, nowhere.
bool stdout_failed = false;
bool plain_output_silent = false;

// Ends the run after a failed write to standard output (errno tells how it failed): a
// closed pipe (the reader went away, as `zok l arc | head` does) ends it at once and
// quietly, any other failure (a full disk) with "Write error"; both with exit code 5.
[[noreturn]] void StdoutFailed() {
  const bool pipe_closed = errno == EPIPE;
  stdout_failed = true;
  msg_to_stderr = true;
  if (pipe_closed) plain_output_silent = true;
  ErrExit(pipe_closed ? ERR_NONE : ERR_WRITE, EXIT_ALWAYS_FATAL | EXIT_WRITE);
}

void WritePlain(const std::string& text) {
  if (plain_output_silent) return;
  FILE* out = msg_to_stderr ? stderr : stdout;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && out == stdout) StdoutFailed();
}

struct Output {
  bool to_stdout;
  bool to_terminal;  // stdout mode, written to a terminal
  std::string pending;

  void Flush() {
    if (pending.empty()) return;
    if (to_stdout) WritePlain(pending);
    else ConsoleWrite(pending.data(), pending.size());
    pending.clear();
  }
  void Text(const char* text, size_t length) {
    if (to_stdout) pending.append(text, length);
    else AppendScreenText(&pending, text, length);
  }
};

// Formats one conversion ("%-12s", "%8.8lX": the percent sign to its letter) into out.
void Convert(const std::string& conversion, va_list* args, Output* out) {
  char conv = conversion.back();
  bool is_long = conversion.size() >= 2 && conversion[conversion.size() - 2] == 'l';
  char buf[512];
  buf[0] = 0;
  if (conv == 's') {
    const char* s = va_arg(*args, const char*);
    std::snprintf(buf, sizeof buf, conversion.c_str(), s ? s : "");
    if (out->to_terminal) {
      std::string shown = ForTerminal(buf, std::strlen(buf));
      out->Text(shown.data(), shown.size());
    } else {
      out->Text(buf, std::strlen(buf));
    }
    return;
  }
  if (conv == 'c') {
    int ch = va_arg(*args, int);
    if (!out->to_stdout && (ch & 0xFF) == 7) {
      // The bullet: stored straight into the cell under the cursor, never sent as a bell.
      out->Flush();
      SetCellPos(WhereX(), WhereY());
      PutCell(static_cast<uint16_t>(7 | (GetTextAttr() << 8)));
      GotoXY(WhereX() + 1, WhereY());
      return;
    }
    if (conversion == "%c") {
      AppendGlyph(&out->pending, ch, 1, out->to_stdout);
      return;
    }
    std::snprintf(buf, sizeof buf, conversion.c_str(), ch & 0xFF);
    out->pending += buf;
    return;
  }
  if (is_long) {
    long v = va_arg(*args, long);
    if (conv == 'd') std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<long>(static_cast<int32_t>(v)));
    else std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(v)));
  } else {
    int v = va_arg(*args, int);
    if (conv == 'd') std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int>(static_cast<int16_t>(v)));
    else std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned>(static_cast<uint16_t>(v)));
  }
  out->pending += buf;
}

// What may stand between the percent sign and the letter of a conversion.
constexpr char kConversionMiddle[] = "-+ #0123456789.lh";

// Column where a centred run of pending text starts.
int CentreColumn(const std::string& pending) {
  int visible = 0;
  for (unsigned char c : pending)
    if (c >= 32) visible++;
  return 41 - visible / 2;
}

}  // namespace

void MsgPrintfV(const char* format, va_list args_in) {
  const bool was_stdout_mode = frame.stdout_mode;
  const bool to_stdout = frame.stdout_mode;
  const bool mouse_was_shown = mouse_shown != 0;
  if (mouse_was_shown) MouseHide();
  SetNormalColour();
  va_list args;
  va_copy(args, args_in);
  Output out{to_stdout, to_stdout && ToTerminal(), {}};
  bool centre = false;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      const char* run = p;
      while (p[1] && p[1] != '%') p++;
      out.Text(run, static_cast<size_t>(p - run + 1));
      continue;
    }
    char c = *++p;
    if (c == 0) break;
    if (c == '~' || c == '#' || c == '`' || c == 'w') out.Flush();
    switch (c) {
      case '%': out.pending += '%'; break;
      case '^': centre = true; break;
      case '#': {
        char letter = p[1];
        if (!letter) break;
        p++;
        for (const ColourPair& pair : kPairs)
          if (pair.letter == letter) {
            int background = pair.background;
            if (letter == 'I' && MonoColours()) background = 15;
            SetPair(pair.foreground, background);
          }
        break;
      }
      case '~': {
        int foreground = va_arg(args, int);
        int background = va_arg(args, int);
        SetPair(foreground, background);
        break;
      }
      case '`': {
        int x = va_arg(args, int);
        int y = va_arg(args, int);
        if (to_stdout) break;
        if (y > 180) y = y - 200 + screen.rows / 2;
        if (y <= 0) y = screen.rows + y;
        GotoXY(x, y);
        break;
      }
      case 'w': {
        char letter = p[1];
        if (!letter) break;
        p++;
        if (letter == 'f') SelectWindow(FileWindow);
        else if (letter == 's') SelectWindow(StatusWindow);
        break;
      }
      case '$': {
        int ch = va_arg(args, int);
        int count = va_arg(args, int);
        AppendGlyph(&out.pending, ch, count, to_stdout);
        break;
      }
      default: {
        // Flags, width, precision and the size letters may stand between the percent
        // sign and the letter; anything else (a '*', an 'n', a text that is not a format
        // at all) ends the escape unconverted and takes no argument, so that no text can
        // make the formatting read or write what was not passed.
        std::string conversion = "%";
        while (*p && std::strchr(kConversionMiddle, *p) && conversion.size() < 19) conversion += *p++;
        if (!*p || !std::strchr("duxXsc", *p)) {  // not a supported conversion: dropped
          if (!*p) p--;
          break;
        }
        conversion += *p;
        Convert(conversion, &args, &out);
      }
    }
  }
  va_end(args);
  if (!to_stdout && centre && !out.pending.empty()) GotoXY(CentreColumn(out.pending), WhereY());
  out.Flush();
  if (to_stdout) {
    if (msg_to_stderr) std::fflush(stderr);
    else if (!frame.stdout_redirected) FlushPlainOutput();
  } else {
    ScreenMaybeFlush();
  }
  if (mouse_was_shown) MouseShow();
  frame.stdout_mode = was_stdout_mode;
}

void FlushPlainOutput() {
  if (stdout_failed) return;
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) StdoutFailed();
  std::fflush(stderr);
}

void MsgPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  MsgPrintfV(format, args);
  va_end(args);
}

void SelectWindow(int kind) {
  if (frame.stdout_mode || kind < 0 || kind > 5) return;
  const int r = screen.rows;
  switch (kind) {
    case FullScreen: SetWindow(1, 1, 80, r); break;
    case StatusWindow:
      SetWindow(3, r - 3, 39, r - 1);
      GotoXY(1, 3);
      break;
    case FileWindow: {
      bool tall = std::strchr("DRSCK", frame.command[0]) != nullptr && frame.command[0] != 0;
      int bottom = tall ? r - 5 : r - 9;
      SetWindow(3, 3, 79, bottom);
      GotoXY(1, bottom - 2);
      break;
    }
    case CurrentBox: SetWindow(2, r - 7, 39, r - 5); break;
    case TotalBox: SetWindow(43, r - 7, 79, r - 5); break;
    case StatisticsBox: SetWindow(43, r - 3, 80, r - 1); break;
  }
}

void SetNormalColour() {
  SetTextAttr(screen.color_on == 1 && !frame.stdout_mode ? 0x1B : 0x07);
}
