// sfx_host.cpp - the self-extractor module's host services on POSIX.
//
// Kept free of the archiver's platform layer and of the C++ library's containers, so that
// the module stays small. Paths of the archive are confined as the archiver confines
// them: every component is opened with O_NOFOLLOW | O_DIRECTORY from a handle on the
// current directory, leaves are handled inside their parent's handle only, and a file is
// written under a temporary name that is renamed onto its target only when it is good.
#include "platform/sfx_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t COMPONENT_MAX = 255;

// The output under way and the terminal's saved modes, for the break handler.
SfxOutput* volatile current_output = nullptr;
struct termios saved_modes;
volatile sig_atomic_t modes_saved = 0;

void WriteAll(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    count -= static_cast<size_t>(n);
  }
}

// The files this run has written (device and inode), so that a member whose name differs
// from an earlier member's only in case gets a file of its own, as the archiver does.
struct FileId {
  dev_t dev;
  ino_t ino;
};
FileId* written_files = nullptr;
size_t written_count = 0, written_room = 0;

void NoteWritten(const struct stat& st) {
  if (written_count == written_room) {
    size_t room = written_room ? written_room * 2 : 64;
    void* grown = std::realloc(written_files, room * sizeof(FileId));
    if (grown == nullptr) return;
    written_files = static_cast<FileId*>(grown);
    written_room = room;
  }
  written_files[written_count++] = FileId{st.st_dev, st.st_ino};
}

bool WrittenHere(const struct stat& st) {
  for (size_t i = 0; i < written_count; i++)
    if (written_files[i].dev == st.st_dev && written_files[i].ino == st.st_ino) return true;
  return false;
}

// Finds `name` in the directory (an exact match first, else the first entry equal to it
// without regard to case; with own_files_apart not a file this run wrote under another
// spelling) and copies the entry's spelling to `actual`. lstat-style information of the
// entry goes to st. false when there is none.
bool FindEntry(int dir_fd, const char* name, char* actual, struct stat* st, bool own_files_apart = false) {
  if (fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0) {
    std::snprintf(actual, COMPONENT_MAX + 1, "%s", name);
    return true;
  }
  int scan_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return false;
  DIR* dir = fdopendir(scan_fd);
  if (dir == nullptr) {
    close(scan_fd);
    return false;
  }
  bool found = false;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (strcasecmp(e->d_name, name) != 0) continue;
    if (fstatat(dir_fd, e->d_name, st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (own_files_apart && S_ISREG(st->st_mode) && WrittenHere(*st)) continue;
    std::snprintf(actual, COMPONENT_MAX + 1, "%s", e->d_name);
    found = true;
    break;
  }
  closedir(dir);
  return found;
}

// Splits the next component off *path (separators '\' and '/'); false at the end or for
// a component that is empty, "." or "..", or too long.
bool NextComponent(const char** path, char* component, bool* last) {
  const char* p = *path;
  size_t n = 0;
  while (p[n] && p[n] != '\\' && p[n] != '/') n++;
  if (n == 0 || n > COMPONENT_MAX) return false;
  std::memcpy(component, p, n);
  component[n] = 0;
  if (std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0) return false;
  *last = p[n] == 0;
  *path = p[n] ? p + n + 1 : p + n;
  return true;
}

// Opens the parent directory of a confined relative path, component by component with
// O_NOFOLLOW, and leaves the leaf's name in `leaf`. -1 when a component is missing, a
// symbolic link, not a directory, or not a clean name.
int OpenConfinedParent(const char* rel, char* leaf) {
  int dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  const char* p = rel;
  char component[COMPONENT_MAX + 1];
  bool last = false;
  while (NextComponent(&p, component, &last)) {
    if (last) {
      std::memcpy(leaf, component, std::strlen(component) + 1);
      return dir_fd;
    }
    char actual[COMPONENT_MAX + 1];
    struct stat st;
    if (!FindEntry(dir_fd, component, actual, &st) || !S_ISDIR(st.st_mode)) break;
    int next = openat(dir_fd, actual, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir_fd);
    dir_fd = next;
    if (dir_fd < 0) return -1;
  }
  close(dir_fd);
  return -1;
}

time_t TimeFromDos(uint32_t dos_time) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  uint32_t date = dos_time >> 16;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_year = static_cast<int>(date >> 9) + 80;
  tm.tm_sec = static_cast<int>(dos_time & 31) * 2;
  tm.tm_min = static_cast<int>((dos_time >> 5) & 63);
  tm.tm_hour = static_cast<int>((dos_time >> 11) & 31);
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void RestoreTerminal() {
  if (modes_saved) tcsetattr(0, TCSANOW, &saved_modes);
  modes_saved = 0;
}

// The break signals are held while an output file comes into being or goes, so that the
// handler always finds current_output and the file on disk in step: a file created but not
// yet noted, or noted but half filled in, would otherwise be left behind.
struct BreaksHeld {
  sigset_t previous;
  BreaksHeld() {
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGTERM);
    sigaddset(&breaks, SIGHUP);
    sigprocmask(SIG_BLOCK, &breaks, &previous);
  }
  ~BreaksHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }  // a held break runs now
};

void OnBreak(int) {
  SfxOutput* out = current_output;
  if (out != nullptr && out->fd >= 0) unlinkat(out->dir_fd, out->temp_name, 0);
  if (modes_saved) tcsetattr(0, TCSANOW, &saved_modes);
  _exit(1);
}

}  // namespace

int SfxOpenOwnProgram(char* path, size_t size) {
  ssize_t n = readlink("/proc/self/exe", path, size - 1);
  if (n <= 0) return -1;
  path[n] = 0;
  return open(path, O_RDONLY | O_CLOEXEC);
}

