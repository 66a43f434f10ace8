// input_wake.cpp - the self-pipe that ends a wait for input early.
//
// A signal handler can only set a flag, and a flag set just before poll() is entered would
// wait for the whole timeout. So the handlers of a break (SIGINT, SIGTERM, SIGHUP) and of
// a change of the terminal's size (SIGWINCH) also write one byte into this pipe, which
// TerminalReadInput polls beside standard input: the wait ends at once however the signal
// and the poll are ordered, and an idle shell needs no periodic wake-ups to notice either.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/posix_internal.h"

namespace {

int wake_pipe[2] = {-1, -1};

extern "C" void OnResizeSignal(int) {
  int saved = errno;  // a handler must leave errno as it found it
  DosWakeFromSignal();
  errno = saved;
}

}  // namespace

void DosWakePipeOpen() {
  if (wake_pipe[0] >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Above the standard-device range, like every handle of the layer.
  for (int& fd : fds) {
    if (fd > 4) continue;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
    if (moved >= 0) {
      fcntl(moved, F_SETFL, O_NONBLOCK);
      close(fd);
      fd = moved;
    }
  }
  wake_pipe[1] = fds[1];
  wake_pipe[0] = fds[0];
}

int DosWakePipeFd() { return wake_pipe[0]; }

void DosWakeFromSignal() {
  if (wake_pipe[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);  // a full pipe already wakes the reader
  (void)ignored;
}

void DosWakeDrain() {
  char buffer[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void DosInstallResizeSignal() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  DosWakePipeOpen();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnResizeSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // only the wait for input is to end early, no file service
  sigaction(SIGWINCH, &sa, nullptr);
}
