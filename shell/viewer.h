// viewer.h - the text and hex viewer: its state, the page, moving by lines, searching,
// and the loop that runs it over a file that may still be growing.
//
// The viewer works on an open handle and a count of bytes that are there so far. A file on
// disk is viewed whole (available equals size); a member being extracted is viewed while
// it is written: ViewFile returns 0 whenever it needs bytes beyond available, and the
// extraction calls it again after its next write. Every byte of the file reaches the
// screen as a glyph in a cell (code page 437), never as a control sequence.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VIEW_WRAP_WIDTH = 80;      // columns of a wrapped line
constexpr int VIEW_LINE_WIDTH = 240;     // columns of an unwrapped line
constexpr int VIEW_MAX_COL = 120;        // the horizontal scroll's limit
constexpr int VIEW_SEARCH_MAX = 60;      // characters of the search text
constexpr int VIEW_SEARCH_CHUNK = 10000; // bytes read per search step
constexpr int VIEW_SEARCH_OVERLAP = 100; // bytes read again after a chunk without a match
constexpr int VIEW_SEARCH_KEY_CHUNKS = 32; // chunks searched between two looks for Esc
constexpr int64_t VIEW_NO_MATCH = -100;
// The page buffer holds the largest page: 60 rows of 240-column lines. A line never takes
// more bytes than its columns plus a two-byte end of line, and a page reads rows x width.
constexpr size_t VIEW_PAGE_BYTES = 60 * VIEW_LINE_WIDTH;

enum ViewEol : int { VIEW_EOL_CRLF = 0, VIEW_EOL_CR = 1, VIEW_EOL_LF = 2 };

struct ViewerState {
  int64_t view_pos = 0;        // file position of the first byte on the page
  int view_col = 0;            // horizontal scroll in text mode, 0..VIEW_MAX_COL
  int view_hex = 0;            // 0 text, 1 hex
  int view_wrap = 0;           // 0 wrapped at 80 columns, 1 unwrapped lines of 240
  int view_eol = VIEW_EOL_CRLF;
  char search_text[VIEW_SEARCH_MAX + 1] = {};
  bool search_active = false;
  int64_t search_start = 0;    // view_pos when the search began: back there when not found
  int64_t search_next = 0;     // where the active search reads its next chunk
  int64_t match_pos = VIEW_NO_MATCH;  // the highlighted match (VIEW_NO_MATCH: none)
  int match_len = 0;
  int64_t found_pos = -1;      // the last match, kept across moves: a continued search goes on after it
  bool end_requested = false;
  bool search_failed = false;  // "Search string not found" is shown on the next pass
  bool first_draw = true;      // the next page detects the end-of-line convention
  bool page_complete = false;  // the last page was full before the data ended
  int64_t page_end = 0;        // file position after the last page drawn
  int64_t available = 0;       // bytes there so far (of this call)
  int64_t size = 0;            // the file's whole size
  uint16_t title_row[80] = {};  // the title bar's cells, drawn again after a resize
  uint8_t page[VIEW_PAGE_BYTES] = {};
  uint8_t chunk[VIEW_SEARCH_CHUNK + 1] = {};
};
extern ViewerState viewer_state;

// With init set: resets the state for a new file, draws the title bar and the key bar;
// returns 0. Otherwise runs the viewer on handle until the user leaves it (result -1, the
// handle's position restored) or until it needs bytes beyond available while available is
// below size (result 0, "Wait" / "Extracting" shown; call again with more available).
// available and size are byte counts; the caller owns and closes the handle.
int ViewFile(int handle, int64_t available, int64_t size, bool init);
// Draws rows 2..R-1 from view_pos and the percentage. Returns -1 when the data ended
// before the page was full (page_complete clear), else 0.
int DrawViewerPage(int handle);
// Moves view_pos by count lines (negative: up); clears the match.
void MoveViewLines(int handle, int count);
// Searches search_text from search_next without regard to case, never comparing past
// the bytes available. 1 when found (the match set, view_pos one line above it), 2 when
// the user stopped it with Esc (the search off, view_pos back where it began), else 0.
int ViewerSearch(int handle);
void DrawViewerKeyBar();

// One display line of text from data[0]: the number of bytes it takes (its end of line
// included), at most length. put(column, index) is called for every byte shown, with the
// line's column (tabs expanded). width is 80 or 240. A line that fills its width also
// takes an end of line that follows at once, so that a line of exactly the width does
// not leave an empty row behind it.
template <typename Put>
size_t WalkViewLine(const uint8_t* data, size_t length, int width, int eol, Put put);
size_t ViewLineBytes(const uint8_t* data, size_t length, int width, int eol);
// Reads up to count bytes at pos into buffer, never past the bytes available; returns the
// number read (0 at the end or on a read error).
size_t ViewRead(int handle, int64_t pos, uint8_t* buffer, size_t count);
// The end-of-line convention of the first bytes of a file; current when they have none.
int DetectViewEol(const uint8_t* data, size_t length, int current);

// The shell's view of a file on disk (F3 without an external viewer, Alt-F3): opens it,
// saves the screen, views it with the title "View  <name>", restores the screen. A file
// that is not a regular file (a FIFO, a device, a socket) is never opened: a message
// says so. name is a host name relative to the current directory.
void ViewDiskFile(const char* name);
// Connects the viewer to the extraction's view code (the member's temporary file is
// viewed while it is written) and to the view command of other formats' archives (the
// file their program extracted). Called once at start-up.
void ConnectMemberViewer();

// ---- inline ---------------------------------------------------------------------------
inline size_t ViewEolLength(int eol) { return eol == VIEW_EOL_CRLF ? 2 : 1; }
inline bool ViewEolAt(const uint8_t* data, size_t length, size_t i, int eol) {
  switch (eol) {
    case VIEW_EOL_CRLF: return data[i] == '\r' && i + 1 < length && data[i + 1] == '\n';
    case VIEW_EOL_CR: return data[i] == '\r';
    default: return data[i] == '\n';
  }
}

template <typename Put>
size_t WalkViewLine(const uint8_t* data, size_t length, int width, int eol, Put put) {
  size_t i = 0;
  int column = 0;
  while (i < length) {
    if (ViewEolAt(data, length, i, eol)) return i + ViewEolLength(eol);
    if (column >= width) break;
    if (data[i] == '\t') {
      column = (column / 8 + 1) * 8;
    } else {
      put(column, i);
      column++;
    }
    i++;
  }
  return i;
}
