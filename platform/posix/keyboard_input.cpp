// keyboard_input.cpp - reading the bytes of key presses and mouse reports from standard input.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

long TerminalReadInput(uint8_t* buffer, size_t size, int timeout_ms) {
  struct pollfd pfd = {0, POLLIN, 0};
  int ready = poll(&pfd, 1, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if (pfd.revents & POLLNVAL) return -1;
  ssize_t n = read(0, buffer, size);
  if (n < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
  if (n == 0) return -1;
  return static_cast<long>(n);
}
