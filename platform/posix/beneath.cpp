// beneath.cpp - confined creation below a root directory handle on POSIX (openat2, O_NOFOLLOW).
//
// Every call first finds the parent directory of its leaf: with openat2 the whole
// directory part is opened in one call under RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; when
// that reports a missing component (perhaps present in another letter case) or the
// kernel lacks openat2, the walk goes one component at a time, looking each name up
// without regard to case and opening it with O_NOFOLLOW | O_DIRECTORY. The leaf is then
// handled inside that parent handle only (single names, O_NOFOLLOW, *at calls), so no
// path the archive supplies is ever resolved by the kernel from anywhere but the root.
#include "platform/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>  // std::min
#include <cerrno>
#include <climits>  // NAME_MAX
#include <cstdio>  // renameat2
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

int root_fd = -1;
bool use_openat2 = true;
bool keep_set = false;         // the file BeneathCreate must leave alone
dev_t keep_dev = 0;
ino_t keep_ino = 0;

bool MustKeep(const struct stat& st) { return keep_set && st.st_dev == keep_dev && st.st_ino == keep_ino; }

int FailWith(int code) {
  dos_error = code;
  return -1;
}

int FailErrno() {
  switch (errno) {
    case ENOENT: return FailWith(DOSERR_FILE_NOT_FOUND);
    case ENOTDIR: return FailWith(DOSERR_PATH_NOT_FOUND);
    case EEXIST: return FailWith(DOSERR_FILE_EXISTS);
    case EMFILE: case ENFILE: return FailWith(DOSERR_TOO_MANY_OPEN);
    case ENOSPC: case EDQUOT: return FailWith(DOSERR_DISK_FULL);
    case ENOMEM: return FailWith(DOSERR_NO_MEMORY);
    case EBADF: return FailWith(DOSERR_INVALID_HANDLE);
    default: return FailWith(DOSERR_ACCESS_DENIED);  // ELOOP, EXDEV, EACCES, EISDIR ...
  }
}

// Closes a descriptor on every way out of a function.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Splits a relative DOS path into its components; false for a path the layer refuses.
bool SplitRelative(const char* rel, std::vector<std::string>& parts) {
  parts.clear();
  if (rel == nullptr || *rel == 0) return false;
  std::string part;
  for (const char* p = rel;; p++) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      if (part.empty() || part == "." || part == "..") return false;
      parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return true;
}

// The names of the directories looked into, folded, so that finding a name without
// regard to case costs one listing per directory, not one per name (extracting many
// members into one directory read it once per member before). An index is taken when a
// name is first missing in its exact spelling, kept while the directory's modification
// time is the one it was taken at, and kept current by this layer's own creations and
// removals. Directories are told apart by device and inode.
struct DirectoryIndex {
  struct timespec mtime {};
  std::unordered_map<std::string, std::string> by_folded;  // folded -> first name in name order
};
struct DirKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct DirKeyHash {
  size_t operator()(const DirKey& k) const { return std::hash<uint64_t>()(k.ino * 1000003u ^ k.dev); }
};
// The indexes are bounded by the names they hold together (some 100 bytes each), not by
// their number: members that visit many directories in turn (a solid archive's order by
// extension across a tree) keep every directory's index instead of listing each directory
// again at every switch, which made such an extraction grow with the square of its files.
constexpr size_t MAX_INDEXED_NAMES = 400000;
constexpr size_t MAX_INDEXED_DIRECTORIES = 8192;
std::unordered_map<DirKey, DirectoryIndex, DirKeyHash> indexes;
size_t indexed_names = 0;  // names held by the indexes when they were taken

void DropAllIndexes() {
  indexes.clear();
  indexed_names = 0;
}
// Files this root's run wrote, by directory, each with the name it was written for (its
// own, or the name of another spelling that found it without regard to case). A later
// name that differs from one of them only in case is a file of its own (README and readme
// of one archive both come back), never the one just written.
std::unordered_map<DirKey, std::unordered_map<std::string, std::string>, DirKeyHash> written_here;
uint64_t entries_read = 0;

