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

// The listing of the directory searched last, so that a name not found in its exact
// spelling (every new file of an extraction is one) costs a look-up instead of a scan of
// the whole directory: without it, extracting n members into one directory reads it n
// times. Entries are chained per bucket of their case-folded hash, in directory order. The
// listing stands for the directory while the directory's change time is the one seen when
// it was read; this run's own changes (NoteOwnChange) update it instead of reading again.
struct DirListing {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  char* names = nullptr;  // the names, each ended by a zero byte
  size_t used = 0, name_room = 0;
  uint32_t* offset = nullptr;  // of entry i in names
  int32_t* next = nullptr;     // the next entry of its bucket, -1 at the end
  size_t count = 0, entry_room = 0;
  int32_t* head = nullptr;  // the first entry of each bucket, -1 for none
  size_t buckets = 0;       // a power of two
};
DirListing listing;

uint32_t FoldedHash(const char* name) {
  uint32_t h = 2166136261u;
  for (; *name; name++) {
    unsigned char c = static_cast<unsigned char>(*name);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 16777619u;
  }
  return h;
}

template <typename T>
bool Grow(T*& array, size_t& room, size_t need) {
  if (need <= room) return true;
  size_t grown = room ? room * 2 : 256;
  while (grown < need) grown *= 2;
  void* p = std::realloc(array, grown * sizeof(T));
  if (p == nullptr) return false;
  array = static_cast<T*>(p);
  room = grown;
  return true;
}

// Chains every entry anew into twice as many buckets as entries (at least 64).
bool Rehash() {
  size_t buckets = 64;
  while (buckets < listing.count * 2) buckets *= 2;
  void* p = std::realloc(listing.head, buckets * sizeof(int32_t));
  if (p == nullptr) return false;
  listing.head = static_cast<int32_t*>(p);
  listing.buckets = buckets;
  for (size_t b = 0; b < buckets; b++) listing.head[b] = -1;
  for (size_t i = listing.count; i-- > 0;) {  // backwards, so that each chain runs forwards
    size_t b = FoldedHash(listing.names + listing.offset[i]) & (buckets - 1);
    listing.next[i] = listing.head[b];
    listing.head[b] = static_cast<int32_t>(i);
  }
  return true;
}

// Appends a name (false when memory ran out; the listing is then dropped).
bool AddName(const char* name) {
  size_t length = std::strlen(name) + 1;
  size_t entries = listing.entry_room;
  if (!Grow(listing.names, listing.name_room, listing.used + length) ||
      !Grow(listing.offset, entries, listing.count + 1) ||
      !Grow(listing.next, listing.entry_room, listing.count + 1)) {
    listing.valid = false;
    return false;
  }
  std::memcpy(listing.names + listing.used, name, length);
  size_t i = listing.count++;
  listing.offset[i] = static_cast<uint32_t>(listing.used);
  listing.used += length;
  listing.next[i] = -1;
  if (listing.count * 2 > listing.buckets) {
    if (!Rehash()) listing.valid = false;
    return listing.valid;
  }
  int32_t* link = &listing.head[FoldedHash(name) & (listing.buckets - 1)];
  while (*link >= 0) link = &listing.next[*link];
  *link = static_cast<int32_t>(i);
  return true;
}

bool Describes(const struct stat& dir_st) {
  return listing.valid && listing.dev == dir_st.st_dev && listing.ino == dir_st.st_ino &&
         listing.mtime.tv_sec == dir_st.st_mtim.tv_sec && listing.mtime.tv_nsec == dir_st.st_mtim.tv_nsec;
}

// Whether the listing is that of dir_fd as it is now (asked before a change of our own).
bool ListingCurrent(int dir_fd) {
  struct stat dir_st;
  return fstat(dir_fd, &dir_st) == 0 && Describes(dir_st);
}

// Makes the listing that of dir_fd as it is now; false when it cannot be read.
bool ListingFor(int dir_fd) {
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) != 0) return false;
  if (Describes(dir_st)) return true;
  listing.valid = false;
  listing.used = listing.count = 0;
  int scan_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return false;
  DIR* dir = fdopendir(scan_fd);
  if (dir == nullptr) {
    close(scan_fd);
    return false;
  }
  listing.valid = Rehash();
  while (listing.valid) {
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) AddName(e->d_name);
  }
  closedir(dir);
  listing.dev = dir_st.st_dev;
  listing.ino = dir_st.st_ino;
  listing.mtime = dir_st.st_mtim;
  return listing.valid;
}

// After this run changed the directory itself (a file or directory made, renamed into
// place or removed): when the listing was current just before (was_current, from
// ListingCurrent), it takes the new name, if any, and the new change time; otherwise
// someone else changed the directory too, and the next look-up reads it again.
void NoteOwnChange(int dir_fd, const char* added, bool was_current) {
  struct stat dir_st;
  if (!was_current || fstat(dir_fd, &dir_st) != 0) return;
  if (added != nullptr) {
    bool known = false;
    for (int32_t i = listing.head[FoldedHash(added) & (listing.buckets - 1)]; i >= 0 && !known; i = listing.next[i])
      known = std::strcmp(listing.names + listing.offset[i], added) == 0;
    if (!known && !AddName(added)) return;
  }
  listing.mtime = dir_st.st_mtim;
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
  if (!ListingFor(dir_fd)) return false;
  for (int32_t i = listing.head[FoldedHash(name) & (listing.buckets - 1)]; i >= 0; i = listing.next[i]) {
    const char* entry = listing.names + listing.offset[i];
    if (strcasecmp(entry, name) != 0) continue;
    if (fstatat(dir_fd, entry, st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since it was listed
    if (own_files_apart && S_ISREG(st->st_mode) && WrittenHere(*st)) continue;
    std::snprintf(actual, COMPONENT_MAX + 1, "%s", entry);
    return true;
  }
  return false;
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
  bool found = FindEntry(dir_fd, leaf, actual, &st);
  bool current = !found && ListingCurrent(dir_fd);
  int result = found ? 1 : (mkdirat(dir_fd, leaf, 0777) == 0 ? 0 : -1);
  if (result == 0) NoteOwnChange(dir_fd, leaf, current);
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
    bool current = ListingCurrent(dir_fd);
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    NoteOwnChange(dir_fd, nullptr, current);  // a temporary name is never looked for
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
  bool current = ListingCurrent(out->dir_fd);
  bool ok = close(out->fd) == 0 && renameat(out->dir_fd, out->temp_name, out->dir_fd, out->leaf) == 0;
  if (!ok) unlinkat(out->dir_fd, out->temp_name, 0);
  NoteOwnChange(out->dir_fd, ok ? out->leaf : nullptr, current);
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
  bool current = ListingCurrent(out->dir_fd);
  unlinkat(out->dir_fd, out->temp_name, 0);
  NoteOwnChange(out->dir_fd, nullptr, current);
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
