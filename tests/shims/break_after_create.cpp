// break_after_create.cpp - an LD_PRELOAD library for tests: a break right after a file is made.
//
// Every exclusive create (O_CREAT | O_EXCL) of a name beginning with "$ZOK$_" (the temporary
// name an extracted file is written under) raises SIGINT the moment the call returns, the
// narrowest place a user's Ctrl-C can land: the file exists and the program has not yet had
// one instruction to note it. A program that registers its files for clean-up correctly
// leaves none behind. open, open64, openat, openat64 and the openat2 system call (made
// through syscall) are wrapped.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>

namespace {

void BreakIfTemporary(int fd, const char* path, int flags) {
  if (fd < 0 || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (strncmp(base, "$ZOK$_", 6) == 0) raise(SIGINT);
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  int fd = real(path, flags, mode);
  BreakIfTemporary(fd, path, flags);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  int fd = real(path, flags, mode);
  BreakIfTemporary(fd, path, flags);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  int fd = real(dir, path, flags, mode);
  BreakIfTemporary(fd, path, flags);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  int fd = real(dir, path, flags, mode);
  BreakIfTemporary(fd, path, flags);
  return fd;
}

// Every other system call goes on with the six argument words the ABI passes in registers.
long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& word : a) word = va_arg(ap, long);
  va_end(ap);
  static auto real = Next<long (*)(long, ...)>("syscall");
  long result = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (number == SYS_openat2 && result >= 0) {
    const auto* how = reinterpret_cast<const struct open_how*>(a[2]);
    BreakIfTemporary(static_cast<int>(result), reinterpret_cast<const char*>(a[1]), static_cast<int>(how->flags));
  }
  return result;
}

}  // extern "C"
