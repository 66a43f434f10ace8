// volume_names.cpp - the name of the next volume: ARCH.ZOK, ARCH.Z00, ARCH.Z01 ...
#include <cctype>
#include <cstring>

#include "format/archive_state.h"
#include "format/volumes.h"
#include "frame/state.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether c may stand first in a counted extension: printable, and neither a separator
// nor a character that would change what the name means (a dot, a wildcard).
bool NameCharacter(unsigned char c) { return c > 0x20 && c < 0x7F && std::strchr("\\/:.*?", c) == nullptr; }

// Counts the three extension characters up like a number from the last one. False, with
// the extension unchanged, when the first character would leave the name's characters.
bool CountUp(char* ext) {
  unsigned char first = static_cast<unsigned char>(ext[0]);
  bool carry = ext[1] == '9' && ext[2] == '9';
  if (carry && first != '9' && !NameCharacter(static_cast<unsigned char>(first + 1))) return false;
  for (int i = 2; i > 0; i--) {
    if (ext[i] < '9') {
      ext[i]++;
      return true;
    }
    ext[i] = '0';
  }
  ext[0] = first == '9' ? 'A' : static_cast<char>(first + 1);
  return true;
}

}  // namespace

bool NextVolumeName() {
  char* name = frame.archive_name;
  const size_t capacity = sizeof frame.archive_name;
  char* base = name;
  for (char* p = name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  char* dot = std::strrchr(base, '.');
  size_t len = std::strlen(name);
  if (dot == nullptr) {
    if (len + 5 > capacity) return false;  // no room for an extension: the name cannot grow
    std::memcpy(name + len, ".zok", 5);
    dot = name + len;
  } else {
    char* ext = dot + 1;
    bool exe = std::strlen(ext) == 3 && std::toupper(static_cast<unsigned char>(ext[0])) == 'E' &&
               std::toupper(static_cast<unsigned char>(ext[1])) == 'X' &&
               std::toupper(static_cast<unsigned char>(ext[2])) == 'E';
    if (*ext == 0 || exe) {
      if (static_cast<size_t>(ext - name) + 4 > capacity) return false;
      std::memcpy(ext, "ZOK", 4);
    }
  }
  char* ext = dot + 1;
  size_t ext_len = std::strlen(ext);
  if (ext_len < 3 || !IsDigit(ext[1]) || !IsDigit(ext[2])) {
    if (ext_len < 3) {  // a short extension is padded so that the two digits fit
      if (static_cast<size_t>(ext - name) + 4 > capacity) return false;
      for (size_t i = ext_len; i < 3; i++) ext[i] = '0';
      ext[3] = 0;
    }
    bool arj = frame.shell_mode && arc.other_format == OTHER_ARJ;
    ext[1] = '0';
    ext[2] = arj ? '1' : '0';
    return true;
  }
  return CountUp(ext);
}
