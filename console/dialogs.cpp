// dialogs.cpp - framed boxes, message boxes, and questions with button rows.
//
// Boxes are drawn over whatever the screen shows; the caller saves and restores the
// screen around them (MessageBox does it itself unless told the caller has). In stdout
// mode a box is a newline and its text a plain line; a question's buttons are listed as
// "   Yes/No" and answered by their first letters.
#include "console/dialogs.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "console/fit_text.h"
#include "frame/clock_signal.h"
#include "memory/os_shell.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/cp437.h"

bool box_shadow = true;
int ask_answer = 0;
bool password_echo = false;
const int box_text_colour[8] = {7, 11, 11, 0, 15, 15, 11, 0};
int outside_click_col = -1;
int outside_click_row = -1;

namespace {

// The widest text a box can hold inside its frame: DrawBox keeps boxes within columns 4
// to 77, and a centred text of 69 columns starts at column 7.
constexpr int kBoxTextMax = 69;

constexpr uint8_t kDouble[6] = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};  // ═ ║ ╔ ╗ ╚ ╝
constexpr uint8_t kSingle[6] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};  // ─ │ ┌ ┐ └ ┘

// Display width of a text, counted as MsgPrintf shows it: a UTF-8 sequence is one
// glyph, any other byte one code page 437 character. With markup set, "%%" is one
// percent sign.
int TextWidth(const char* text, bool markup = false) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t length = std::strlen(text);
  int width = 0;
  for (size_t i = 0; i < length; width++) {
    if (markup && p[i] == '%' && p[i + 1] == '%') {
      i += 2;
      continue;
    }
    uint32_t code_point;
    int n = DecodeUtf8(p + i, length - i, &code_point);
    i += n > 0 ? static_cast<size_t>(n) : 1;
  }
  return width;
}

// A mouse the shell (or an earlier question) has set up is left as it is: a second
// set-up would forget its state and hide its cursor.
void EnsureMouse() {
  if (!mouse_present) mouse_present = MouseInit();
}

}  // namespace

void DrawFrame(int left, int top, int right, int bottom, int foreground, int background, bool double_line) {
  if (frame.stdout_mode) return;
  if (top <= 0) top += screen.rows;
  if (bottom <= 0) bottom += screen.rows;
  const uint8_t* c = double_line ? kDouble : kSingle;
  SetScrolling(false);
  int inner = right - left - 1;
  MsgPrintf("%`%~%$", left + 1, top, foreground, background, c[0], inner);
  MsgPrintf("%`%~%$", left + 1, bottom, foreground, background, c[0], inner);
  for (int row = top + 1; row < bottom; row++) {
    MsgPrintf("%`%~%c", left, row, foreground, background, c[1]);
    MsgPrintf("%`%~%c", right, row, foreground, background, c[1]);
  }
  MsgPrintf("%`%~%c", left, top, foreground, background, c[2]);
  MsgPrintf("%`%~%c", right, top, foreground, background, c[3]);
  MsgPrintf("%`%~%c", left, bottom, foreground, background, c[4]);
  MsgPrintf("%`%~%c", right, bottom, foreground, background, c[5]);
  SetScrolling(true);
}

void DrawBox(int left, int top, int right, int bottom, int background, const char* title) {
  if (frame.stdout_mode) {
    MsgPrintf("\n");
    return;
  }
  bool mouse_was_shown = mouse_shown != 0;
  if (mouse_was_shown) MouseHide();
  if (left < 4) left = 4;
  if (right > 77) right = 77;
  bool shadow = box_shadow && screen.color_on == 1;
  if (screen.color_on != 1) background = 0;
  background &= 7;
  const int foreground = box_text_colour[background];
  // The margin is clipped to the screen, so that a box on the top or bottom row still
  // clears its own rectangle rather than whatever window was current.
  if (shadow) SetWindow(left - 3, top > 1 ? top - 1 : 1, right + 3, bottom < screen.rows ? bottom + 1 : bottom);
  else SetWindow(left, top, right, bottom);
  SetTextAttr(foreground | (background << 4));
  ClearWindow();
  SelectWindow(FullScreen);
  DrawFrame(left, top, right, bottom, foreground, background, true);
  if (title && *title) {
    std::string shown = ShortenPath(title, right - left - 3);  // stays on the frame
    int column = left + (right - left - TextWidth(shown.c_str())) / 2;
    if (column < 1) column = 1;
    MsgPrintf("%`%~ %s ", column, top, foreground, background, shown.c_str());
  }
  if (shadow) {
    auto shade = [](int column, int row) {
      if (column < 1 || column > SCREEN_COLS || row < 1 || row > screen.rows) return;
      SetCellPos(column, row);
      PutCell(static_cast<uint16_t>((GetCell() & 0xFF) | 0x0800));
    };
    for (int column = left; column <= right + 5; column++) shade(column, bottom + 2);
    for (int row = top; row <= bottom + 1; row++) {
      shade(right + 4, row);
      shade(right + 5, row);
    }
  }
  GotoXY(left, top + 1);
  SetNormalColour();
  if (mouse_was_shown) MouseShow();
}

