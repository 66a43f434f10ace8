// screen.cpp - the cell buffer and the console services on it.
//
// The buffer is the program's video memory: every drawing routine changes cells here
// and nothing else. ScreenFlush hands the buffer to the terminal backend, which sends
// only the cells that differ from what the terminal shows. The terminal is taken
// lazily, at the first flush in screen mode, so stdout mode never touches it.
#include "console/screen.h"

#include <cstdio>
#include <cstring>

#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

// Two ways of drawing share one array of 16-bit cells, character in the low byte and colours in
// the high byte. ConsoleWrite writes at a cursor relative to the current window and scrolls inside
// it; SetCellPos, PutCell and FillCells address the whole screen through screen.cell_pos and leave
// window and cursor alone. InitVideo or ScreenSetHeadless sets screen.rows, which the bounds
// checks rely on. Changes become visible at the next ScreenFlush, which does nothing in stdout or
// headless mode.
constexpr uint16_t kBlank = 0x0720;

// The arrays are sized for SCREEN_MAX_ROWS, so a change of rows needs no reallocation. Window
// edges are 1-based and inclusive.
struct Console {
  uint16_t cells[SCREEN_MAX_ROWS * SCREEN_COLS];
  uint16_t shown[SCREEN_MAX_ROWS * SCREEN_COLS];  // what the terminal shows
  ConsoleWindow window = {1, 1, SCREEN_COLS, SCREEN_MIN_ROWS};
  int x = 1, y = 1;             // cursor, window-relative
  int attribute = 0x07;
  bool scrolling = true;
  int cursor_shape = CURSOR_HIDDEN;
  bool headless = false;
  bool too_small = false;       // the terminal is below 80 x 25
  int terminal_rows = 0, terminal_cols = 0;
  // Once set, EnsureTerminal makes no further attempt to open the terminal.
  bool open_failed = false;
  // Set whenever the terminal's real content may differ from shown, so that the next render does
  // not rely on the comparison.
  bool full_redraw = true;
  uint64_t last_flush_ms = 0;
  // The whole-screen saves: a small stack, so that a box over a box restores the right
  // picture. Deeper saves replace the top slot.
  struct Saved {
    uint16_t cells[SCREEN_MAX_ROWS * SCREEN_COLS];
    ConsoleWindow window = {1, 1, SCREEN_COLS, SCREEN_MIN_ROWS};
    int x = 1, y = 1;
  };
  static constexpr int kSaveSlots = 8;
  Saved saved[kSaveSlots];
  int save_depth = 0;
};

// The save slots are blanked too, because RestoreWholeScreen copies slot 0 even when nothing was
// saved.
Console console = [] {
  Console c;
  for (auto& cell : c.cells) cell = kBlank;
  for (auto& cell : c.shown) cell = kBlank;
  for (auto& slot : c.saved)
    for (auto& cell : slot.cells) cell = kBlank;
  return c;
}();

int Rows() { return screen.rows; }

bool ScreenOff() { return frame.stdout_mode; }

int WindowWidth() { return console.window.right - console.window.left + 1; }
int WindowHeight() { return console.window.bottom - console.window.top + 1; }

// No bounds check: callers keep column and row, both counted from 1, inside the screen. Column 1
// of row 2 is index SCREEN_COLS.
uint16_t& CellAt(int column, int row) { return console.cells[(row - 1) * SCREEN_COLS + (column - 1)]; }

// Unless color_on is 1, every colour except 0x70 becomes 0x07 and the character stays: 0x1EB1
// turns into 0x07B1, while 0x7041 is kept.
uint16_t MapMono(uint16_t cell) {
  if (screen.color_on != 1 && (cell >> 8) != 0x70) cell = static_cast<uint16_t>((cell & 0xFF) | 0x0700);
  return cell;
}

