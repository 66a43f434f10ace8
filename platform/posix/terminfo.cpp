// terminfo.cpp - TerminalCanAddress: can the terminal named by TERM address its cursor?
//
// The screen needs one capability beyond what every terminal does: moving the cursor to a
// row and column (terminfo's cup). A terminal that cannot (TERM=dumb, an editor's shell
// buffer, a serial console set up as "unknown") gets plain output. The compiled terminfo
// entry is read directly (its format is small and fixed: a header of six 16-bit numbers,
// the names, the booleans, the numbers, then the offsets of the strings, cup being string
// number 10), so that no terminal library is needed for one question.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace {

constexpr int kCupIndex = 10;

int Le16(const uint8_t* d, size_t at) { return static_cast<int16_t>(d[at] | (d[at + 1] << 8)); }

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf, f);  // entries are far smaller
  std::fclose(f);
  out->assign(buf, buf + n);
  return true;
}

// The directories terminfo entries are looked for in, in the order the library uses.
std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!dir.empty()) dirs.push_back(dir);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
    dirs.emplace_back(d);
  return dirs;
}

}  // namespace

int TerminfoHasCup(const uint8_t* d, size_t size) {
  if (size < 12) return -1;
  int magic = Le16(d, 0);
  if (magic != 0432 && magic != 01036) return -1;
  int names = Le16(d, 2), bools = Le16(d, 4), nums = Le16(d, 6), strings = Le16(d, 8);
  if (names < 0 || bools < 0 || nums < 0 || strings < 0) return -1;
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  if (at & 1) at++;
  at += static_cast<size_t>(nums) * (magic == 01036 ? 4 : 2);
  if (strings <= kCupIndex) return 0;
  at += 2 * kCupIndex;
  if (at + 2 > size) return -1;
  return Le16(d, at) >= 0 ? 1 : 0;
}

bool TerminalCanAddress() {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == 0) return false;
  if (std::strcmp(name, "dumb") == 0 || std::strcmp(name, "unknown") == 0) return false;
  if (std::strchr(name, '/') != nullptr || name[0] == '.') return true;  // not an entry name
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& dir : SearchDirs()) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::vector<uint8_t> data;
      if (!ReadFile(dir + "/" + sub + "/" + name, &data)) continue;
      int has = TerminfoHasCup(data.data(), data.size());
      if (has >= 0) return has == 1;
    }
  }
  return true;
}
