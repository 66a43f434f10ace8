// directories.cpp - DOS directory services on POSIX: make, remove, change, current
// directory, the one drive, free space and the removable-media test.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

// Carries out DOS directory calls on host paths obtained from HostPath, with failed system calls
// mostly turned into a DOS error by DosFailFromErrno. There is a single drive, number 2, so drive
// arguments are checked against it or ignored. Free space and file system comparisons also accept
// paths that don't exist yet, by climbing to the nearest ancestor that does. The removable tests
// let the environment override answer first and otherwise look up the file system's device number
// in sysfs.
int DosMkdir(const char* path) {
  DosPollBreak();
  return mkdir(HostPath(path).c_str(), 0777) == 0 ? 0 : DosFailFromErrno();
}

int DosRmdir(const char* path) {
  return rmdir(HostPath(path).c_str()) == 0 ? 0 : DosFailFromErrno();
}

namespace {

// Removes what is inside the directory open as dir_fd, then closes it. Nothing is
// followed: entries are looked at with AT_SYMLINK_NOFOLLOW and opened with O_NOFOLLOW.
bool RemoveInside(int dir_fd, int depth) {
  // On success the stream owns dir_fd and closedir releases it; on failure it still has to be
  // closed by hand.
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    // Each level keeps a descriptor open, so the descent is bounded. A directory found at depth 64
    // falls to the plain unlinkat below, which fails on it and makes the result false.
    if (S_ISDIR(st.st_mode) && depth < 64) {
      int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !RemoveInside(sub, depth + 1)) ok = false;
      if (unlinkat(dirfd(dir), e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(dir), e->d_name, 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

int DosRemoveTree(const char* path) {
  std::string host = HostPath(path);
  int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return DosFailFromErrno();
  bool ok = RemoveInside(fd, 0);
  // Tried even after a failure inside: whatever was left behind makes this rmdir fail, and that is
  // the error reported.
  if (rmdir(host.c_str()) != 0) return DosFailFromErrno();
  return ok ? 0 : -1;
}

int DosChdir(const char* path) {
  std::string host = HostPath(path);
  if (host.empty()) return 0;  // "C:" alone names the current directory
  if (chdir(host.c_str()) != 0) {
    DosFailFromErrno();
    // A missing directory comes back as ENOENT, the same as a missing file, but here it must be
    // reported as a path error.
    if (dos_error == DOSERR_FILE_NOT_FOUND) dos_error = DOSERR_PATH_NOT_FOUND;
    return -1;
  }
  return 0;
}

int DosGetDrive() { return 2; }

int DosSetDrive(int drive) {
  if (drive != 2) {
    dos_error = DOSERR_INVALID_DRIVE;
    return -1;
  }
  return 0;
}

// Gives the path without drive or leading backslash: "/home/me" becomes "home\me". The root gives
// an empty string, and so does a failed getcwd.
std::string DosGetCurDir(int) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return {};
  std::string out;
  for (const char* p = buf; *p; p++) out += *p == '/' ? '\\' : *p;
  while (!out.empty() && out[0] == '\\') out.erase(0, 1);
  return out;
}

bool DosCurDirExists() {
  char buf[PATH_MAX];
  // Only ENOENT means the current directory has been deleted; other failures still count as
  // existing.
  return getcwd(buf, sizeof buf) != nullptr || errno != ENOENT;
}

// The nearest existing directory (or file) on the way to path: what holds it. Empty for
// the current directory.
static std::string NearestExisting(const char* path) {
  std::string host = HostPath(path);
  while (!host.empty()) {
    struct stat st;
    if (stat(host.c_str(), &st) == 0) break;
    size_t slash = host.find_last_of('/');
    // "a/b/c" shrinks to "a/b", "a", then empty; "/x" keeps its slash and becomes "/".
    host = slash == std::string::npos ? std::string() : host.substr(0, slash == 0 ? 1 : slash);
  }
  return host;
}

bool DosSameFileSystem(const char* a, const char* b) {
  std::string ha = NearestExisting(a), hb = NearestExisting(b);
  struct stat sa, sb;
  // If either side can't be examined, the two count as the same file system.
  if (stat(ha.empty() ? "." : ha.c_str(), &sa) != 0 || stat(hb.empty() ? "." : hb.c_str(), &sb) != 0) return true;
  return sa.st_dev == sb.st_dev;
}

int64_t DosFreeSpace(const char* path) {
  std::string host = NearestExisting(path);
  struct statvfs vfs;
  if (statvfs(host.empty() ? "." : host.c_str(), &vfs) != 0) return DosFailFromErrno();
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  // Capped to the largest 32-bit value: 2,000,000 blocks of 4096 bytes give 4,294,967,295, while
  // 1,000,000 blocks give 4,096,000,000 unchanged.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFll : static_cast<int64_t>(bytes);
}

// The setting ZOK_REMOVABLE=1 (or 0) overrides what the system reports, for tests.
static int RemovableOverride() {
  const char* v = std::getenv("ZOK_REMOVABLE");
  // Unset or empty means no override, shown as -1 so that callers can tell it from a forced 0.
  if (v == nullptr || *v == 0) return -1;
  return *v == '1' ? 1 : 0;
}

static int ReadSysfsFlag(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  int c = std::fgetc(f);
  std::fclose(f);
  return c == '1' ? 1 : c == '0' ? 0 : -1;
}

// Whether the block device of a file system says it is removable in sysfs.
static bool DeviceIsRemovable(dev_t device) {
  char dev[64];
  std::snprintf(dev, sizeof dev, "/sys/dev/block/%u:%u", major(device), minor(device));
  int flag = ReadSysfsFlag(std::string(dev) + "/removable");
  if (flag < 0) flag = ReadSysfsFlag(std::string(dev) + "/../removable");  // a partition
  // A flag that can't be read in either place counts as not removable.
  return flag == 1;
}

int DosIsRemovablePath(const char* path) {
  int forced = RemovableOverride();
  if (forced >= 0) return forced;
  std::string host = HostPath(path);
  struct stat st;
  // Climbs as NearestExisting does, but leaves st filled for the device lookup after the loop.
  while (stat(host.empty() ? "." : host.c_str(), &st) != 0) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) {
      host.clear();
    } else {
      host = host.substr(0, slash == 0 ? 1 : slash);
      continue;
    }
    if (stat(".", &st) != 0) return 0;
    break;
  }
  return DeviceIsRemovable(st.st_dev) ? 1 : 0;
}

bool DosHandleOnRemovable(int handle) {
  int forced = RemovableOverride();
  if (forced >= 0) return forced == 1;
  struct stat st;
  return fstat(handle, &st) == 0 && DeviceIsRemovable(st.st_dev);
}

int DosIsRemovable(int) { return DosIsRemovablePath("."); }
