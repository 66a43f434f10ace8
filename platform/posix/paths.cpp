// paths.cpp - mapping of DOS-shaped paths onto host paths, with case-insensitive lookup.
//
// Each component of the path is looked up in the directory reached so far: the exact
// name when it exists, otherwise the first entry that equals it without regard to case.
// Once a component does not exist, the rest of the path is kept as given.
//
// A trailing dot means "no extension", as on DOS: a component "NAME." that has no entry
// of its own (in any case) stands for "NAME", found the same way or, when that does not
// exist either, created under that name. An entry really called "NAME." is still itself.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

static bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Finds an entry of dir equal to name without regard to case; empty when none. Of
// several such entries ("Foo" and "FOO") the first in name order is taken, so that the
// same path always resolves to the same file whatever order the directory lists them in.
static std::string FindFolded(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || found > e->d_name)) found = e->d_name;
  }
  closedir(d);
  return found;
}

bool DotMeansNoExtension(const std::string& name) {
  size_t n = name.size();
  return n >= 2 && name[n - 1] == '.' && name[n - 2] != '.';
}

// The entry of directory `out` (a host path ending in '/', or empty) that the component
// names: itself, its case twin, or, for "NAME.", the entry NAME resolves to. Empty when
// none exists.
static std::string ExistingEntry(const std::string& out, const std::string& comp) {
  if (Exists(out + comp)) return comp;
  std::string folded = FindFolded(out, comp);
  if (!folded.empty() || !DotMeansNoExtension(comp)) return folded;
  std::string bare = comp.substr(0, comp.size() - 1);
  return Exists(out + bare) ? bare : FindFolded(out, bare);
}

std::string HostPath(const char* dos_path) {
  const char* p = dos_path;
  if (p[0] != 0 && p[1] == ':') p += 2;  // the one host drive
  std::string given;
  for (; *p; p++) given += (*p == '\\') ? '/' : *p;

  // A path that exists as given resolves to itself: every component then exists exactly.
  // One lookup instead of one per component.
  if (Exists(given)) return given;

  std::string out;
  size_t pos = 0;
  if (!given.empty() && given[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool resolving = true;
  while (pos <= given.size()) {
    size_t slash = given.find('/', pos);
    if (slash == std::string::npos) slash = given.size();
    std::string comp = given.substr(pos, slash - pos);
    bool last = slash == given.size();
    if (!comp.empty()) {
      std::string found;
      if (resolving && comp != "." && comp != "..") {
        found = ExistingEntry(out, comp);
        resolving = !found.empty();
      }
      // A name that does not exist is created as the program has it, "NAME." as NAME.
      if (found.empty()) found = DotMeansNoExtension(comp) ? comp.substr(0, comp.size() - 1) : comp;
      out += found;
    }
    if (!last) out += '/';
    pos = slash + 1;
  }
  return out;
}