std::string Folded(const char* name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The index of dir_fd, taken again when the directory changed since; nullptr when it
// cannot be read.
DirectoryIndex* IndexOf(int dir_fd, const struct stat& dir_st) {
  DirKey key{dir_st.st_dev, dir_st.st_ino};
  auto it = indexes.find(key);
  if (it != indexes.end() && SameTime(it->second.mtime, dir_st.st_mtim)) return &it->second;
  if (it != indexes.end()) {
    indexed_names -= std::min(indexed_names, it->second.by_folded.size());
  } else if (indexes.size() >= MAX_INDEXED_DIRECTORIES || indexed_names >= MAX_INDEXED_NAMES) {
    DropAllIndexes();
  }
  int scan_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return nullptr;
  DIR* dir = fdopendir(scan_fd);
  if (dir == nullptr) {
    close(scan_fd);
    return nullptr;
  }
  DirectoryIndex& index = indexes[key];
  index.by_folded.clear();
  index.mtime = dir_st.st_mtim;
  while (struct dirent* e = readdir(dir)) {
    entries_read++;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    auto [slot, added] = index.by_folded.try_emplace(Folded(e->d_name), e->d_name);
    if (!added && slot->second > e->d_name) slot->second = e->d_name;
  }
  closedir(dir);
  indexed_names += index.by_folded.size();
  return &index;
}

// Records a change this layer made in dir_fd: name created (or removed, when !present).
void NoteChange(int dir_fd, const std::string& name, bool present) {
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) != 0) return;
  DirKey key{dir_st.st_dev, dir_st.st_ino};
  auto it = indexes.find(key);
  if (present)
    written_here[key][name] = name;
  else if (auto own = written_here.find(key); own != written_here.end())
    own->second.erase(name);
  if (it == indexes.end()) return;
  std::string folded = Folded(name.c_str());
  auto slot = it->second.by_folded.find(folded);
  if (!present) {
    if (slot != it->second.by_folded.end() && slot->second == name) {
      indexed_names -= std::min(indexed_names, it->second.by_folded.size());
      indexes.erase(it);  // another spelling may remain: list the directory again
      return;
    }
  } else if (slot == it->second.by_folded.end() || slot->second > name) {
    it->second.by_folded[folded] = name;
  }
  it->second.mtime = dir_st.st_mtim;
}

// Records that this run wrote the existing file `name` of dir_fd for `wanted` (the same
// name, or another spelling): one of this run's files from now on, which a name differing
// only in case never replaces.
void NoteWritten(int dir_fd, const std::string& name, const std::string& wanted) {
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) == 0) written_here[DirKey{dir_st.st_dev, dir_st.st_ino}][name] = wanted;
}

// When `leaf` is a file this run wrote for a name of another spelling (member README
// written over the user's readme, as DOS would), and now a member spelled `leaf` comes,
// the file first takes the name it was written for, so that neither member is lost.
// Nothing happens when that name exists (the rename never replaces).
void GiveBackVariant(int dir_fd, const std::string& leaf) {
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) != 0) return;
  auto dir = written_here.find(DirKey{dir_st.st_dev, dir_st.st_ino});
  if (dir == written_here.end()) return;
  auto written = dir->second.find(leaf);
  if (written == dir->second.end() || written->second == leaf) return;
  std::string wanted = written->second;
  if (renameat2(dir_fd, leaf.c_str(), dir_fd, wanted.c_str(), RENAME_NOREPLACE) != 0) return;
  NoteChange(dir_fd, leaf, false);
  NoteChange(dir_fd, wanted, true);
}

// Finds `name` in the directory `dir_fd`: the exact spelling first, else the first entry
// in name order equal without regard to case (with `own_files_apart`, not a file this run
// created under another spelling). Fills `actual` and `st` (not following a symlink).
bool FindEntry(int dir_fd, const std::string& name, std::string& actual, struct stat& st,
               bool own_files_apart = false) {
  if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    actual = name;
    return true;
  }
  if (errno != ENOENT) return false;
  for (int attempt = 0; attempt < 2; attempt++) {
    struct stat dir_st;
    if (fstat(dir_fd, &dir_st) != 0) return false;
    DirectoryIndex* index = IndexOf(dir_fd, dir_st);
    if (index == nullptr) return false;
    auto it = index->by_folded.find(Folded(name.c_str()));
    if (it == index->by_folded.end()) break;
    std::string candidate = it->second;
    if (fstatat(dir_fd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the listing, within one tick of the clock: list again once.
      indexed_names -= std::min(indexed_names, index->by_folded.size());
      indexes.erase(DirKey{dir_st.st_dev, dir_st.st_ino});
      continue;
    }
    if (own_files_apart && !S_ISDIR(st.st_mode)) {
      auto own = written_here.find(DirKey{dir_st.st_dev, dir_st.st_ino});
      if (own != written_here.end() && own->second.count(candidate) != 0) break;
    }
    actual = candidate;
    return true;
  }
  errno = ENOENT;
  return false;
}

