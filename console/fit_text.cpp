// fit_text.cpp - shortening long paths in the middle (see fit_text.h).
#include "console/fit_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/state.h"
#include "platform/cp437.h"

namespace {

// Byte offsets of the glyphs of text, plus its length at the end.
std::vector<size_t> GlyphStarts(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t length = std::strlen(text);
  std::vector<size_t> starts;
  for (size_t i = 0; i < length;) {
    starts.push_back(i);
    uint32_t code_point;
    int n = DecodeUtf8(p + i, length - i, &code_point);
    i += n > 0 ? static_cast<size_t>(n) : 1;
  }
  starts.push_back(length);
  return starts;
}

// The next of the rotating result buffers of ScreenFit and ShownDiskPath.
std::string& NextBuffer() {
  static std::string buffers[4];
  static int next = 0;
  std::string& out = buffers[next];
  next = (next + 1) % 4;
  return out;
}

}  // namespace

int DisplayWidth(const char* text) { return static_cast<int>(GlyphStarts(text).size()) - 1; }

std::string ShortenPath(const char* text, int max_width) {
  std::vector<size_t> at = GlyphStarts(text);
  const int n = static_cast<int>(at.size()) - 1;
  if (max_width < 4) max_width = 4;
  if (n <= max_width) return text;
  auto glyphs = [&](int from, int to) { return std::string(text + at[from], at[to] - at[from]); };
  // The last separator that has a name after it.
  int separator = -1;
  for (int i = n - 2; i >= 0; i--) {
    char c = text[at[i]];
    if (c == '/' || c == '\\') {
      separator = i;
      break;
    }
  }
  const int room = max_width - 3;
  const int name_width = separator >= 0 ? n - separator : 0;  // with its separator
  if (separator > 0 && name_width + 2 <= room) {
    int left = room - name_width;   // for the directory: its beginning and its end
    int head = (left + 1) / 2, tail = left - head;
    return glyphs(0, head) + "..." + glyphs(separator - tail, separator) + glyphs(separator, n);
  }
  // No directory, or a name too long by itself: the middle goes, more of the end stays.
  int head = room / 3, tail = room - head;
  return glyphs(0, head) + "..." + glyphs(n - tail, n);
}

const char* ScreenFit(const char* text, int max_width) {
  if (frame.stdout_mode) return text;
  std::string& out = NextBuffer();
  out = ShortenPath(text, max_width);
  return out.c_str();
}

const char* ShownDiskPath(const char* path, int max_width) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '\\') c = '/';
  if (max_width > 0 && !frame.stdout_mode) shown = ShortenPath(shown.c_str(), max_width);
  std::string& out = NextBuffer();
  out = shown;
  return out.c_str();
}
