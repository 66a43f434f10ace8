// input_queue.cpp - decoding the input bytes into queued keys and the mouse state.
//
// A lone Esc is told from the start of an escape sequence by waiting up to 50 ms for the
// rest of it: terminals send a sequence in one write, a person cannot type that fast.
#include "console/input_queue.h"

#include <deque>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "platform/platform.h"
#include "platform/terminal.h"

MouseState mouse_state;
void (*headless_wait_hook)() = nullptr;

namespace {

constexpr int kEscTimeoutMs = 50;

struct InputQueue {
  std::vector<uint8_t> bytes;  // read but not decoded yet
  std::deque<int> keys;
  bool ended = false;          // no more bytes will come
  bool headless = false;       // only pushed bytes count
  // Bytes pushed by a test, one chunk per push: a chunk arrives only when the program
  // waits for input, never on a mere poll, so a script can say what comes "later".
  std::deque<std::vector<uint8_t>> pushed;
  bool after_cr = false;       // the last byte decoded was a carriage return
};

InputQueue queue;

void HandleEvent(const InputEvent& event) {
  if (event.kind == INPUT_KEY) {
    queue.keys.push_back(event.key);
  } else if (event.kind == INPUT_MOUSE) {
    MouseState& m = mouse_state;
    m.events++;
    m.col = event.mouse_col;
    m.row = event.mouse_row;
    if (event.mouse_button >= 64 || event.mouse_motion) return;  // wheel, motion
    int index = event.mouse_button == 0 ? 0 : event.mouse_button == 2 ? 1 : -1;
    if (index < 0) return;
    if (event.mouse_press) {
      m.buttons |= 1 << index;
      m.presses[index]++;
      m.press_col[index] = event.mouse_col;
      m.press_row[index] = event.mouse_row;
    } else {
      m.buttons &= ~(1 << index);
    }
  }
}

// Decodes what is in the byte buffer; an incomplete sequence stays unless final.
// A line feed right after a carriage return ends the same line: answers from a file
// written with CR LF line ends (or pasted so) give one Enter per line, not two.
void Decode(bool final) {
  size_t pos = 0;
  while (pos < queue.bytes.size()) {
    if (queue.after_cr && queue.bytes[pos] == '\n') {
      queue.after_cr = false;
      pos++;
      continue;
    }
    InputEvent event;
    size_t used = DecodeInput(queue.bytes.data() + pos, queue.bytes.size() - pos, !final, &event);
    if (used == 0) break;
    queue.after_cr = used == 1 && queue.bytes[pos] == '\r';
    HandleEvent(event);
    pos += used;
  }
  queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + static_cast<long>(pos));
}

// Reads once; returns false when nothing came.
bool ReadSome(int timeout_ms) {
  if (queue.ended) return false;
  if (queue.headless) {
    if (timeout_ms == 0) return false;
    if (headless_wait_hook != nullptr) headless_wait_hook();
    if (queue.pushed.empty()) {
      queue.ended = true;
      return false;
    }
    queue.bytes.insert(queue.bytes.end(), queue.pushed.front().begin(), queue.pushed.front().end());
    queue.pushed.pop_front();
    return true;
  }
  TerminalRawInput();
  uint8_t buffer[256];
  long n = TerminalReadInput(buffer, sizeof buffer, timeout_ms);
  if (n < 0) {
    queue.ended = true;
    return false;
  }
  if (n == 0) {
    DosPollBreak();  // a break ends the wait early; its handler may end the command
    return false;
  }
  queue.bytes.insert(queue.bytes.end(), buffer, buffer + n);
  return true;
}

}  // namespace

bool PumpInput(int timeout_ms) {
  size_t keys_before = queue.keys.size();
  unsigned events_before = mouse_state.events;
  if (queue.keys.empty() && queue.bytes.empty()) {
    ReadSome(timeout_ms);
  } else {
    ReadSome(0);
  }
  Decode(false);
  // The beginning of a sequence: wait briefly for its rest, then take it as it is.
  while (!queue.bytes.empty()) {
    if (!ReadSome(queue.headless ? 0 : kEscTimeoutMs)) {
      Decode(true);
      break;
    }
    Decode(false);
  }
  if (queue.ended && !queue.bytes.empty()) Decode(true);
  if (queue.ended && mouse_state.buttons) {
    mouse_state.buttons = 0;
    mouse_state.events++;
  }
  return queue.keys.size() > keys_before || mouse_state.events != events_before;
}

int TakeKey() {
  if (queue.keys.empty()) return 0;
  int key = queue.keys.front();
  queue.keys.pop_front();
  return key;
}

bool KeyQueued() { return !queue.keys.empty(); }
bool InputEnded() { return queue.ended && queue.keys.empty() && queue.bytes.empty(); }
void DropKeys() { queue.keys.clear(); }
bool InputFromTerminal() { return queue.headless || DosIsConsole(0); }

void ResetInput() {
  queue = InputQueue();
  queue.headless = true;
  mouse_state = MouseState();
}

void PushInputBytes(const char* bytes, size_t length) {
  queue.headless = true;
  queue.ended = false;
  queue.pushed.emplace_back(bytes, bytes + length);
}