// openat2 confined to `dir_fd`; -1 with errno ENOSYS when the kernel (or a filter) lacks it.
int OpenBeneath(int dir_fd, const char* path, int flags, mode_t mode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
  return static_cast<int>(fd);
}

// Kernels before 5.6 answer ENOSYS; container filters often EPERM. The fallback is as
// safe, only slower, so any such answer switches to it for good.
bool Openat2Missing(int err) { return err == ENOSYS || err == EPERM || err == E2BIG || err == EINVAL; }

// Opens one directory component inside dir_fd, never through a symlink.
int OpenDirComponent(int dir_fd, const std::string& name) {
  return openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the parent directory of the path's leaf below the root. Returns its descriptor
// (the caller closes it) with the leaf's name in `leaf`, or -1 with dos_error set.
int OpenParent(const char* rel, std::string& leaf) {
  if (root_fd < 0) return FailWith(DOSERR_INVALID_HANDLE);
  std::vector<std::string> parts;
  if (!SplitRelative(rel, parts)) return FailWith(DOSERR_ACCESS_DENIED);
  // A name the file system cannot hold fails here, before anything is written for it
  // (the staged output would otherwise decode the member and only then fail to name it).
  for (const std::string& p : parts)
    if (p.size() > NAME_MAX) return FailWith(DOSERR_PATH_NOT_FOUND);
  leaf = parts.back();
  parts.pop_back();
  if (parts.empty()) {
    int fd = fcntl(root_fd, F_DUPFD_CLOEXEC, 5);
    return fd < 0 ? FailErrno() : fd;
  }
  if (use_openat2) {
    std::string dir_part;
    for (const std::string& p : parts) {
      if (!dir_part.empty()) dir_part += '/';
      dir_part += p;
    }
    int fd = OpenBeneath(root_fd, dir_part.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd >= 0) return fd;
    if (Openat2Missing(errno)) {
      use_openat2 = false;
    } else if (errno != ENOENT) {
      return FailErrno();  // a symlink on the way (ELOOP), an escape (EXDEV), not a directory
    }
  }
  // One component at a time: the exact spelling may be missing while another case exists.
  Fd dir(fcntl(root_fd, F_DUPFD_CLOEXEC, 5));
  if (dir.fd < 0) return FailErrno();
  for (const std::string& p : parts) {
    std::string actual;
    struct stat st;
    if (!FindEntry(dir.fd, p, actual, st)) {
      return errno == ENOENT ? FailWith(DOSERR_PATH_NOT_FOUND) : FailErrno();
    }
    if (!S_ISDIR(st.st_mode)) return FailWith(S_ISLNK(st.st_mode) ? DOSERR_ACCESS_DENIED
                                                                   : DOSERR_PATH_NOT_FOUND);
    int next = OpenDirComponent(dir.fd, actual);
    if (next < 0) return FailErrno();
    close(dir.fd);
    dir.fd = next;
  }
  return dir.release();
}

// Moves a descriptor above the standard-device handles 0..4.
int AboveStdHandles(int fd) {
  if (fd < 0 || fd > 4) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  close(fd);
  return moved;
}

mode_t PermissionsFor(int attr) { return (attr & ATTR_READONLY) ? 0444 : 0666; }

int CreateExclusive(int parent_fd, const std::string& leaf, int attr) {
  int fd;
  if (use_openat2) {
    fd = OpenBeneath(parent_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL, PermissionsFor(attr));
    if (fd < 0 && Openat2Missing(errno)) use_openat2 = false;
  }
  if (!use_openat2) {
    fd = openat(parent_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                PermissionsFor(attr));
  }
  if (fd < 0) return FailErrno();
  NoteChange(parent_fd, leaf, true);
  return AboveStdHandles(fd);
}

}  // namespace

int BeneathOpenRoot(const char* root) {
  BeneathCloseRoot();
  std::string host = HostPath(root != nullptr ? root : "");
  if (host.empty()) host.push_back('.');  // (an assignment draws a false g++ 12 -Wrestrict warning)
  int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno();
  root_fd = AboveStdHandles(fd);
  return root_fd < 0 ? FailErrno() : 0;
}

void BeneathCloseRoot() {
  if (root_fd >= 0) close(root_fd);
  root_fd = -1;
  DropAllIndexes();
  written_here.clear();
}

uint64_t BeneathEntriesRead() { return entries_read; }

bool BeneathRootOpen() { return root_fd >= 0; }

