// files.cpp - DOS file services on POSIX: open, create, read, write, seek, close.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>   // open flags
#include <sys/stat.h>
#include <unistd.h>

int dos_error = 0;

static int ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return DOSERR_ACCESS_DENIED;
    case EEXIST: return DOSERR_FILE_EXISTS;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case ENOSPC: case EDQUOT: return DOSERR_DISK_FULL;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    default: return DOSERR_GENERAL;
  }
}

// Moves a new descriptor above the standard-device range 0..4.
static int AboveStdHandles(int fd) {
  if (fd < 0 || fd > 4) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  close(fd);
  return moved;
}

static int Fail() {
  dos_error = ErrorFromErrno(errno);
  return -1;
}

int DosOpen(const char* path, int mode) {
  std::string host = HostPath(path);
  int access = mode & 0x0F;
  int flags = access == DOS_WRITE ? O_WRONLY : access == DOS_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Fail();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return AboveStdHandles(fd);
}

static int CreateWith(const char* path, int attr, int extra) {
  std::string host = HostPath(path);
  mode_t perm = (attr & ATTR_READONLY) ? 0444 : 0666;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extra, perm);
  if (fd < 0) return Fail();
  return AboveStdHandles(fd);
}

int DosCreate(const char* path, int attr) { return CreateWith(path, attr, O_TRUNC); }
int DosCreateNew(const char* path, int attr) { return CreateWith(path, attr, O_EXCL); }

long DosRead(int handle, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(handle, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long DosWrite(int handle, const void* buffer, size_t count) {
  if (count == 0) {
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0 || ftruncate(handle, here) != 0) return Fail();
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(handle, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0 && (errno == ENOSPC || errno == EDQUOT)) break;
      return Fail();
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

int64_t DosSeek(int handle, int64_t offset, int origin) {
  int whence = origin == DOS_SEEK_CUR ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : SEEK_SET;
  off_t pos = lseek(handle, offset, whence);
  if (pos < 0) return Fail();
  return pos;
}

int64_t DosTell(int handle) { return DosSeek(handle, 0, DOS_SEEK_CUR); }

int DosClose(int handle) {
  if (handle <= 4) return 0;
  if (close(handle) != 0) return Fail();
  return 0;
}

int DosCommit(int handle) { return fsync(handle) == 0 ? 0 : Fail(); }

int DosDelete(const char* path) {
  return unlink(HostPath(path).c_str()) == 0 ? 0 : Fail();
}

int DosRename(const char* from, const char* to) {
  return rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0 ? 0 : Fail();
}

bool DosIsCharDevice(int handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}