void OpenCentredBox(int width, int height, int background, const char* title) {
  int r = screen.rows | 1;
  DrawBox(41 - width / 2, (r - height) / 2, 40 + width / 2, (r + height) / 2, background, title);
}

void ShowMessage(const char* title, const char* text, int background) {
  std::string fitted;
  if (!frame.stdout_mode && TextWidth(text) > kBoxTextMax) {  // a long path: its middle goes
    fitted = ShortenPath(text, kBoxTextMax);
    text = fitted.c_str();
  }
  int length = TextWidth(text);
  OpenCentredBox(length / 2 * 2 + 6, 2, background, title);
  // The box's own pair; in black and white MsgPrintf maps it (white text stays white).
  int b = background & 7;
  MsgPrintf("%`%~%s", 41 - length / 2, 200, box_text_colour[b], b, text);
}

void MessageBox(const char* title, const char* text, int colour, long time_ms) {
  bool save = colour < 1000;
  if (!save) colour -= 1000;
  if (save) SaveWholeScreen();
  ShowMessage(title, text, colour);
  WaitKeyOrTimeout(static_cast<int32_t>(time_ms));
  if (save) RestoreWholeScreen();
}

namespace {

// The percent sign of a line's last markup escape, or null. "%%" is a percent sign of
// the text (a name in a question is written so), not an escape.
const char* LastEscape(const char* line) {
  const char* last = nullptr;
  for (const char* p = line; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    last = p;
    if (!p[1]) break;
    p++;
  }
  return last;
}

// The text of a line after its last markup escape.
const char* AfterLastEscape(const char* line) {
  const char* last = LastEscape(line);
  if (!last || !last[1]) return line;
  const char* p = last + 2;
  if ((last[1] == '#' || last[1] == 'w') && *p) p++;
  return p;
}

bool IsButtonRow(const char* line) { return *AfterLastEscape(line) == '_'; }

// A question's line as it is printed. The caller has formatted it already, so the only
// escapes left are those without arguments (%% %^ %# %w); any other percent sign (a name
// written in without doubling its signs) is made a plain one, so that no text can make
// the output read arguments that were never passed.
std::string MarkupOnly(const char* line, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    out += line[i];
    if (line[i] != '%') continue;
    char next = i + 1 < length ? line[i + 1] : 0;
    if (next == '%' || next == '^' || next == '#' || next == 'w') {
      if (next == '%') out += line[++i];
    } else {
      out += '%';
    }
  }
  return out;
}

// A text line's width is that of what follows its last escape and the character after
// it; a button row takes 10 columns a button.
int LineWidth(const char* line) {
  if (IsButtonRow(line)) {
    int underscores = 0;
    for (const char* p = line; *p; p++) underscores += *p == '_';
    return 10 * underscores;
  }
  const char* last = LastEscape(line);
  if (!last) return TextWidth(line, true);
  return last[1] ? TextWidth(last + 2, true) : 0;
}

// A text line too wide for the box, shortened in the middle of its text (the part after
// its last escape, "%%" being one percent sign); a trailing line feed stays.
std::string FitBoxLine(const std::string& line) {
  const char* text = AfterLastEscape(line.c_str());
  std::string prefix(line.c_str(), static_cast<size_t>(text - line.c_str()));
  std::string plain;
  for (const char* p = text; *p; p++) {
    plain += *p;
    if (p[0] == '%' && p[1] == '%') p++;
  }
  bool newline = !plain.empty() && plain.back() == '\n';
  if (newline) plain.pop_back();
  std::string shortened = ShortenPath(plain.c_str(), kBoxTextMax - (newline ? 1 : 0));
  std::string out = prefix;
  for (char c : shortened) {
    out += c;
    if (c == '%') out += '%';
  }
  if (newline) out += '\n';
  return out;
}

}  // namespace

void AskQuestion(int colour, const char* title, ...) {
  std::vector<std::string> lines;
  va_list args;
  va_start(args, title);
  int width = TextWidth(title) + 4;
  for (int slot = 0; slot < 5; slot++) {
    const char* line = va_arg(args, const char*);
    if (!line || !*line) break;
    // On the screen a line is shortened to what its box can hold (in its middle, so that
    // a path keeps its file name); a plain line is written whole.
    std::string text = MarkupOnly(line, std::strlen(line));
    int w = LineWidth(text.c_str());
    if (w == 0) break;  // a line with nothing to show ends the list
    if (!frame.stdout_mode && !IsButtonRow(text.c_str()) && w > kBoxTextMax) {
      text = FitBoxLine(text);
      w = LineWidth(text.c_str());
    }
    lines.push_back(text);
    if (w > width) width = w;
    if (slot == 3) break;  // four lines at most; the fifth slot is the end mark
  }
  va_end(args);
  OpenCentredBox(width + 5, static_cast<int>(lines.size()) + 1, colour, title);
  for (const std::string& line : lines) {
    if (IsButtonRow(line.c_str())) {
      if (!frame.stdout_mode) MsgPrintf("\n");
      ChooseButton(AfterLastEscape(line.c_str()));
    } else {
      MsgPrintf(line.c_str());
    }
  }
}