// Scrolls the current window up by one line, the new last line blank in the current colours.
void ScrollUp() {
  const ConsoleWindow& w = console.window;
  // Runs from the top down, so each row is read before it is overwritten.
  for (int row = w.top; row < w.bottom; row++)
    for (int col = w.left; col <= w.right; col++) CellAt(col, row) = CellAt(col, row + 1);
  for (int col = w.left; col <= w.right; col++)
    CellAt(col, w.bottom) = static_cast<uint16_t>(' ' | (console.attribute << 8));
}

// The column is kept; only '\r' or a wrap returns to column 1. On the last line with scrolling off
// the cursor stays put, and further text overwrites that line.
void LineFeed() {
  if (console.y < WindowHeight()) {
    console.y++;
  } else if (console.scrolling) {
    ScrollUp();
  }
}

// Opens the terminal at the first flush; reports a terminal that is too small once and
// turns the display into plain output instead.
bool EnsureTerminal() {
  if (TerminalIsOpen()) return true;
  if (console.open_failed || console.headless) return false;
  if (console.too_small) {
    console.open_failed = true;
    std::fprintf(stderr,
                 "\nZOK needs a terminal of at least 80 columns and 25 rows for its screen; "
                 "this one has %d columns and %d rows. Plain text output is used instead.\n",
                 console.terminal_cols, console.terminal_rows);
    // From here on ScreenOff is true, so later flushes return before they reach the terminal.
    frame.stdout_mode = true;
    return false;
  }
  if (!TerminalOpen(frame.shell_mode)) {
    console.open_failed = true;
    return false;
  }
  console.full_redraw = true;
  return true;
}

}  // namespace

void InitVideo() {
  int rows = 0, cols = 0;
  if (!console.headless && TerminalQuerySize(&rows, &cols)) {
    console.terminal_rows = rows;
    console.terminal_cols = cols;
    // Tested before the clamping below: a terminal of 20 rows is marked too small although
    // screen.rows becomes SCREEN_MIN_ROWS.
    console.too_small = rows < SCREEN_MIN_ROWS || cols < SCREEN_COLS;
    if (rows > SCREEN_MAX_ROWS) rows = SCREEN_MAX_ROWS;
    if (rows < SCREEN_MIN_ROWS) rows = SCREEN_MIN_ROWS;
    screen.rows = static_cast<int16_t>(rows);
  } else if (!console.headless) {
    screen.rows = SCREEN_MIN_ROWS;
  }
  screen.cols = SCREEN_COLS;
  screen.mono_adapter = false;
  screen.video_segment = 0xB800;
  ConsoleWindow& w = console.window;
  // A window that still fits is kept; one reaching below the last row is replaced by the full
  // screen.
  if (w.bottom > Rows()) w = {1, 1, SCREEN_COLS, Rows()};
}

void SetCellPos(int column, int row) {
  // A byte offset, two bytes per cell: column 4 of row 20 gives (19 * 80 + 3) * 2 = 3046.
  screen.cell_pos = static_cast<uint16_t>(((row - 1) * screen.cols + (column - 1)) * 2);
}

void PutCell(uint16_t cell) {
  FillCells(cell, 1);
}

uint16_t GetCell() {
  unsigned index = screen.cell_pos / 2u;
  if (index >= static_cast<unsigned>(Rows() * SCREEN_COLS)) return 0;
  return console.cells[index];
}

void FillCells(uint16_t cell, int count) {
  if (count <= 0) return;
  cell = MapMono(cell);
  unsigned index = screen.cell_pos / 2u;
  unsigned limit = static_cast<unsigned>(Rows() * SCREEN_COLS);
  for (int i = 0; i < count && index < limit; i++) console.cells[index++] = cell;
  // Moves on by the whole count even if cells were cut off at the end of the screen, so successive
  // fills join up: 35 cells from offset 3046 leave it at 3116.
  screen.cell_pos = static_cast<uint16_t>(screen.cell_pos + 2 * count);
}

