// viewer_draw.cpp - the viewer's page (text wrapped or unwrapped, hex), its key bar, the
// end-of-line detection and the bounded reads that feed them.
//
// A page is read with one read into the page buffer and stored cell by cell: the bytes of
// the file become glyphs, so no byte can reach the terminal as a control sequence.
#include <algorithm>
#include <cstdio>

#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "platform/platform.h"
#include "shell/viewer.h"

// Turns the viewer's state and the bytes at view_pos into one screen page, in text or hex.
// DrawViewerPage reads through ViewRead, builds each row as an array of cells and stores it whole,
// then records page_end and page_complete, which the viewer's loop uses to decide on moving down
// or waiting for data. The same line walk serves drawing and ViewLineBytes, so both agree on where
// a line ends.
ViewerState viewer_state;

namespace {

constexpr uint16_t kNormalAttr = 0x1B;  // light cyan on blue
constexpr uint8_t kHexSeparator = 0xB3;  // │

uint16_t MatchAttr() { return screen.color_on ? 0x30 : 0x70; }

// The range is half open: a match at 100 of length 5 covers 100 to 104.
bool InMatch(int64_t pos) {
  const ViewerState& v = viewer_state;
  return v.match_pos != VIEW_NO_MATCH && pos >= v.match_pos && pos < v.match_pos + v.match_len;
}

// A cell has the character in its low byte and the colour attribute in its high byte.
uint16_t CellOf(uint8_t ch, int64_t pos) {
  return static_cast<uint16_t>(ch | ((InMatch(pos) ? MatchAttr() : kNormalAttr) << 8));
}

void PutText(uint16_t* cells, int at, const char* text) {
  for (; *text && at < SCREEN_COLS; text++, at++)
    cells[at] = static_cast<uint16_t>(static_cast<uint8_t>(*text) | (kNormalAttr << 8));
}

// One hex row: offset, 16 bytes in hex with a separator after the eighth, the characters.
void HexRow(uint16_t* cells, int64_t offset, const uint8_t* data, size_t count) {
  const ViewerState& v = viewer_state;
  // An offset below the size but without bytes yet still gets its offset column and separator.
  if (offset >= v.size) return;  // beyond the file: the row stays blank
  char text[24];
  std::snprintf(text, sizeof text, "%08llX:  ", static_cast<unsigned long long>(offset));
  PutText(cells, 0, text);
  // Byte 7 takes columns 32 and 33, the separator 35, byte 8 starts at 37, and the characters fill
  // 63 to 78 of the 80 cells.
  const int hex_at = 11, chars_at = 11 + 16 * 3 + 2 + 2;
  for (int j = 0; j < 16; j++) {
    int column = hex_at + j * 3 + (j >= 8 ? 2 : 0);
    // Drawn before the count test, so a short last row keeps its separator.
    if (j == 8) cells[column - 2] = static_cast<uint16_t>(kHexSeparator | (kNormalAttr << 8));
    if (static_cast<size_t>(j) >= count) continue;
    std::snprintf(text, sizeof text, "%02X", data[j]);
    cells[column] = CellOf(static_cast<uint8_t>(text[0]), offset + j);
    cells[column + 1] = CellOf(static_cast<uint8_t>(text[1]), offset + j);
    cells[chars_at + j] = CellOf(data[j], offset + j);
  }
}

void StoreRow(int row, const uint16_t* cells) {
  SetCellPos(1, row);
  for (int i = 0; i < SCREEN_COLS; i++) PutCell(cells[i]);
}

// Uses the page's end, not its start: with page_end 1000 of 4000 it gives 25. The first page shows
// 0 even when it holds the whole file.
int PagePercent() {
  const ViewerState& v = viewer_state;
  if (v.view_pos == 0 || v.size <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(100, v.page_end * 100 / v.size));
}

}  // namespace