namespace {

// New handles take part in the file services' fault injection like the platform's own.
int Tracked(int handle, const char* rel) {
  if (handle > 4) {
    std::string host = rel;
    for (char& c : host) c = c == '\\' ? '/' : c;
    FaultTrackHandle(handle, host);
  }
  return handle;
}

int CreateNewBelow(const char* rel, int attr) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  GiveBackVariant(parent.fd, leaf);
  struct stat st;
  if (FindEntry(parent.fd, leaf, actual, st, true)) return FailWith(DOSERR_FILE_EXISTS);
  return CreateExclusive(parent.fd, leaf, attr);
}

int CreateBelow(const char* rel, int attr) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  GiveBackVariant(parent.fd, leaf);
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st, true)) return CreateExclusive(parent.fd, leaf, attr);
  if (MustKeep(st)) return FailWith(DOSERR_ACCESS_DENIED);
  if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    // Replace the entry itself: writing through it would change a file elsewhere.
    if (unlinkat(parent.fd, actual.c_str(), 0) != 0) return FailErrno();
    NoteChange(parent.fd, actual, false);
    return CreateExclusive(parent.fd, actual, attr);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return FailWith(DOSERR_ACCESS_DENIED);
  // O_NONBLOCK: should the entry have become a FIFO meanwhile, the open does not hang;
  // the type is checked on the open descriptor before anything is truncated.
  Fd fd(openat(parent.fd, actual.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) return FailErrno();
  struct stat now;
  if (fstat(fd.fd, &now) != 0) return FailErrno();
  if (!S_ISREG(now.st_mode) || now.st_nlink > 1 || MustKeep(now)) return FailWith(DOSERR_ACCESS_DENIED);
  if (ftruncate(fd.fd, 0) != 0) return FailErrno();
  NoteWritten(parent.fd, actual, leaf);
  fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  if (attr & ATTR_READONLY) fchmod(fd.fd, now.st_mode & 07555);
  int handle = AboveStdHandles(fd.release());
  return handle < 0 ? FailErrno() : handle;
}

}  // namespace

int BeneathCreateNew(const char* rel, int attr) { return Tracked(CreateNewBelow(rel, attr), rel); }

int BeneathCreate(const char* rel, int attr) { return Tracked(CreateBelow(rel, attr), rel); }

int BeneathCreateExclusive(const char* rel, int attr) {
  std::string leaf;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  return Tracked(CreateExclusive(parent.fd, leaf, attr), rel);
}

namespace {

// Whether the entry found may give way to a new file (see BeneathReplaceable).
bool MayReplace(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return true;
  return S_ISREG(st.st_mode) && !MustKeep(st) && (st.st_mode & S_IWUSR) != 0;
}

// A drawn temporary name of ours has left dir_fd (renamed into its place): the index
// forgets it without listing the directory again, as no other spelling of it exists.
void ForgetOwnName(int dir_fd, const std::string& name) {
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) != 0) return;
  DirKey key{dir_st.st_dev, dir_st.st_ino};
  if (auto own = written_here.find(key); own != written_here.end()) own->second.erase(name);
  auto it = indexes.find(key);
  if (it == indexes.end()) return;
  auto slot = it->second.by_folded.find(Folded(name.c_str()));
  if (slot != it->second.by_folded.end() && slot->second == name) it->second.by_folded.erase(slot);
  it->second.mtime = dir_st.st_mtim;
}

}  // namespace

int BeneathNameFree(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  GiveBackVariant(parent.fd, leaf);
  struct stat st;
  if (FindEntry(parent.fd, leaf, actual, st, true)) return FailWith(DOSERR_FILE_EXISTS);
  return 0;
}

int BeneathReplaceable(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st, true)) return FailWith(DOSERR_FILE_NOT_FOUND);
  return MayReplace(st) ? 0 : FailWith(DOSERR_ACCESS_DENIED);
}