// The buffer needs two bytes for each cell of the rectangle, 60 for 10 by 3. Positions off the
// screen are stored as blanks, which keeps the layout the same for RestoreScreenRect.
void SaveScreenRect(int left, int top, int right, int bottom, void* buffer) {
  if (ScreenOff()) return;
  auto* out = static_cast<unsigned char*>(buffer);
  for (int row = top; row <= bottom; row++)
    for (int col = left; col <= right; col++) {
      uint16_t cell = (row >= 1 && row <= Rows() && col >= 1 && col <= SCREEN_COLS) ? CellAt(col, row) : kBlank;
      std::memcpy(out, &cell, 2);
      out += 2;
    }
}

// Takes the same rectangle as the save. Cells off the screen are skipped but their bytes are still
// consumed, so the rest stay aligned.
void RestoreScreenRect(int left, int top, int right, int bottom, const void* buffer) {
  if (ScreenOff()) return;
  auto* in = static_cast<const unsigned char*>(buffer);
  for (int row = top; row <= bottom; row++)
    for (int col = left; col <= right; col++) {
      uint16_t cell;
      std::memcpy(&cell, in, 2);
      in += 2;
      if (row >= 1 && row <= Rows() && col >= 1 && col <= SCREEN_COLS) CellAt(col, row) = cell;
    }
}

void SaveWholeScreen() {
  if (ScreenOff()) return;
  // The eighth save fills slot 7 and brings the depth to 8; a ninth overwrites slot 7 and the
  // depth stays 8.
  int slot = console.save_depth < Console::kSaveSlots ? console.save_depth++ : Console::kSaveSlots - 1;
  Console::Saved& s = console.saved[slot];
  std::memcpy(s.cells, console.cells, sizeof console.cells);
  s.window = console.window;
  s.x = console.x;
  s.y = console.y;
}

// Brings back cells, window and cursor position; the text attribute, scrolling flag and cursor
// shape stay as they are now.
void RestoreWholeScreen() {
  if (ScreenOff()) return;
  // Without a save outstanding the last picture restored comes back again.
  int slot = console.save_depth > 0 ? --console.save_depth : 0;
  const Console::Saved& s = console.saved[slot];
  std::memcpy(console.cells, s.cells, sizeof console.cells);
  console.window = s.window;
  console.x = s.x;
  console.y = s.y;
}

int ScreenSaveDepth() { return console.save_depth; }
void ScreenDropSaves() { console.save_depth = 0; }

bool ScreenTerminalSize(int* rows, int* cols) {
  if (console.headless) {
    *rows = Rows();
    *cols = SCREEN_COLS;
    return true;
  }
  return TerminalQuerySize(rows, cols);
}

// Only a change in the clamped row count returns true; a change of width alone does not. After
// true, window and cursor are back at the full screen and its top left corner.
bool ScreenResized() {
  if (console.headless) return false;
  int rows = 0, cols = 0;
  if (!TerminalQuerySize(&rows, &cols)) return false;
  if (rows > SCREEN_MAX_ROWS) rows = SCREEN_MAX_ROWS;
  if (rows < SCREEN_MIN_ROWS) rows = SCREEN_MIN_ROWS;
  if (rows == Rows()) return false;
  // Must run before screen.rows changes, as it starts at the old end: from 25 to 30 rows it blanks
  // cells 2000 to 2399. When the screen shrinks it does nothing.
  for (int i = Rows() * SCREEN_COLS; i < rows * SCREEN_COLS; i++) console.cells[i] = kBlank;
  screen.rows = static_cast<int16_t>(rows);
  console.window = {1, 1, SCREEN_COLS, rows};
  console.x = console.y = 1;
  ScreenRedrawAll();
  return true;
}

void ScreenRedrawAll() {
  if (console.headless || !TerminalIsOpen()) return;
  TerminalClearScreen();
  console.full_redraw = true;
}

// An invalid rectangle is ignored as a whole: the old window and cursor position both remain.
void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > Rows() || right < left || bottom < top) return;
  console.window = {left, top, right, bottom};
  console.x = 1;
  console.y = 1;
}