size_t ViewRead(int handle, int64_t pos, uint8_t* buffer, size_t count) {
  const ViewerState& v = viewer_state;
  if (pos < 0 || pos >= v.available) return 0;
  // With 1000 bytes available, a request for 500 at 900 is cut to 100. The test above keeps the
  // difference positive.
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), v.available - pos));
  if (DosSeek(handle, pos, 0) != pos) return 0;
  size_t got = 0;
  // A read may return less than asked, so it goes on until the count is reached; an error midway
  // keeps the bytes already read.
  while (got < count) {
    long n = DosRead(handle, buffer + got, count - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

size_t ViewLineBytes(const uint8_t* data, size_t length, int width, int eol) {
  return WalkViewLine(data, length, width, eol, [](int, size_t) {});
}

// Looks only for the presence of each byte: a CR and an LF anywhere in the range count as CRLF,
// even when they are not adjacent.
int DetectViewEol(const uint8_t* data, size_t length, int current) {
  bool cr = std::find(data, data + length, '\r') != data + length;
  bool lf = std::find(data, data + length, '\n') != data + length;
  if (cr) return lf ? VIEW_EOL_CRLF : VIEW_EOL_CR;
  return lf ? VIEW_EOL_LF : current;
}

void DrawViewerKeyBar() {
  const ViewerState& v = viewer_state;
  // The labels name what the key switches to, not the present mode: index 0 is CRLF, and F6 then
  // selects CR.
  static const char* const kEolLabels[3] = {"CR    ", "LF    ", "CR/LF "};
  const int r = screen.rows;
  SetScrolling(false);
  MsgPrintf("%#I%`%s  %s          %s          %s  %s                   %s", 2, r, "Help  ",
            v.view_wrap ? "Wrap  " : "Unwrap", v.view_hex ? "Text  " : "Hex   ", kEolLabels[v.view_eol % 3],
            "Search", "Return");
  for (int i = 1; i <= 10; i++) {
    MsgPrintf("%`%#b%d", 8 * (i - 1) + 1, r, i);
    // Blanks the cell before the next number; after 10 there is none.
    if (i < 10) MsgPrintf("%`%#b ", 8 * (i - 1) + 8, r);
  }
  SetScrolling(true);
}

int DrawViewerPage(int handle) {
  ViewerState& v = viewer_state;
  MouseHide();
  const int rows = screen.rows - 2;
  const int width = v.view_wrap ? VIEW_LINE_WIDTH : VIEW_WRAP_WIDTH;
  // Two spare line widths leave room for the end-of-line bytes: on 25 rows, 23 wrapped lines take
  // at most 23 x 82 = 1886 bytes, and 2000 are read.
  const size_t want = v.view_hex ? static_cast<size_t>(rows) * 16
                                 : std::min(VIEW_PAGE_BYTES, static_cast<size_t>(rows + 2) * width);
  const size_t got = ViewRead(handle, v.view_pos, v.page, want);
  // Must come before the rows are walked, since the walk splits lines by view_eol.
  if (v.first_draw) {
    v.first_draw = false;
    v.view_eol = DetectViewEol(v.page, std::min<size_t>(got, 500), v.view_eol);
    DrawViewerKeyBar();
  }
  const uint16_t blank = static_cast<uint16_t>(' ' | (kNormalAttr << 8));
  size_t at = 0;
  for (int row = 0; row < rows; row++) {
    uint16_t cells[SCREEN_COLS];
    std::fill(cells, cells + SCREEN_COLS, blank);
    if (v.view_hex) {
      size_t from = static_cast<size_t>(row) * 16;
      size_t count = from < got ? std::min<size_t>(16, got - from) : 0;
      HexRow(cells, v.view_pos + static_cast<int64_t>(from), v.page + from, count);
      // Stops at the bytes read, so page_end never passes the data on a partly filled page.
      at = std::min(got, from + 16);
    } else if (at < got) {
      const size_t line = at;
      at += WalkViewLine(v.page + line, got - line, width, v.view_eol, [&](int column, size_t i) {
        // The walk reports columns of the whole line; with view_col 40, columns 40 to 119 land in
        // cells 0 to 79 and the others are skipped, though their bytes still count towards the
        // line.
        int shown = column - v.view_col;
        if (shown >= 0 && shown < SCREEN_COLS) cells[shown] = CellOf(v.page[line + i], v.view_pos + line + i);
      });
    }
    StoreRow(row + 2, cells);
  }
  v.page_end = v.view_pos + static_cast<int64_t>(at);
  v.page_complete = v.page_end < v.available;  // a page that reaches the end is the last
  // Needs the page_end set just above.
  MsgPrintf("%#I%`%3u%%", 75, 1, PagePercent());
  MouseShow();
  return v.page_complete ? 0 : -1;
}
