// stored_names.cpp - stored names of disk files (-ep, -ep1, leading drive and `.\` or `..\`)
// and the backup name of -b.
#include "update/stored_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>

void ArchiveNameOf(char* destination, const char* source) {
  const char* colon = std::strchr(source, ':');
  const char* p = colon ? colon + 1 : source;
  // Only a leading "." or ".." directory is dropped: the dot of a name (.profile, .git)
  // belongs to the name.
  auto ends_component = [](char c) { return c == 0 || c == '\\' || c == '/'; };
  if (p[0] == '.' && p[1] == '.' && ends_component(p[2]))
    p += 2;
  else if (p[0] == '.' && ends_component(p[1]))
    p += 1;
  if (*p == '\\' || *p == '/') p++;
  std::memmove(destination, p, std::strlen(p) + 1);
}

const char* DisplayNameOf(const char* disk_name, int exclude, int base_len) {
  if (exclude == 1) {
    const char* last = disk_name;
    for (const char* p = disk_name; *p; p++) {
      if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    }
    return last;
  }
  if (exclude == 2) {
    size_t len = std::strlen(disk_name);
    return disk_name + (static_cast<size_t>(base_len) < len ? base_len : len);
  }
  return disk_name;
}

bool StoredNameOf(char* out, size_t out_size, const char* disk_name, int exclude, int base_len) {
  const char* display = DisplayNameOf(disk_name, exclude, base_len);
  size_t len = std::strlen(display);
  if (len + 1 > out_size) return false;
  ArchiveNameOf(out, display);
  // The spelling stays as found on disk: names are compared without regard to case, and
  // upper-casing would merge files whose names differ only in case.
  for (char* p = out; *p; p++)
    if (*p == '/') *p = '\\';
  return true;
}

void BackupNameOf(char* out, size_t out_size, const char* archive_name) {
  const char* dot = std::strrchr(archive_name, '.');
  const char* slash = std::strrchr(archive_name, '\\');
  const char* fslash = std::strrchr(archive_name, '/');
  if (fslash && (!slash || fslash > slash)) slash = fslash;
  if (dot && slash && dot < slash) dot = nullptr;
  size_t stem = dot ? static_cast<size_t>(dot - archive_name) : std::strlen(archive_name);
  bool is_bak = dot && std::strlen(dot + 1) >= 3 && std::toupper(static_cast<unsigned char>(dot[1])) == 'B' &&
                std::toupper(static_cast<unsigned char>(dot[2])) == 'A' &&
                std::toupper(static_cast<unsigned char>(dot[3])) == 'K';
  std::snprintf(out, out_size, "%.*s.%s", static_cast<int>(stem), archive_name, is_bak ? "$BK" : "BAK");
}
