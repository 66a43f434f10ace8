// archive_names.cpp - expanding a wildcard archive name into the list of archives.
//
// The names are kept in discovery order; NextArchiveName hands them out from the end,
// so the archives are processed in the reverse order of their discovery.
#include "format/archive_names.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialogs.h"
#include "files/wildcards.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

// The list lies at the top of the work area, below the exclusions; it must stay 4096
// bytes clear of the directory-search buffers at the area's start.
constexpr size_t SEARCH_RESERVE = 4096;
constexpr size_t LIST_LIMIT_WITHOUT_AREA = 1u << 20;

size_t ListLimit() {
  if (memory.work_alloc_size == 0) return LIST_LIMIT_WITHOUT_AREA;
  uint64_t used = 80ull * memory.exclusion_count + SEARCH_RESERVE;
  return memory.work_alloc_size > used ? static_cast<size_t>(memory.work_alloc_size - used) : 0;
}

std::vector<std::string> names;
size_t list_bytes = 0;
int names_stored = 0;

// The command's first letter selects its handler, so it alone decides.
bool IsCommandWithoutList() {
  const char c = frame.command[0];
  return c == 'A' || c == 'F' || c == 'U' || c == 'M' || c == 'D';
}

// Searches dir (empty or ending with '\' or ':') for files matching pattern; with
// recursion every subdirectory is searched in turn.
void SearchDirectory(const std::string& dir, const char* pattern, bool recursive, int depth) {
  if (depth > 64) return;  // the host's tree could be deeper than any DOS path
  DosFindData find;
  std::string search = dir + (recursive ? "*.*" : pattern);
  int attr = ATTR_HIDDEN | ATTR_SYSTEM | (recursive ? ATTR_DIRECTORY : 0);
  for (int r = DosFindFirst(search.c_str(), attr, &find); r == 0; r = DosFindNext(&find)) {
    // Only "." and ".." are not entries of their own: an archive named ".backup.zok" is a
    // (hidden) file like any other, found as it is added.
    if (std::strcmp(find.name, ".") == 0 || std::strcmp(find.name, "..") == 0) continue;
    if (find.attr & ATTR_DIRECTORY) {
      if (recursive) SearchDirectory(dir + find.name + "\\", pattern, true, depth + 1);
      continue;
    }
    if (!WildMatch(pattern, find.name, 0)) continue;
    AddArchiveName((dir + find.name).c_str());
  }
}

}  // namespace

void AddArchiveName(const char* name) {
  size_t len = std::strlen(name);
  if (len >= sizeof frame.archive_name) len = sizeof frame.archive_name - 1;
  if (list_bytes + len + 1 > ListLimit()) ErrExit(ERR_MEMORY, EXIT_MEMORY);
  names.emplace_back(name, len);
  list_bytes += len + 1;
  names_stored++;
}

void ClearArchiveNames() {
  names.clear();
  list_bytes = 0;
  names_stored = 0;
}

void ExpandArchiveNames() {
  ClearArchiveNames();
  if (IsCommandWithoutList()) {
    AddArchiveName(frame.archive_name);
    memory.archive_list_bytes = static_cast<uint32_t>(list_bytes);
    return;
  }
  const char* full = frame.archive_name;
  const char* name_part = full;
  for (const char* p = full; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') name_part = p + 1;
  std::string dir(full, static_cast<size_t>(name_part - full));
  bool recursive = options.recurse != 0 && !frame.shell_mode;
  SearchDirectory(dir, name_part, recursive, 0);
  memory.archive_list_bytes = static_cast<uint32_t>(list_bytes);
  if (memory.work_area != nullptr) DivideWorkArea();
}

int NextArchiveName() {
  if (names.empty()) return 0;
  std::string& last = names.back();
  std::memset(frame.archive_name, 0, sizeof frame.archive_name);
  std::memcpy(frame.archive_name, last.data(), last.size());
  list_bytes -= last.size() + 1;
  names.pop_back();
  return 1;
}

int ArchiveNameCount() { return names_stored; }

void RequireArchiveNames() {
  if (names_stored > 0) return;
  char text[sizeof frame.archive_name + 32];
  std::snprintf(text, sizeof text, "Cannot find archive %s", ShownArchiveName());
  ShowMessage("ERROR", text, 4);
  ErrExit(ERR_NONE, EXIT_OPEN);
}
