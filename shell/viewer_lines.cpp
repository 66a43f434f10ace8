// viewer_lines.cpp - moving the viewer's page by lines, down and up.
//
// Moving down walks lines forward with the same rule that draws them. Moving up finds the
// start of the logical line before the page (the end of line before it, within a look-back
// window) and walks forward from there to the last display line that starts before the
// page.
#include <algorithm>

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