namespace {

struct ButtonRow {
  std::vector<std::string> labels;
  int row = 0;       // screen row (FullScreen is selected)
  int selected = 0;  // 0-based
};

void DrawButtons(const ButtonRow& buttons) {
  int n = static_cast<int>(buttons.labels.size());
  GotoXY(42 - 5 * n, buttons.row);
  for (int i = 0; i < n; i++) {
    const std::string& label = buttons.labels[i];
    int spare = 8 - static_cast<int>(label.size());
    int before = spare / 2 - 1, after = spare - spare / 2 - 1;
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    int background = i == buttons.selected ? (screen.color_on == 1 ? 3 : 15) : 7;
    MsgPrintf("%`%~[%$%s%$]%#r  ", WhereX(), buttons.row, 0, background, ' ', before, label.c_str(), ' ', after);
  }
}

}  // namespace

void ChooseButton(const char* spec) {
  MouseWaitRelease();
  int left_button = 0;
  MousePresses(&left_button, nullptr, nullptr);  // a click from before the question does not answer it
  uint32_t start = MsClock();
  ask_answer = 0;
  ButtonRow buttons;
  for (const char* p = spec; *p;) {
    if (*p != '_') {
      p++;
      continue;
    }
    const char* end = std::strchr(p + 1, '_');
    size_t length = end ? static_cast<size_t>(end - p - 1) : std::strlen(p + 1);
    buttons.labels.emplace_back(p + 1, length > 9 ? 9 : length);
    p += 1 + length;
  }
  const int n = static_cast<int>(buttons.labels.size());
  if (n == 0) {
    ask_answer = -1;
    return;
  }
  for (int i = 0; i < n; i++)
    if (buttons.labels[i] == "Yes" && options.assume_yes) {
      ask_answer = i + 1;
      return;
    }
  const bool on_screen = !frame.stdout_mode;
  buttons.row = WhereY();
  if (on_screen) {
    DrawButtons(buttons);
  } else {
    std::string list;
    for (int i = 0; i < n; i++) list += (i ? "/" : "") + buttons.labels[i];
    MsgPrintf("   %s", list.c_str());
  }
  EnsureMouse();
  bool mouse_was_shown = mouse_shown != 0;
  MouseShow();
  bool anything_pressed = false, signalled = false;
  while (ask_answer == 0) {
    if (!anything_pressed && !signalled && MsClock() - start > 5000) {
      PlaySignal(SIGNAL_DONE);
      signalled = true;
    }
    if (KeyPressed() || KeyInputEnded()) {
      anything_pressed = true;
      int key = KeyUpper(GetKey());
      if (key == KEY_CTRL_C || key == KEY_ESC) {
        ask_answer = -1;
      } else if (key == KEY_TAB || key == KEY_RIGHT) {
        buttons.selected = (buttons.selected + 1) % n;
      } else if (key == KEY_SHIFT_TAB || key == KEY_LEFT) {
        buttons.selected = (buttons.selected + n - 1) % n;
      } else if (key == KEY_ENTER) {
        if (on_screen) ask_answer = buttons.selected + 1;
      } else if (key == KEY_ALT_J) {
        RunOsShell();
      } else if (key > 0 && key < 256) {
        for (int i = 0; i < n; i++)
          if (KeyUpper(static_cast<unsigned char>(buttons.labels[i][0])) == key) ask_answer = i + 1;
      }
      if (on_screen && ask_answer == 0) DrawButtons(buttons);
      continue;
    }
    int column = 0, row = 0;
    int held = on_screen ? MouseGetState(&column, &row) : 0;
    if (on_screen && held == 0) {
      // A click that came and went between two looks counts where it was pressed.
      left_button = 0;
      if (MousePresses(&left_button, &column, &row) > 0) held = 1;
    }
    if (held == 1 && row == buttons.row - 1) {
      int offset = column - (40 - 5 * n);
      if (offset >= 0 && offset / 10 < n) {
        anything_pressed = true;
        buttons.selected = offset / 10;
        DrawButtons(buttons);
        ask_answer = buttons.selected + 1;
        break;
      }
    }
    WaitForInput(100);
  }
  MouseWaitRelease();
  if (!mouse_was_shown) MouseHide();
}
