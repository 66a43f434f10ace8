// attributes.cpp - DOS attributes of files and directories on POSIX.
//
// read-only (0x01) is the absence of the owner's write permission; hidden (0x02) is a
// name beginning with a dot; directory (0x10) comes from the file type; archive (0x20)
// is reported on every regular file, since the host keeps no such bit (clearing it is
// accepted and has no lasting effect). System (0x04) and volume label (0x08) are never set.
#include <sys/stat.h>

#include <cstring>

#include "platform/posix/posix_internal.h"

int DosAttrFromStat(const char* name, const struct stat& st) {
  int attr = 0;
  if ((st.st_mode & S_IWUSR) == 0) attr |= ATTR_READONLY;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) attr |= ATTR_HIDDEN;
  if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
  if (S_ISREG(st.st_mode)) attr |= ATTR_ARCHIVE;
  return attr;
}

static const char* LastName(const std::string& host) {
  size_t end = host.size();
  while (end > 1 && host[end - 1] == '/') end--;
  size_t slash = host.rfind('/', end - 1);
  return host.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

int DosGetAttr(const char* path) {
  std::string host = HostPath(path);
  struct stat st;
  if (lstat(host.empty() ? "." : host.c_str(), &st) != 0) return DosFailFromErrno();
  return DosAttrFromStat(LastName(host), st);
}

int DosSetAttr(const char* path, int attr) {
  std::string host = HostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosFailFromErrno();
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  mode_t mode = st.st_mode & 07777;
  if (attr & ATTR_READONLY)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return DosFailFromErrno();
  return 0;
}

int64_t DosFileSize(const char* path) {
  struct stat st;
  if (lstat(HostPath(path).c_str(), &st) != 0) return DosFailFromErrno();
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}
