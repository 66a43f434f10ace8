// edit_line.cpp - EditLine, the one-line text editor, and InputBox around it.
//
// The field starts at the cursor. Until the user types a printable key the initial text
// is "untouched": typing replaces it, an editing key takes it over. In stdout mode the
// field is echoed on the user's terminal (never on standard output) by backspacing and
// rewriting; a password is only ever shown as asterisks.
#include "console/edit_line.h"

#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "frame/wipe.h"
#include "platform/terminal.h"

namespace {

// Where the field is drawn: the screen, or the terminal's echo in stdout mode.
struct FieldView {
  bool echo;          // stdout mode
  int x0, y0;         // field start, window-relative (screen mode)
  int echo_pos = 0;   // echo mode: the terminal cursor's offset from the field start
  std::string echoed; // echo mode: what the terminal shows of the field

  // Writes text at offset in the colour pair and leaves the cursor after it.
  void Put(int offset, const std::string& text, int foreground, int background) {
    if (echo) {
      std::string out = MoveTo(offset);
      out += text;
      if (echoed.size() < static_cast<size_t>(offset) + text.size()) echoed.resize(offset + text.size(), ' ');
      echoed.replace(static_cast<size_t>(offset), text.size(), text);
      echo_pos = offset + static_cast<int>(text.size());
      TerminalEcho(out.data(), out.size());
      return;
    }
    GotoXY(x0 + offset, y0);
    MsgPrintf("%`%~%s", x0 + offset, y0, foreground, background, text.c_str());
  }
  void Cursor(int offset) {
    if (echo) {
      std::string out = MoveTo(offset);
      echo_pos = offset;
      if (!out.empty()) TerminalEcho(out.data(), out.size());
      return;
    }
    GotoXY(x0 + offset, y0);
  }
  std::string MoveTo(int offset) const {
    if (offset <= echo_pos) return std::string(static_cast<size_t>(echo_pos - offset), '\b');
    std::string shown = echoed.substr(static_cast<size_t>(echo_pos), static_cast<size_t>(offset - echo_pos));
    shown.resize(static_cast<size_t>(offset - echo_pos), ' ');
    return shown;
  }
};

// What the field shows for the text. A control character (only an initial text such as
// a host file name can hold one) shows as '_', so that it cannot move the cursor.
std::string Shown(const char* text) {
  std::string shown = password_echo ? std::string(std::strlen(text), '*') : std::string(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return shown;
}

// Waits for a key or a mouse press: a left press is Esc (and leaves its position for the
// caller), a right press is Enter.
int WaitKeyOrPress() {
  for (;;) {
    if (KeyPressed() || KeyInputEnded()) return GetKey();
    int button = 0, column = 0, row = 0;
    if (MousePresses(&button, &column, &row) > 0) {
      outside_click_col = column;
      outside_click_row = row;
      return KEY_ESC;
    }
    button = 1;
    if (MousePresses(&button, &column, &row) > 0) return KEY_ENTER;
    WaitForInput(-1);
  }
}

bool IsExitKey(const int16_t* exit_keys, int key) {
  if (!exit_keys) return false;
  for (const int16_t* k = exit_keys; *k; k++)
    if (*k == key) return true;
  return false;
}

}  // namespace

int EditLine(char* buffer, const char* initial, int max_length, int foreground, int background,
             const int16_t* exit_keys) {
  outside_click_col = outside_click_row = -1;
  int button = 0;
  MousePresses(&button, nullptr, nullptr);  // presses made before the editor opened do not count
  button = 1;
  MousePresses(&button, nullptr, nullptr);
  size_t initial_length = strnlen(initial, static_cast<size_t>(max_length));
  std::memmove(buffer, initial, initial_length);
  std::memset(buffer + initial_length, 0, static_cast<size_t>(max_length) - initial_length + 1);
  int p = static_cast<int>(initial_length);
  const bool echo = frame.stdout_mode;
  FieldView view{echo, WhereX(), WhereY(), 0, {}};
  const bool colour = screen.color_on == 1;
  if (!colour) {
    foreground = 7;
    background = 0;
  }
  if (!echo && colour && foreground == 0) view.Put(0, std::string(static_cast<size_t>(max_length), ' '), 0, 11);
  if (!echo) {
    view.Put(0, Shown(buffer), 0, 3);  // the initial text in the input pair
  } else {
    view.Put(0, Shown(buffer), 0, 0);
  }
  view.Cursor(p);
  bool insert = true, untouched = true;
  if (!echo) SetCursorShape(CURSOR_UNDERLINE);
  auto rewrite_from = [&](int from, int wipe) {
    std::string text = Shown(buffer + from);
    text.append(static_cast<size_t>(wipe), ' ');
    view.Put(from, text, foreground, background);
    view.Cursor(p);
  };
  auto finish = [&](int result) {
    if (!echo) SetCursorShape(CURSOR_HIDDEN);
    else view.Cursor(static_cast<int>(std::strlen(buffer)));
    if (result == 1) SetNormalColour();
    return result;
  };
  for (;;) {
    int key = WaitKeyOrPress();
    int length = static_cast<int>(std::strlen(buffer));
    if (untouched && (key < 32 || key > 500)) {
      untouched = false;
      rewrite_from(0, 0);
    }
    if (key == KEY_ESC || key == KEY_CTRL_C) return finish(0);
    if (key == KEY_INS) {
      insert = !insert;
      if (!echo) SetCursorShape(insert ? CURSOR_UNDERLINE : CURSOR_BLOCK);
      continue;
    }
    if (IsExitKey(exit_keys, key)) return finish(2);
    if (key == KEY_ENTER) return finish(1);
    switch (key) {
      case KEY_LEFT: if (p > 0) p--; view.Cursor(p); continue;
      case KEY_RIGHT: if (p < length) p++; view.Cursor(p); continue;
      case KEY_HOME: p = 0; view.Cursor(p); continue;
      case KEY_END: p = length; view.Cursor(p); continue;
      case KEY_BACKSPACE:
        if (p > 0) {
          std::memmove(buffer + p - 1, buffer + p, static_cast<size_t>(length - p + 1));
          p--;
          rewrite_from(0, 1);
        }
        continue;
      case KEY_DEL:
        if (p < length) {
          std::memmove(buffer + p, buffer + p + 1, static_cast<size_t>(length - p));
          rewrite_from(0, 1);
        }
        continue;
      default: break;
    }
    if (key < 32 || key > 499) continue;
    if (!untouched && p >= max_length) continue;
    if (untouched) {
      untouched = false;
      view.Put(0, std::string(static_cast<size_t>(length), ' '), foreground, background);
      std::memset(buffer, 0, static_cast<size_t>(max_length) + 1);
      p = 0;
      length = 0;
      view.Cursor(0);
    }
    if (insert && length < max_length) {
      std::memmove(buffer + p + 1, buffer + p, static_cast<size_t>(length - p + 1));
      buffer[p] = static_cast<char>(key);
      rewrite_from(p, 0);
    } else {
      buffer[p] = static_cast<char>(key);
      view.Put(p, password_echo ? std::string("*") : std::string(1, static_cast<char>(key)), foreground, background);
    }
    p++;
    view.Cursor(p);
  }
}

int InputBox(char* destination, const char* initial, const char* title) {
  SaveWholeScreen();
  if (!(frame.stdout_mode && !*title)) OpenCentredBox(64, 2, 7, title);
  MsgPrintf("%`", 11, 200);
  char text[81];
  int result = EditLine(text, initial, 60, 0, 3, nullptr);
  if (result != 0) std::memcpy(destination, text, std::strlen(text) + 1);
  WipeBytes(text, sizeof text);  // the text may be a password
  RestoreWholeScreen();
  return result;
}
