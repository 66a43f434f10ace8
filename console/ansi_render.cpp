// ansi_render.cpp - RenderAnsi: a small ANSI screen-sequence interpreter over the cell buffer.
//
// The renderer keeps its own cursor (0-based row and column on the full screen) and
// writes cells directly, the way the video services of the original screen did: a
// character cell is written with the current attribute, then the cursor advances as a
// teletype would, wrapping at the last column and scrolling the whole screen up at the
// last row. Parameters are 8-bit; every move is clamped to the screen.
#include "console/ansi_render.h"

#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"

namespace {

constexpr int kMaxParams = 9;
constexpr uint8_t kEsc = 0x1B;
// ANSI colour numbers 0..7 in the PC's bit order (blue 1, green 2, red 4).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Renderer {
  int rows = SCREEN_MIN_ROWS;
  int cols = SCREEN_COLS;
  int row = 0, col = 0;
  int saved_row = 0, saved_col = 0;
  uint8_t attr = 7;
  bool mono = false;

  static int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

  uint8_t Shown(uint8_t a) const {
    if (!mono) return a;
    if ((a & 0x07) == 0) return 7;
    return static_cast<uint8_t>((a & 0x88) | 0x07);
  }
  void Put(int c, int r, uint8_t ch, uint8_t a) {
    SetCellPos(c + 1, r + 1);
    PutCell(static_cast<uint16_t>(ch | (a << 8)));
  }
  void ScrollUp() {
    static uint16_t moved[SCREEN_MAX_ROWS * SCREEN_COLS];
    if (rows > 1) {
      SaveScreenRect(1, 2, cols, rows, moved);
      RestoreScreenRect(1, 1, cols, rows - 1, moved);
    }
    for (int c = 0; c < cols; c++) Put(c, rows - 1, ' ', 7);
  }
  void LineFeed() {
    if (row + 1 < rows) row++;
    else ScrollUp();
  }
  // The teletype service: control characters act, anything else is stored and advances.
  void Teletype(uint8_t ch) {
    switch (ch) {
      case '\r': col = 0; return;
      case '\n': LineFeed(); return;
      case '\b': if (col > 0) col--; return;
      case 7: return;  // the bell of a comment stays silent
      default: break;
    }
    SetCellPos(col + 1, row + 1);
    uint16_t cell = GetCell();
    Put(col, row, ch, static_cast<uint8_t>(cell >> 8));
    if (++col >= cols) {
      col = 0;
      LineFeed();
    }
  }
  void Character(uint8_t ch) {
    Put(col, row, ' ', Shown(attr));
    Teletype(ch);
  }
  void ClearScreen() {
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) Put(c, r, ' ', 7);
    row = col = 0;
  }
  void SelectGraphic(int value) {
    if (value == 0) attr = 7;
    else if (value == 1) attr |= 0x08;
    else if (value == 4) attr = 1;
    else if (value == 5) attr |= 0x80;
    else if (value == 7) attr = 0x70;
    else if (value == 8) attr = static_cast<uint8_t>((attr & 0xF0) | ((attr >> 4) & 0x07));
    else if (value >= 30 && value <= 37) attr = static_cast<uint8_t>((attr & 0xF8) | kAnsiToPc[value - 30]);
    else if (value >= 40 && value <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | (kAnsiToPc[value - 40] << 4));
    else if (value == 38 || value == 39 || value >= 48) return;
    else attr = 7;
  }
  // Runs the sequence whose parameters were read; count 0 means no digit at all.
  void Command(uint8_t command, const uint8_t* p, int count, bool any_digit) {
    int p1 = p[0], p2 = p[1];
    switch (command) {
      case 'H':
      case 'f':
        if (!any_digit && count <= 1) {
          row = col = 0;
        } else {
          row = Clamp(p1 - 1, 0, rows - 1);
          col = Clamp(p2 - 1, 0, cols - 1);
        }
        break;
      case 'A': row = Clamp(row - p1, 0, rows - 1); break;
      case 'B': row = Clamp(row + p1, 0, rows - 1); break;
      case 'C': col = Clamp(col + p1, 0, cols - 1); break;
      case 'D': col = Clamp(col - p1, 0, cols - 1); break;
      case 'J': if (p1 == 2) ClearScreen(); break;
      case 'K':
        for (int c = col; c < cols; c++) Put(c, row, ' ', attr);
        break;
      case 's': saved_row = row; saved_col = col; break;
      case 'u': row = Clamp(saved_row, 0, rows - 1); col = Clamp(saved_col, 0, cols - 1); break;
      case 'm':
        if (any_digit)
          for (int i = 0; i < count; i++) SelectGraphic(p[i]);
        break;
      default: break;  // an unknown sequence is ignored
    }
  }
  // Reads a sequence whose parameters start at text[i]; returns the index after it.
  size_t Sequence(const uint8_t* text, size_t length, size_t i) {
    uint8_t p[kMaxParams] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    int index = 0;
    bool any_digit = false, field_digit = false;
    while (i < length) {
      uint8_t ch = text[i];
      if (ch >= '0' && ch <= '9') {
        if (index < kMaxParams) {
          if (!field_digit) p[index] = 0;
          p[index] = static_cast<uint8_t>(p[index] * 10 + (ch - '0'));  // kept in 8 bits
        }
        any_digit = field_digit = true;
      } else if (ch == ';') {
        index++;
        field_digit = false;
      } else {
        int count = index + 1 < kMaxParams ? index + 1 : kMaxParams;
        Command(ch, p, count, any_digit);
        return i + 1;
      }
      i++;
    }
    return i;  // the text ended inside the sequence: nothing happens
  }
};

}  // namespace

void RenderAnsi(const uint8_t* text, size_t length, int colour) {
  if (frame.stdout_mode || text == nullptr) return;
  Renderer r;
  r.rows = screen.rows > 0 ? (screen.rows < SCREEN_MAX_ROWS ? screen.rows : SCREEN_MAX_ROWS) : SCREEN_MIN_ROWS;
  r.cols = SCREEN_COLS;
  r.mono = colour == 0 || screen.mono_adapter;
  const ConsoleWindow w = GetWindow();
  r.col = Renderer::Clamp(w.left + WhereX() - 2, 0, r.cols - 1);
  r.row = Renderer::Clamp(w.top + WhereY() - 2, 0, r.rows - 1);
  SetWindow(1, 1, SCREEN_COLS, r.rows);
  for (size_t i = 0; i < length;) {
    uint8_t ch = text[i];
    if (ch == kEsc && i + 1 < length && text[i + 1] == '[') {
      i = r.Sequence(text, length, i + 2);
      continue;
    }
    if (ch == '\t') {
      do r.Character(' ');
      while (r.col % 8 != 0);
    } else if (ch < 32) {
      r.Teletype(ch);
    } else {
      r.Character(ch);
    }
    i++;
  }
  GotoXY(r.col + 1, r.row + 1);
}
