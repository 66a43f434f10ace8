// threads.cpp - what worker threads need from the host: the number of cores the process
// may run on, signals kept away from workers, and positioned reads that touch no state
// shared with the main thread, and positioned writes of the same kind.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

int DosCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void DosBlockBreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

long DosReadAt(int handle, void* buffer, size_t count, int64_t offset) {
  size_t total = 0;
  while (total < count) {
    size_t limit = count - total;
    if (FaultBeforeReadAt(handle, offset + static_cast<int64_t>(total), &limit) != 0) return -1;
    ssize_t n = pread(handle, static_cast<char*>(buffer) + total, limit, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

long DosWriteAt(int handle, const void* buffer, size_t count, int64_t offset) {
  size_t allowed = count;
  int64_t limit = FaultWorkerWriteLimit();
  if (limit >= 0) allowed = offset >= limit ? 0 : static_cast<size_t>(std::min<int64_t>(count, limit - offset));
  size_t total = 0;
  while (total < allowed) {
    ssize_t n = pwrite(handle, static_cast<const char*>(buffer) + total, allowed - total,
                       static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    total += static_cast<size_t>(n);
  }
  return total == count ? static_cast<long>(total) : -1;
}