ConsoleWindow GetWindow() { return console.window; }

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
  console.x = x;
  console.y = y;
}

int WhereX() { return console.x; }
int WhereY() { return console.y; }
void SetTextAttr(int attribute) { console.attribute = attribute & 0xFF; }
int GetTextAttr() { return console.attribute; }
void SetScrolling(bool on) { console.scrolling = on; }

void ConsoleWrite(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': LineFeed(); break;
      case '\r': console.x = 1; break;
      // Moves left without erasing and stops at column 1 rather than going up a line.
      case '\b': if (console.x > 1) console.x--; break;
      case 7: break;
      default:
        CellAt(console.window.left + console.x - 1, console.window.top + console.y - 1) =
            static_cast<uint16_t>(c | (console.attribute << 8));
        // The wrap happens as soon as the last column is filled, so a character in the window's
        // bottom right cell scrolls the window unless scrolling is off.
        if (++console.x > WindowWidth()) {
          console.x = 1;
          LineFeed();
        }
    }
  }
}

void ClearWindow() {
  if (ScreenOff()) return;
  const ConsoleWindow& w = console.window;
  for (int row = w.top; row <= w.bottom; row++)
    for (int col = w.left; col <= w.right; col++)
      CellAt(col, row) = static_cast<uint16_t>(' ' | (console.attribute << 8));
  console.x = 1;
  console.y = 1;
}

void SetCursorShape(int shape) { console.cursor_shape = shape; }

void ScreenFlush() {
  if (console.headless || ScreenOff()) return;
  if (!EnsureTerminal()) return;
  // A terminal whose size changed may have moved or dropped what it showed: draw it all
  // again on a cleared terminal. The screen keeps the rows it had at the start.
  int rows = 0, cols = 0;
  if (TerminalQuerySize(&rows, &cols) && (rows != console.terminal_rows || cols != console.terminal_cols)) {
    console.terminal_rows = rows;
    console.terminal_cols = cols;
    TerminalClearScreen();
    console.full_redraw = true;
  }
  std::string out;
  // The cursor is turned from window-relative into screen coordinates here.
  TerminalRender(console.cells, console.shown, Rows(), console.full_redraw,
                 console.window.left + console.x - 1, console.window.top + console.y - 1,
                 console.cursor_shape, &out);
  console.full_redraw = false;
  if (!out.empty()) TerminalWrite(out.data(), out.size());
  console.last_flush_ms = DosMonotonicMs();
}

void ScreenMaybeFlush() {
  if (console.headless || ScreenOff()) return;
  // Limits this path to one flush per 40 ms. A change made inside that interval waits for a later
  // call or a direct ScreenFlush.
  if (DosMonotonicMs() - console.last_flush_ms >= 40) ScreenFlush();
}

// InitVideo leaves screen.rows alone once headless is set, so the row count given here survives
// it.
void ScreenSetHeadless(int rows) {
  console.headless = true;
  if (rows > SCREEN_MAX_ROWS) rows = SCREEN_MAX_ROWS;
  screen.rows = static_cast<int16_t>(rows);
  screen.cols = SCREEN_COLS;
  for (auto& cell : console.cells) cell = kBlank;
  console.window = {1, 1, SCREEN_COLS, rows};
  console.x = console.y = 1;
  console.attribute = 0x07;
  console.scrolling = true;
  console.cursor_shape = CURSOR_HIDDEN;
  console.save_depth = 0;
}

bool ScreenIsHeadless() { return console.headless; }

void ScreenSuspend() {
  if (console.headless) return;
  // Flushed first so that the latest picture is sent before closing. The next ScreenFlush opens
  // the terminal again through EnsureTerminal and redraws everything.
  ScreenFlush();
  TerminalClose();
}

// Returns 0 outside the screen, which differs from a blank cell (0x0720).
uint16_t ScreenCellAt(int column, int row) {
  if (column < 1 || column > SCREEN_COLS || row < 1 || row > Rows()) return 0;
  return CellAt(column, row);
}

