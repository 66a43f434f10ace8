// thread_count.cpp - ThreadCount: the ZOK_THREADS setting.
#include "frame/thread_count.h"

#include <cstdlib>

#include "platform/platform.h"

// The static initializer runs on the first call only, so later changes to the environment have no
// effect.
int ThreadCount() {
  static const int count = [] {
    int cores = DosCpuCount();
    const char* text = DosGetEnv("ZOK_THREADS");
    if (text == nullptr || *text == 0) return cores < MAX_THREADS ? cores : MAX_THREADS;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // "4x" stops at the x, and "0" is below 1.
    if (*end != 0 || n < 1) return cores < MAX_THREADS ? cores : MAX_THREADS;  // not a count: the default
    return n < MAX_THREADS ? static_cast<int>(n) : MAX_THREADS;
  }();
  return count;
}
