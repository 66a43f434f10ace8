// thread_count.h - how many threads a command may use: ZOK_THREADS, else the number of
// cores the process may run on. 1 runs everything on the main thread, as ever.
#pragma once

constexpr int MAX_THREADS = 64;

// ZOK_THREADS when it holds a number from 1 up (values above MAX_THREADS count as
// MAX_THREADS), else DosCpuCount(). Read once per process.
int ThreadCount();
