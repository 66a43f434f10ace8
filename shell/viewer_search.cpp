// viewer_search.cpp - the viewer's search: case-insensitive, in chunks with an overlap.
//
// The file is read in chunks of 10000 bytes, each next one from 100 bytes before the end of
// the last, so that a match across two chunks is found; a byte is compared only when it was
// read, and the search goes on later from where the data ran out. A search through a
// large file looks for Esc now and then, so that the user can stop it.
#include <cstring>

#include "console/keyboard.h"
#include "shell/viewer.h"

namespace {

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool EqualNoCase(const uint8_t* data, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (Upper(data[i]) != Upper(static_cast<uint8_t>(text[i]))) return false;
  return true;
}

// Keys typed while the search runs: Esc stops it, others are dropped.
bool EscTyped() {
  bool esc = false;
  while (!KeyInputEnded() && KeyPressed())
    if (GetKey() == KEY_ESC) esc = true;
  return esc;
}

}  // namespace

int ViewerSearch(int handle) {
  ViewerState& v = viewer_state;
  const size_t length = std::strlen(v.search_text);
  if (length == 0) {
    v.search_active = false;
    return 0;
  }
  const uint8_t first = Upper(static_cast<uint8_t>(v.search_text[0]));
  int64_t pos = v.search_next;
  for (int chunks = 1;; chunks++) {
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
    if (chunks % VIEW_SEARCH_KEY_CHUNKS == 0 && EscTyped()) {
      v.search_active = false;
      v.view_pos = v.search_start;
      return 2;
    }
  }
}