int SfxOpenRead(const char* path) {
  int dir_fd = open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* p = path;
  while (*p == '/') p++;
  char component[COMPONENT_MAX + 1];
  bool last = false;
  while (dir_fd >= 0 && NextComponent(&p, component, &last)) {
    char actual[COMPONENT_MAX + 1];
    struct stat st;
    if (!FindEntry(dir_fd, component, actual, &st)) break;
    // The user's own directories and volumes may be reached through links.
    int fd = openat(dir_fd, actual, (last ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_CLOEXEC | O_NONBLOCK);
    close(dir_fd);
    dir_fd = -1;
    if (fd < 0) return -1;
    if (!last) {
      dir_fd = fd;
      continue;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (dir_fd >= 0) close(dir_fd);
  return -1;
}

long SfxRead(int handle, void* buffer, size_t count) {
  for (;;) {
    ssize_t n = read(handle, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

int64_t SfxSeek(int handle, int64_t position) { return lseek(handle, position, SEEK_SET); }

void SfxClose(int handle) {
  if (handle >= 0) close(handle);
}

void SfxPrint(const char* text) { WriteAll(1, text, std::strlen(text)); }

void SfxPrintText(const uint8_t* text, size_t count) {
  if (!isatty(1)) {
    WriteAll(1, text, count);
    return;
  }
  char piece[256];
  size_t n = 0;
  for (size_t i = 0; i < count; i++) {
    uint8_t c = text[i];
    bool harmless = c >= 0x20 ? c != 0x7F : (c == '\r' || c == '\n' || c == '\t');
    piece[n++] = harmless ? static_cast<char>(c) : '?';
    if (n == sizeof piece) {
      WriteAll(1, piece, n);
      n = 0;
    }
  }
  WriteAll(1, piece, n);
}

int SfxReadKey() {
  unsigned char c = 0;
  if (!isatty(0)) return SfxRead(0, &c, 1) == 1 ? c : -1;
  struct termios raw;
  if (tcgetattr(0, &saved_modes) != 0) return SfxRead(0, &c, 1) == 1 ? c : -1;
  raw = saved_modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modes_saved = 1;
  tcsetattr(0, TCSANOW, &raw);
  long n = SfxRead(0, &c, 1);
  RestoreTerminal();
  if (n != 1) return -1;
  if (c == 4) return -1;  // Ctrl-D at the terminal: the input has ended
  return c == '\n' ? '\r' : c;
}

int SfxMakeDir(const char* rel) {
  char leaf[COMPONENT_MAX + 1];
  int dir_fd = OpenConfinedParent(rel, leaf);
  if (dir_fd < 0) return -1;
  char actual[COMPONENT_MAX + 1];
  struct stat st;
  int result = FindEntry(dir_fd, leaf, actual, &st) ? 1 : (mkdirat(dir_fd, leaf, 0777) == 0 ? 0 : -1);
  close(dir_fd);
  return result;
}

int SfxCreateOutput(const char* rel, bool replace, SfxOutput* out) {
  *out = SfxOutput{};
  char leaf[COMPONENT_MAX + 1];
  int dir_fd = OpenConfinedParent(rel, leaf);
  if (dir_fd < 0) return SFX_CANNOT_CREATE;
  struct stat st;
  char actual[COMPONENT_MAX + 1];
  if (FindEntry(dir_fd, leaf, actual, &st, true)) {
    // A symbolic link in the way is replaced by the file, never written through.
    bool replaceable = S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR));
    if (!replace) {
      close(dir_fd);
      return SFX_EXISTS;
    }
    if (!replaceable) {
      close(dir_fd);
      return SFX_CANNOT_CREATE;
    }
    std::memcpy(leaf, actual, std::strlen(actual) + 1);
  }
  static unsigned serial = 0;
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  BreaksHeld held;  // from the exclusive create until current_output names the file
  for (int attempt = 0; attempt < 100; attempt++) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                      (++serial * 2654435761u);
    char name[16] = "$ZOK$_";
    for (int i = 0; i < 6; i++) {
      name[6 + i] = letters[v % 36];
      v /= 36;
    }
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    out->fd = fd;
    out->dir_fd = dir_fd;
    std::memcpy(out->temp_name, name, sizeof name);
    std::memcpy(out->leaf, leaf, std::strlen(leaf) + 1);
    current_output = out;
    return SFX_CREATED;
  }
  close(dir_fd);
  return SFX_CANNOT_CREATE;
}

long SfxWriteOutput(SfxOutput* out, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  size_t left = count;
  while (left > 0) {
    ssize_t n = write(out->fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<long>(count);
}

int SfxCommitOutput(SfxOutput* out, uint32_t dos_time, int attr) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = TimeFromDos(dos_time);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  futimens(out->fd, times);
  mode_t mask = umask(0);
  umask(mask);
  fchmod(out->fd, ((attr & 0x01) ? 0444 : 0666) & ~mask);
  struct stat st;
  if (fstat(out->fd, &st) == 0) NoteWritten(st);
  BreaksHeld held;  // the file is either still the temporary one or in place, never between
  bool ok = close(out->fd) == 0 && renameat(out->dir_fd, out->temp_name, out->dir_fd, out->leaf) == 0;
  if (!ok) unlinkat(out->dir_fd, out->temp_name, 0);
  out->fd = -1;
  current_output = nullptr;
  close(out->dir_fd);
  out->dir_fd = -1;
  return ok ? 0 : -1;
}

void SfxDiscardOutput(SfxOutput* out) {
  if (out->fd < 0) return;
  BreaksHeld held;
  close(out->fd);
  unlinkat(out->dir_fd, out->temp_name, 0);
  out->fd = -1;
  current_output = nullptr;
  close(out->dir_fd);
  out->dir_fd = -1;
}

void SfxInstallBreak() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnBreak;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
