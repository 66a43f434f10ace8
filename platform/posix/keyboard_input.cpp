// keyboard_input.cpp - reading the bytes of key presses and mouse reports from standard input.
//
// A wait of kWakeableMs or more also ends when a break or a change of the terminal's size
// wakes the self-pipe (input_wake.cpp), so that the caller sees either at once. Shorter
// waits are for the rest of an escape sequence: they run to their end, so that a resize
// never cuts a key's sequence in two.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"
#include "platform/terminal.h"

namespace {
constexpr int kWakeableMs = 100;
}

long TerminalReadInput(uint8_t* buffer, size_t size, int timeout_ms) {
  int wake = timeout_ms < 0 || timeout_ms >= kWakeableMs ? DosWakePipeFd() : -1;
  struct pollfd pfd[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
  int ready = poll(pfd, wake >= 0 ? 2 : 1, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if (wake >= 0 && (pfd[1].revents & POLLIN)) DosWakeDrain();
  if (pfd[0].revents & POLLNVAL) return -1;
  if (pfd[0].revents == 0) return 0;  // woken: a break or a new size for the caller to see
  ssize_t n = read(0, buffer, size);
  if (n < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
  if (n == 0) return -1;
  return static_cast<long>(n);
}
