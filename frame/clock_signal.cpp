// clock_signal.cpp - MsClock, PlaySignal and WaitKeyOrTimeout.
//
// MsClock composes its count from the time of day as the system always has, but the
// time of day comes from the monotonic clock (set to the local time at the first call),
// so neither a change of the system clock nor daylight saving time can make an elapsed
// time jump. A day is counted whenever the time of day goes back, which also covers a
// command that starts before 23:00 and ends after midnight.
#include "frame/clock_signal.h"

#include "console/keyboard.h"
#include "console/mouse.h"
#include "frame/state.h"
#include "memory/os_shell.h"
#include "platform/platform.h"

static constexpr int64_t MS_PER_DAY = 86400000;

uint32_t MsClockAt(ClockMemory& clock, int hour, int minute, int second, int hundredths) {
  int32_t ms_of_day = ((hour * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
  if (clock.last_ms_of_day >= 0 && ms_of_day < clock.last_ms_of_day) clock.day++;
  clock.last_ms_of_day = ms_of_day;
  return static_cast<uint32_t>(((static_cast<uint64_t>(clock.day) * 24 + hour) * 60 + minute) * 60000 +
                               static_cast<uint64_t>(second) * 1000 + static_cast<uint64_t>(hundredths) * 10);
}

uint32_t MsClock() {
  static ClockMemory clock;
  static int64_t offset = -1;  // local time of day minus the monotonic clock, at the first call
  int64_t now = static_cast<int64_t>(DosMonotonicMs());
  if (offset < 0) {
    DosDateTime t = DosGetDateTime();
    int64_t tod = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
    offset = ((tod - now) % MS_PER_DAY + MS_PER_DAY) % MS_PER_DAY;
  }
  int64_t tod = (now + offset) % MS_PER_DAY;
  int hundredths = static_cast<int>(tod % 1000) / 10;
  int second = static_cast<int>(tod / 1000 % 60);
  int minute = static_cast<int>(tod / 60000 % 60);
  int hour = static_cast<int>(tod / 3600000);
  return MsClockAt(clock, hour, minute, second, hundredths);
}

static int last_signal = -1;
static uint32_t last_signal_end = 0;

int SignalFactor(int kind, int last_kind, uint32_t since_ms) {
  return kind == last_kind && since_ms < 1000 ? 1 : 4;
}

void PlaySignal(int kind) {
  if (!setup.sound) return;
  int factor = SignalFactor(kind, last_signal, MsClock() - last_signal_end);
  if (kind == SIGNAL_DONE) {
    DosSound(250, 40);
    DosSound(300, 50);
  } else if (kind == SIGNAL_ALERT) {
    DosSound(500, 14 * factor);
  }
  DosSound(0, 0);
  last_signal = kind;
  last_signal_end = MsClock();
}

int WaitKeyOrTimeout(int32_t timeout_ms) {
  uint32_t start = MsClock();
  if (timeout_ms > 0 && frame.stdout_redirected) return 1;  // nobody looks at the box
  if (timeout_ms > 0 && !KeysFromTerminal()) {
    // Input from a pipe or file holds the answers to the questions still to come: the box
    // stays for its time and takes none of them.
    for (uint32_t passed = 0; passed < static_cast<uint32_t>(timeout_ms); passed = MsClock() - start) {
      uint32_t left = static_cast<uint32_t>(timeout_ms) - passed;
      DosDelay(left < 50 ? static_cast<int>(left) : 50);
      if (DosBreakPending()) DosPollBreak();
    }
    return 1;
  }
  int button = 0, col = 0, row = 0;
  for (int b = 0; b < 2; b++) {
    button = b;
    MousePresses(&button, &col, &row);
  }
  while (!KeyPressed()) {
    if (KeyInputEnded()) return timeout_ms > 0 ? 1 : 2;  // nobody can press a key any more
    if (timeout_ms > 0 && MsClock() - start > static_cast<uint32_t>(timeout_ms)) return 1;
    for (int b = 0; b < 2; b++) {
      button = b;
      if (MousePresses(&button, &col, &row) > 0) {
        MouseWaitRelease();
        return 2;
      }
    }
    if (DosBreakPending()) DosPollBreak();
    int slice = 50;
    if (timeout_ms > 0) {
      uint32_t passed = MsClock() - start;
      uint32_t left = passed >= static_cast<uint32_t>(timeout_ms) ? 1 : static_cast<uint32_t>(timeout_ms) - passed + 1;
      if (left < static_cast<uint32_t>(slice)) slice = static_cast<int>(left);
    }
    WaitForInput(slice);
  }
  if (GetKey() == KEY_ALT_J) RunOsShell();
  return 2;
}
