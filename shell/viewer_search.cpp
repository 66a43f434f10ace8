// viewer_search.cpp - moving the viewer's page by lines, and the case-insensitive search.
//
// Moving down walks lines forward with the same rule that draws them. Moving up finds the
// start of the logical line before the page (the end of line before it, within a look-back
// window) and walks forward from there to the last display line that starts before the
// page. The search reads chunks with an overlap, so that a match across two chunks is
// found, and compares only bytes that were read.
#include <algorithm>
#include <cstring>

#include "shell/viewer.h"

namespace {

// How far back the start of a line is looked for: first a short window, then, for a long
// line, a wide one. A logical line longer than that (a file without ends of line) is taken
// to start at the window's first byte; the windows being multiples of both line widths,
// the rows of such a line stay where moving down put them (as long as it holds no tabs).
constexpr size_t kShortLookBack = 20 * VIEW_LINE_WIDTH;
constexpr size_t kLookBack = 273 * VIEW_LINE_WIDTH;  // 65520 bytes
static_assert(kShortLookBack % VIEW_WRAP_WIDTH == 0 && kLookBack % VIEW_WRAP_WIDTH == 0);
uint8_t look_back[kLookBack];

int LineWidth() { return viewer_state.view_wrap ? VIEW_LINE_WIDTH : VIEW_WRAP_WIDTH; }

int64_t NextLineStart(int handle, int64_t pos) {
  uint8_t line[VIEW_LINE_WIDTH + 4];
  size_t got = ViewRead(handle, pos, line, static_cast<size_t>(LineWidth()) + 2);
  return pos + static_cast<int64_t>(ViewLineBytes(line, got, LineWidth(), viewer_state.view_eol));
}

int64_t PreviousLineStart(int handle, int64_t pos) {
  if (pos <= 0) return 0;
  const int eol = viewer_state.view_eol;
  int64_t low = 0;
  size_t n = 0, start = 0;
  for (size_t window : {kShortLookBack, kLookBack}) {
    low = std::max<int64_t>(0, pos - static_cast<int64_t>(window));
    n = ViewRead(handle, low, look_back, static_cast<size_t>(pos - low));
    if (n == 0) return std::max<int64_t>(0, pos - LineWidth());
    // The logical line: after the last end of line that ends before the page's first byte.
    bool found = false;
    for (size_t i = n; i-- > 0 && !found;) {
      if (ViewEolAt(look_back, n, i, eol) && i + ViewEolLength(eol) < n) {
        start = i + ViewEolLength(eol);
        found = true;
      }
    }
    if (found || low == 0) break;
  }
  for (;;) {
    size_t next = start + ViewLineBytes(look_back + start, n - start, LineWidth(), eol);
    if (next >= n) break;
    start = next;
  }
  return low + static_cast<int64_t>(start);
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool EqualNoCase(const uint8_t* data, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (Upper(data[i]) != Upper(static_cast<uint8_t>(text[i]))) return false;
  return true;
}

}  // namespace

void MoveViewLines(int handle, int count) {
  ViewerState& v = viewer_state;
  v.match_pos = VIEW_NO_MATCH;
  v.match_len = 0;
  if (v.view_hex) {
    int64_t pos = v.view_pos + 16 * static_cast<int64_t>(count);
    pos = std::clamp<int64_t>(pos, 0, std::max<int64_t>(0, v.size));
    v.view_pos = pos - pos % 16;
    return;
  }
  for (; count > 0; count--) {
    int64_t next = NextLineStart(handle, v.view_pos);
    if (next == v.view_pos) break;  // the end of the data
    v.view_pos = next;
  }
  for (; count < 0 && v.view_pos > 0; count++) v.view_pos = PreviousLineStart(handle, v.view_pos);
}

int ViewerSearch(int handle) {
  ViewerState& v = viewer_state;
  const size_t length = std::strlen(v.search_text);
  if (length == 0) {
    v.search_active = false;
    return 0;
  }
  const uint8_t first = Upper(static_cast<uint8_t>(v.search_text[0]));
  int64_t pos = v.search_next;
  for (;;) {
    const size_t got = ViewRead(handle, pos, v.chunk, VIEW_SEARCH_CHUNK);
    for (size_t i = 0; i + length <= got; i++) {
      if (Upper(v.chunk[i]) != first || !EqualNoCase(v.chunk + i, v.search_text, length)) continue;
      const int64_t match = pos + static_cast<int64_t>(i);
      v.search_active = false;
      v.view_pos = match;
      MoveViewLines(handle, -1);
      v.match_pos = match;
      v.match_len = static_cast<int>(length);
      v.found_pos = match;
      return 1;
    }
    if (got < static_cast<size_t>(VIEW_SEARCH_CHUNK)) {
      // The data ends here for now: go on from the first text that was not wholly read.
      v.search_next = pos + static_cast<int64_t>(got >= length ? got - length + 1 : 0);
      return 0;
    }
    pos += VIEW_SEARCH_CHUNK - VIEW_SEARCH_OVERLAP;
  }
}
