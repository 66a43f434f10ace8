// system.cpp - DOS version, country date order, environment, program path, the
// command interpreter and the speaker on POSIX.
#include <cerrno>
#include <clocale>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

int DosVersion() { return 5 * 256 + 0; }

int DateOrderOfFormat(const char* fmt) {
  for (const char* p = fmt; p && *p; p++) {
    if (*p != '%' || p[1] == 0) continue;
    char c = *++p;
    while (c != 0 && (c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#')) c = *++p;
    if (c == 'm' || c == 'b' || c == 'B' || c == 'h' || c == 'D') return 0;
    if (c == 'y' || c == 'Y' || c == 'F' || c == 'C' || c == 'G') return 2;
    if (c == 'd' || c == 'e') return 1;
    if (c == 0) break;
  }
  return 1;
}

int DosDateOrder() {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return 0;  // the C locale: month first
  int order = DateOrderOfFormat(nl_langinfo_l(D_FMT, loc));
  freelocale(loc);
  return order;
}

const char* DosGetEnv(const char* name) { return std::getenv(name); }

std::string DosProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "zok";
  buf[n] = 0;
  return buf;
}

std::string DosProgramDir() {
  const char* forced = std::getenv("ZOK_PROGRAM_DIR");
  std::string dir;
  if (forced != nullptr && *forced) {
    dir = forced;
  } else {
    dir = DosProgramPath();
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  }
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

#ifndef ZOK_DATA_FROM_BIN
#define ZOK_DATA_FROM_BIN "../share/zok"
#endif

// The data directory relative to the executable's, as the installation lays them out:
// the same build then works under any prefix and inside a staging directory.
std::string DosDataDir() {
  const char* forced = std::getenv("ZOK_PROGRAM_DIR");
  if (forced != nullptr && *forced) return std::string();
  std::string dir = DosProgramPath();
  size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return dir.substr(0, slash + 1) + ZOK_DATA_FROM_BIN + "/";
}

std::string DosConfigDir() {
  const char* forced = std::getenv("ZOK_PROGRAM_DIR");
  if (forced != nullptr && *forced) return DosProgramDir();
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {  // a relative value is to be ignored
    dir = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == 0) {
      struct passwd* pw = getpwuid(getuid());
      home = pw != nullptr ? pw->pw_dir : "/";
    }
    dir = home;
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += ".config";
  }
  if (dir.back() != '/') dir += '/';
  return dir + "zok/";
}

int DosMakeConfigDir() {
  std::string dir = DosConfigDir();
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -1;
  // The parents as the user's umask makes them; our own directory private.
  for (size_t slash = dir.find('/', 1); slash != std::string::npos && slash + 1 < dir.size();
       slash = dir.find('/', slash + 1)) {
    std::string parent = dir.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0 && mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  return 0;
}

std::string DosShippedFile(const char* name) {
  std::string beside = DosProgramDir() + name;
  struct stat st;
  if (stat(beside.c_str(), &st) == 0) return beside;
  std::string data = DosDataDir();
  if (!data.empty() && stat((data + name).c_str(), &st) == 0) return data + name;
  return beside;
}

// Runs a program in a child process with the terminal left to it and waits for it. The
// child tries each argument vector in turn (a fallback interpreter; `second` may be null),
// found through PATH with search_path. stdin_text, when given, is fed to the child's
// standard input through a pipe (the texts are list files of names: small). A pipe tells
// whether the exec succeeded, so that a program which ends with status 127 is not taken
// for one that never started. Returns the exit status, 128 + the signal that ended it, or
// -1 when no vector could be started.
static int RunChild(const char* const* first, const char* const* second, bool search_path = false,
                    const char* stdin_text = nullptr) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  int input[2] = {-1, -1};
  if (stdin_text != nullptr && pipe2(input, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    if (input[0] >= 0) {
      close(input[0]);
      close(input[1]);
    }
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (input[0] >= 0) {
      dup2(input[0], 0);  // dup2 clears close-on-exec on the copy
      close(input[1]);
    }
    for (const char* const* argv : {first, second}) {
      if (argv == nullptr) continue;
      if (search_path)
        execvp(argv[0], const_cast<char* const*>(argv));
      else
        execv(argv[0], const_cast<char* const*>(argv));
    }
    int e = errno;
    ssize_t n = write(report[1], &e, sizeof e);
    (void)n;
    _exit(127);
  }
  close(report[1]);
  // Ctrl-C while the child runs belongs to it, not to this program.
  DosHoldBreaks(true);
  if (input[0] >= 0) {
    close(input[0]);
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);  // a child that stops reading
    const char* p = stdin_text;
    size_t left = std::strlen(stdin_text);
    while (left > 0) {
      ssize_t n = write(input[1], p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(input[1]);
    signal(SIGPIPE, old_pipe);
  }
  int exec_errno = 0;
  ssize_t got;
  while ((got = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  DosHoldBreaks(false);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int DosRunShell(const char* command_line) {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == 0) shell = "/bin/sh";
  bool with_command = command_line != nullptr && *command_line;
  if (with_command) {
    const char* first[] = {shell, "-c", command_line, nullptr};
    const char* second[] = {"/bin/sh", "-c", command_line, nullptr};  // the standard interpreter
    return RunChild(first, second);
  }
  const char* first[] = {shell, nullptr};
  const char* second[] = {"/bin/sh", nullptr};
  return RunChild(first, second);
}

int DosRunWithArgument(const char* command, const char* argument) {
  // The command is the user's own text; the argument reaches it as "$1", one word that
  // the interpreter never parses.
  std::string script = std::string(command) + " \"$1\"";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), "zok", argument, nullptr};
  return RunChild(argv, nullptr);
}

void DosDelay(int ms) {
  if (ms > 0) poll(nullptr, 0, ms);  // a signal ends it early (EINTR)
}

// As DosRunShell, with execvp on the vector and stdin_text on the child's input.
int DosRunProgram(const char* const* argv, const char* stdin_text) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  return RunChild(argv, nullptr, true, stdin_text);
}

std::string DosFindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

// The terminal has one sound: the bell, rung once for the tones of one signal.
void DosSound(int frequency_hz, int) {
  static uint64_t last_bell_ms = 0;
  if (frequency_hz <= 0) return;
  uint64_t now = DosMonotonicMs();
  if (last_bell_ms != 0 && now - last_bell_ms < 200) return;
  last_bell_ms = now;
  if (isatty(2)) {
    ssize_t n = write(2, "\a", 1);
    (void)n;
  }
}
