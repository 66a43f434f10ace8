// viewer_fuzz.cpp - fuzz target: any file shown by the viewer on a headless screen of 25
// or 60 rows, driven by a short key script, whole or while it grows. The first bytes
// choose the screen and the growth and the keys; the rest is the file. The page must stay
// within the file, and no read or write may leave a buffer (the sanitizer build replays
// the corpus).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "shell/viewer.h"

namespace {

const char* const kKeys[] = {
    "\x1b[B", "\x1b[A", "\x1b[6~", "\x1b[5~", "\x1b[H", "\x1b[F", "\x1b[C", "\x1b[D", "\x1b[1;5C", "\x1b[1;5D",
    "\x1bOQ",   // F2 wrap
    "\x1bOS",   // F4 hex
    "\x1b[17~", // F6 end of line
    "\x1b[18~", // F7, then a text follows as the next chunk
    "\x1b[18;2~",
    "\x1b[<0;40;20M", "\x1b[<0;40;20m", "\x1b[<0;40;3M", "\x1b[<0;40;3m",
};
const char* const kTexts[] = {"a\r", "\r\n\r", "zz\t\r", "\xff\x00\r"};

std::string TempFile() {
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/zok_viewer_fuzz_%d", static_cast<int>(getpid()));
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int rows = (data[0] & 1) ? 60 : 25;
  ScreenSetHeadless(rows);
  frame.stdout_mode = false;
  screen.color_on = (data[0] & 2) == 0;
  setup.mouse = 1;
  ResetKeyboard();
  const size_t keys = data[1] % 24;
  if (size < 2 + keys) return 0;
  for (size_t i = 0; i < keys; i++) {
    uint8_t k = data[2 + i];
    const char* key = kKeys[k % (sizeof kKeys / sizeof kKeys[0])];
    PushInputBytes(key, std::string(key).size());
    if (k % (sizeof kKeys / sizeof kKeys[0]) == 13) {
      const char* text = kTexts[(k >> 5) % 4];
      PushInputBytes(text, (k >> 5) % 4 == 3 ? 3 : std::string(text).size());
    }
  }
  const uint8_t* file = data + 2 + keys;
  const size_t file_size = size - 2 - keys;
  const std::string name = TempFile();
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(file, 1, file_size, f);
  std::fclose(f);
  int handle = DosOpen(name.c_str(), DOS_READ);
  if (handle < 0) return 0;
  viewer_state = ViewerState();
  const int64_t total = static_cast<int64_t>(file_size);
  ViewFile(handle, 0, total, true);
  // Growth: whole at once, or in steps of a seventh (the extraction's repeated calls).
  const int64_t step = (data[0] & 4) ? total / 7 + 1 : total;
  for (int64_t available = step;; available += step) {
    if (available > total) available = total;
    int result = ViewFile(handle, available, total, false);
    const ViewerState& v = viewer_state;
    if (v.view_pos < 0 || v.view_pos > total || v.page_end < v.view_pos) std::abort();
    if (result == -1 || available == total) break;
  }
  DosClose(handle);
  unlink(name.c_str());
  return 0;
}
