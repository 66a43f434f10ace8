// system.cpp - DOS version, environment, clock.
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>

int DosVersion() { return 5 * 256 + 0; }

const char* DosGetEnv(const char* name) { return std::getenv(name); }

uint64_t DosMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}
