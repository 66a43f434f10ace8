// files.cpp - DOS file services on POSIX: open, create, read, write, seek, close, delete, rename.
//
// Handles are file descriptors moved above the standard-device range 0..4. Only
// regular files are ever opened as file data: symlinks in the last component, devices,
// FIFOs and sockets are refused. Sharing modes become advisory flock locks: a
// deny-all or writing deny-write open takes an exclusive lock and fails with "access
// denied" while another process holds one, so two updates of one archive cannot both
// proceed; readers never fail because of a lock.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

int dos_error = 0;

int DosErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOSERR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EWOULDBLOCK:
      return DOSERR_ACCESS_DENIED;
    case EEXIST: case ENOTEMPTY: return DOSERR_FILE_EXISTS;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case ENOSPC: case EDQUOT: case EFBIG: return DOSERR_DISK_FULL;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case EPIPE: return DOSERR_BROKEN_PIPE;
    default: return DOSERR_GENERAL;
  }
}

int DosFailFromErrno() {
  dos_error = DosErrorFromErrno(errno);
  return -1;
}

// Moves a new descriptor above the standard-device range 0..4.
static int AboveStdHandles(int fd) {
  if (fd < 0 || fd > 4) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

// Keeps only regular files; clears O_NONBLOCK (used to open FIFOs without hanging).
static int KeepRegular(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Deny-all, or deny-write with write access, locks the file exclusively; the other
// modes take no lock (a reader never fails, and a lock of its own could block this
// process's own exclusive open of the same file later).
static bool LocksExclusively(int mode) {
  int access = mode & 0x0F;
  int sharing = mode & 0x70;
  return sharing == DOS_DENY_ALL || (sharing == DOS_DENY_WRITE && access != DOS_READ);
}

// After taking a lock: the file must still be the one at the path (another process
// may have replaced it by a rename meanwhile, and then holds the lock of the new one).
static bool StillAtPath(int fd, const std::string& host) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(host.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file without the owner's write permission carries the read-only attribute.
static bool IsReadOnly(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

int DosOpen(const char* path, int mode) {
  DosPollBreak();
  std::string host = HostPath(path);
  int access = mode & 0x0F;
  int flags = access == DOS_WRITE ? O_WRONLY : access == DOS_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return DosFailFromErrno();
  if (KeepRegular(fd) < 0) return -1;
  if (access != DOS_READ && IsReadOnly(fd)) {  // as on DOS, for every user (root included)
    close(fd);
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  if (LocksExclusively(mode) && (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillAtPath(fd, host))) {
    close(fd);
    dos_error = DOSERR_SHARING;
    return -1;
  }
  fd = AboveStdHandles(fd);
  if (fd < 0) return DosFailFromErrno();
  FaultTrackHandle(fd, host);
  return fd;
}

static int CreateWith(const char* path, int attr, int extra) {
  DosPollBreak();
  std::string host = HostPath(path);
  mode_t perm = (attr & ATTR_READONLY) ? 0444 : 0666;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | extra, perm);
  if (fd < 0) return DosFailFromErrno();
  if (KeepRegular(fd) < 0) return -1;
  fd = AboveStdHandles(fd);
  if (fd < 0) return DosFailFromErrno();
  FaultTrackHandle(fd, host);
  return fd;
}

int DosCreate(const char* path, int attr) {
  // A read-only file is not overwritten, whoever runs the program (as on DOS: the
  // attribute holds for every user, root included).
  struct stat st;
  if (stat(HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  // Truncate only after the file is known to be a regular file.
  int fd = CreateWith(path, attr, 0);
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    DosFailFromErrno();
    close(fd);
    FaultForgetHandle(fd);
    return -1;
  }
  return fd;
}

int DosCreateNew(const char* path, int attr) { return CreateWith(path, attr, O_EXCL); }

// Runs the critical-error question for an I/O error of the medium while writing.
// Returns true when the transfer is to be retried; otherwise *result holds what the
// call returns.
static uint32_t ignored_transfers = 0;

uint32_t DosIgnoredTransfers() { return ignored_transfers; }

static bool CriticalWriteError(int handle, size_t count, size_t done, long* result) {
  int err = errno;
  int action = DosCriticalAction(handle, err, true);
  if (action == 1) return true;
  if (action == 0) {  // ignore: the call succeeds as if the rest had been transferred
    ignored_transfers++;
    lseek(handle, static_cast<off_t>(count - done), SEEK_CUR);
    *result = static_cast<long>(count);
    return false;
  }
  errno = err;
  *result = DosFailFromErrno();
  return false;
}

static bool IsMediumError(int e) { return e == EIO || e == ENOMEDIUM || e == ENXIO; }

// The unreadable data at the handle's position is taken as zeros (the Ignore answer to a
// read fault): up to the end of its 4 KB page of the file, the unit in which the host
// reads and fails, and never past the end of the file, so that what is read on, and the
// amount of zeros, do not depend on how large the reads are. Returns the bytes skipped,
// 0 at the end of the file.
static size_t SkipUnreadable(int handle, char* buffer, size_t count) {
  constexpr off_t PAGE = 4096;
  struct stat st;
  off_t pos = lseek(handle, 0, SEEK_CUR);
  if (pos < 0 || fstat(handle, &st) != 0) return 0;
  off_t end = (pos / PAGE + 1) * PAGE;
  if (S_ISREG(st.st_mode) && st.st_size < end) end = st.st_size;
  if (end <= pos) return 0;
  size_t n = static_cast<size_t>(end - pos) < count ? static_cast<size_t>(end - pos) : count;
  std::memset(buffer, 0, n);
  lseek(handle, static_cast<off_t>(n), SEEK_CUR);
  return n;
}

long DosRead(int handle, void* buffer, size_t count) {
  DosPollBreak();
  size_t done = 0;
  while (done < count) {
    size_t limit = count - done;
    int fault = FaultBeforeRead(handle, &limit);
    ssize_t n;
    if (fault != 0) {
      errno = fault;
      n = -1;
    } else {
      n = read(handle, static_cast<char*>(buffer) + done, limit);
    }
    if (n < 0) {
      if (errno == EINTR) {
        DosPollBreak();
        continue;
      }
      if (IsMediumError(errno)) {
        int err = errno;
        int action = DosCriticalAction(handle, err, false);
        if (action == 1) continue;  // retry
        if (action == 0) {          // ignore: zeros for what cannot be read, then read on
          size_t skipped = SkipUnreadable(handle, static_cast<char*>(buffer) + done, count - done);
          if (skipped == 0) break;
          ignored_transfers++;
          done += skipped;
          continue;
        }
        errno = err;
        return DosFailFromErrno();
      }
      return DosFailFromErrno();
    }
    if (n == 0) break;
    FaultAfterTransfer(handle, false, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long DosWrite(int handle, const void* buffer, size_t count) {
  DosPollBreak();
  if (count == 0) {
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0 || ftruncate(handle, here) != 0) return DosFailFromErrno();
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    size_t limit = count - done;
    int fault = FaultBeforeWrite(handle, &limit);
    ssize_t n;
    if (fault != 0 && limit == 0) {
      errno = fault;
      n = -1;
    } else {
      n = write(handle, static_cast<const char*>(buffer) + done, limit);
    }
    if (n < 0) {
      if (errno == EINTR) {
        DosPollBreak();
        continue;
      }
      if (done > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
      if (IsMediumError(errno)) {
        long result;
        if (CriticalWriteError(handle, count, done, &result)) continue;
        return result;
      }
      return DosFailFromErrno();
    }
    FaultAfterTransfer(handle, true, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  if (done < count) dos_error = DOSERR_DISK_FULL;
  return static_cast<long>(done);
}

int64_t DosSeek(int handle, int64_t offset, int origin) {
  int whence = origin == DOS_SEEK_CUR ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : SEEK_SET;
  off_t pos = lseek(handle, offset, whence);
  if (pos < 0) return DosFailFromErrno();
  return pos;
}

int64_t DosTell(int handle) { return DosSeek(handle, 0, DOS_SEEK_CUR); }

int DosClose(int handle) {
  if (handle <= 4) return 0;
  FaultForgetHandle(handle);
  if (close(handle) != 0 && errno != EINTR) return DosFailFromErrno();
  return 0;
}

int DosCommit(int handle) { return fsync(handle) == 0 ? 0 : DosFailFromErrno(); }

int DosMarkExecutable(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) return DosFailFromErrno();
  mode_t mode = st.st_mode & 07777;
  return fchmod(handle, mode | ((mode & 0444) >> 2)) == 0 ? 0 : DosFailFromErrno();
}

int DosDelete(const char* path) {
  // A read-only file is not deleted, as on DOS (the directory's permission would let the
  // host do it): its attribute must be cleared first.
  std::string host = HostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  return unlink(host.c_str()) == 0 ? 0 : DosFailFromErrno();
}

// The last component of a DOS-shaped path as given.
static std::string GivenLastName(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || (p == path + 1 && *p == ':')) last = p + 1;
  return last;
}

static std::string DirOf(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}

static bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Renames without replacing an existing target, as DOS does.
int DosRename(const char* from, const char* to) {
  std::string src = HostPath(from);
  std::string dst = HostPath(to);
  struct stat st;
  if (lstat(dst.c_str(), &st) == 0) {
    // A name that differs only in case from the source renames the same file.
    if (!SameFile(src, dst)) {
      dos_error = DOSERR_FILE_EXISTS;
      return -1;
    }
    // The new spelling is the one given; "NAME." names NAME unless the entry is "NAME.".
    std::string given = GivenLastName(to);
    if (DotMeansNoExtension(given) && dst.back() != '.') given.pop_back();
    dst = DirOf(dst) + given;
    return rename(src.c_str(), dst.c_str()) == 0 ? 0 : DosFailFromErrno();
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) {  // file system without RENAME_NOREPLACE
    if (lstat(dst.c_str(), &st) == 0) {
      dos_error = DOSERR_FILE_EXISTS;
      return -1;
    }
    return rename(src.c_str(), dst.c_str()) == 0 ? 0 : DosFailFromErrno();
  }
  return DosFailFromErrno();
}

int DosCommitDir(const char* path);

int DosReplace(const char* from, const char* to) {
  std::string src = HostPath(from);
  std::string dst = HostPath(to);
  if (rename(src.c_str(), dst.c_str()) != 0) return DosFailFromErrno();
  DosCommitDir(to);
  return 0;
}

bool DosIsCharDevice(int handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

bool DosIsConsole(int handle) { return isatty(handle) == 1; }

int DosCommitDir(const char* path) {
  std::string dir = DirOf(HostPath(path));
  int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return DosFailFromErrno();
  int rc = fsync(dfd);
  close(dfd);
  return rc == 0 ? 0 : DosFailFromErrno();
}