int BeneathPutInPlace(const char* temp_rel, const char* rel, bool existing) {
  std::string leaf, temp_leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  Fd temp_parent(OpenParent(temp_rel, temp_leaf));
  if (temp_parent.fd < 0) return -1;
  struct stat st, temp_st;
  if (fstat(parent.fd, &st) != 0 || fstat(temp_parent.fd, &temp_st) != 0) return FailErrno();
  if (st.st_dev != temp_st.st_dev || st.st_ino != temp_st.st_ino) return FailWith(DOSERR_ACCESS_DENIED);
  if (!existing) {
    // The name was free when the output began: take it only while it still is.
    if (renameat2(parent.fd, temp_leaf.c_str(), parent.fd, leaf.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return FailErrno();
      if (fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return FailWith(DOSERR_FILE_EXISTS);
      if (renameat(parent.fd, temp_leaf.c_str(), parent.fd, leaf.c_str()) != 0) return FailErrno();
    }
    ForgetOwnName(parent.fd, temp_leaf);
    NoteChange(parent.fd, leaf, true);  // one of this run's files, as if created under its name
    return 0;
  }
  bool found = FindEntry(parent.fd, leaf, actual, st, true);
  if (!found) {
    actual = leaf;  // gone meanwhile: the name is free
  } else if (!MayReplace(st)) {
    return FailWith(DOSERR_ACCESS_DENIED);
  } else if (S_ISREG(st.st_mode)) {
    // The temporary file swapped for anything but a file: fchmodat would follow a symlink.
    if (fstatat(parent.fd, temp_leaf.c_str(), &temp_st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno();
    if (!S_ISREG(temp_st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
    mode_t mode = st.st_mode & 07777;
    if ((temp_st.st_mode & 0222) == 0) mode &= static_cast<mode_t>(~0222);
    fchmodat(parent.fd, temp_leaf.c_str(), mode, 0);
  }
  if (renameat(parent.fd, temp_leaf.c_str(), parent.fd, actual.c_str()) != 0) return FailErrno();
  ForgetOwnName(parent.fd, temp_leaf);
  if (found)
    NoteWritten(parent.fd, actual, leaf);  // written for this spelling, as a truncation was
  else
    NoteChange(parent.fd, actual, true);
  return 0;
}

int BeneathMoveOwn(const char* from_rel, const char* to_rel) {
  std::string from_leaf, to_leaf;
  Fd from_parent(OpenParent(from_rel, from_leaf));
  if (from_parent.fd < 0) return -1;
  Fd to_parent(OpenParent(to_rel, to_leaf));
  if (to_parent.fd < 0) return -1;
  struct stat st;
  if (fstatat(from_parent.fd, from_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno();
  if (!S_ISREG(st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
  if (fstatat(to_parent.fd, to_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno();
  if (!S_ISREG(st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
  if (renameat(from_parent.fd, from_leaf.c_str(), to_parent.fd, to_leaf.c_str()) != 0) return FailErrno();
  ForgetOwnName(from_parent.fd, from_leaf);
  return 0;
}

int BeneathMkdir(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  struct stat st;
  if (FindEntry(parent.fd, leaf, actual, st)) return FailWith(DOSERR_FILE_EXISTS);
  if (mkdirat(parent.fd, leaf.c_str(), 0777) != 0) return FailErrno();
  NoteChange(parent.fd, leaf, true);
  return 0;
}

int BeneathGetAttr(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st)) return FailWith(DOSERR_FILE_NOT_FOUND);
  return S_ISLNK(st.st_mode) ? ATTR_ARCHIVE : DosAttrFromStat(actual.c_str(), st);
}

uint32_t BeneathPathTime(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return 0;
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st)) return 0;
  return DosTimeFromUnix(st.st_mtim.tv_sec);
}

int BeneathDelete(const char* rel) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st)) return FailWith(DOSERR_FILE_NOT_FOUND);
  if (S_ISDIR(st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
  if (unlinkat(parent.fd, actual.c_str(), 0) != 0) return FailErrno();
  NoteChange(parent.fd, actual, false);
  return 0;
}

int BeneathSetAttr(const char* rel, int attr) {
  std::string leaf, actual;
  Fd parent(OpenParent(rel, leaf));
  if (parent.fd < 0) return -1;
  struct stat st;
  if (!FindEntry(parent.fd, leaf, actual, st)) return FailWith(DOSERR_FILE_NOT_FOUND);
  if (S_ISDIR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
  Fd fd(openat(parent.fd, actual.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) return FailErrno();
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return FailWith(DOSERR_ACCESS_DENIED);
  mode_t mode = (attr & ATTR_READONLY) ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
  if (fchmod(fd.fd, mode & 07777) != 0) return FailErrno();
  return 0;
}

void BeneathKeepIntact(int handle) {
  struct stat st;
  keep_set = handle > 0 && fstat(handle, &st) == 0;
  if (keep_set) {
    keep_dev = st.st_dev;
    keep_ino = st.st_ino;
  }
}

bool BeneathUseOpenat2(bool use) {
  bool was = use_openat2;
  use_openat2 = use;
  return was;
}
