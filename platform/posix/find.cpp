// find.cpp - the DOS directory search (find first / find next) on POSIX.
//
// The directory is read whole at the first call and its entries are reported in name
// order, so that a search gives the same sequence on every file system. Only regular
// files and directories are reported; "." and ".." are skipped.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "platform/posix/posix_internal.h"

namespace {

struct FoundEntry {
  std::string name;
  int attr;
  uint32_t time;
  int64_t size;
};

struct SearchState {
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// Compares one name part or extension the DOS way.
bool PartMatches(const char* mask, size_t mask_len, const char* name, size_t name_len) {
  size_t i = 0;
  for (; i < mask_len; i++) {
    char m = mask[i];
    if (m == '*') return true;
    if (i >= name_len) {
      if (m != '?') return false;
      continue;
    }
    if (m != '?' && std::tolower(static_cast<unsigned char>(m)) !=
                        std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  }
  return i >= name_len;
}

void SplitName(const char* s, size_t* base_len, const char** ext, size_t* ext_len) {
  const char* dot = std::strrchr(s, '.');
  size_t len = std::strlen(s);
  if (dot == nullptr || dot == s) {  // a leading dot starts a name, not an extension
    *base_len = len;
    *ext = s + len;
    *ext_len = 0;
  } else {
    *base_len = static_cast<size_t>(dot - s);
    *ext = dot + 1;
    *ext_len = len - *base_len - 1;
  }
}

bool Fill(DosFindData* find) {
  auto* state = static_cast<SearchState*>(find->state);
  if (state == nullptr || state->next >= state->entries.size()) {
    DosFindClose(find);
    dos_error = DOSERR_NO_MORE_FILES;
    return false;
  }
  const FoundEntry& e = state->entries[state->next++];
  std::snprintf(find->name, sizeof find->name, "%s", e.name.c_str());
  find->attr = e.attr;
  find->time = e.time;
  find->size = e.size;
  return true;
}

}  // namespace

bool DosNameMatches(const char* mask, const char* name) {
  size_t mb, nb, me, ne;
  const char *mext, *next;
  SplitName(mask, &mb, &mext, &me);
  SplitName(name, &nb, &next, &ne);
  // "*" alone in the name part with no extension in the mask: names without extension
  // only, as on DOS; "*.*" matches every name.
  return PartMatches(mask, mb, name, nb) && PartMatches(mext, me, next, ne);
}

int DosFindFirst(const char* pattern, int attr, DosFindData* find) {
  DosPollBreak();
  find->state = nullptr;
  find->search_attr = attr;
  std::snprintf(find->pattern, sizeof find->pattern, "%s", pattern);
  if (attr == ATTR_VOLUME) {  // the host has no volume labels
    dos_error = DOSERR_NO_MORE_FILES;
    return -1;
  }
  // Split into directory and name mask.
  const char* mask = pattern;
  for (const char* p = pattern; *p; p++)
    if (*p == '\\' || *p == '/' || (p == pattern + 1 && *p == ':')) mask = p + 1;
  std::string dir(pattern, static_cast<size_t>(mask - pattern));
  std::string host_dir = HostPath(dir.c_str());
  std::string name_mask = *mask ? mask : "*.*";

  DIR* d = opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (d == nullptr) {
    DosFailFromErrno();
    if (dos_error == DOSERR_FILE_NOT_FOUND) dos_error = DOSERR_PATH_NOT_FOUND;
    return -1;
  }
  auto* state = new SearchState;
  int dfd = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!DosNameMatches(name_mask.c_str(), e->d_name)) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    int a = DosAttrFromStat(e->d_name, st);
    if ((a & ATTR_DIRECTORY) && !(attr & ATTR_DIRECTORY)) continue;
    if ((a & ATTR_HIDDEN) && !(attr & ATTR_HIDDEN)) continue;
    if ((a & ATTR_SYSTEM) && !(attr & ATTR_SYSTEM)) continue;
    state->entries.push_back({e->d_name, a, DosTimeFromUnix(st.st_mtime),
                              S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0});
  }
  closedir(d);
  std::sort(state->entries.begin(), state->entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  find->state = state;
  if (!Fill(find)) {
    dos_error = DOSERR_FILE_NOT_FOUND;
    return -1;
  }
  return 0;
}

int DosFindNext(DosFindData* find) { return Fill(find) ? 0 : -1; }

void DosFindClose(DosFindData* find) {
  delete static_cast<SearchState*>(find->state);
  find->state = nullptr;
}
