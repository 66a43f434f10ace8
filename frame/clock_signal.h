// clock_signal.h - the millisecond clock, the speaker signals and the wait for a key.
#pragma once

#include <cstdint>

// A 32-bit count of milliseconds; only differences between two calls mean anything.
uint32_t MsClock();

// The clock's memory: the time of day seen on the previous call and the day counter.
struct ClockMemory {
  int32_t last_ms_of_day = -1;
  uint32_t day = 0;
};
// MsClock's composition from a time of day: ((day * 24 + hour) * 60 + minute) * 60000 +
// second * 1000 + hundredths * 10, where day counts the times the time of day went back
// (midnight passed) since the first call.
uint32_t MsClockAt(ClockMemory& clock, int hour, int minute, int second, int hundredths);

enum SignalKind : int { SIGNAL_DONE = 0, SIGNAL_ALERT = 1 };
// Sounds the completion or alert signal when the Sound setting is on.
void PlaySignal(int kind);
// The duration factor PlaySignal uses (4, or 1 for the same kind again within a second),
// given the kind, the previous kind and the milliseconds since that signal ended.
int SignalFactor(int kind, int last_kind, uint32_t since_ms);

// Waits for a key or a mouse press, at most timeout_ms (0: no limit). Returns 1 when the
// time ran out (at once for a positive time with standard output redirected) and 2 when
// a key or a press ended the wait (or the input has ended). Alt-J runs the OS shell.
int WaitKeyOrTimeout(int32_t timeout_ms);
