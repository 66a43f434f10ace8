// key_decoder_fuzz.cpp - the terminal input decoder: always progresses, stays in bounds, and
// gives the same events whether the bytes arrive at once or one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/key_decoder.h"

namespace {

struct Event {
  int kind, key, button, press, col, row;
  bool operator==(const Event& o) const {
    return kind == o.kind && key == o.key && button == o.button && press == o.press && col == o.col && row == o.row;
  }
};

// Decodes everything in buffer that is complete; with final, the rest too.
void Drain(std::vector<uint8_t>* buffer, bool final, std::vector<Event>* events) {
  size_t pos = 0;
  while (pos < buffer->size()) {
    InputEvent e;
    size_t used = DecodeInput(buffer->data() + pos, buffer->size() - pos, !final, &e);
    if (used == 0) {
      if (final) abort();  // a final decode must always make progress
      break;
    }
    if (used > buffer->size() - pos) abort();
    if (e.kind == INPUT_KEY && (e.key <= 0 || e.key > 700)) abort();
    events->push_back({e.kind, e.key, e.mouse_button, e.mouse_press, e.mouse_col, e.mouse_row});
    pos += used;
  }
  buffer->erase(buffer->begin(), buffer->begin() + static_cast<long>(pos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> whole(data, data + size);
  std::vector<Event> at_once;
  Drain(&whole, false, &at_once);
  Drain(&whole, true, &at_once);

  std::vector<uint8_t> stream;
  std::vector<Event> one_by_one;
  for (size_t i = 0; i < size; i++) {
    stream.push_back(data[i]);
    Drain(&stream, false, &one_by_one);
  }
  Drain(&stream, true, &one_by_one);
  if (!(at_once == one_by_one)) abort();
  return 0;
}
