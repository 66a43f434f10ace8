// sfx_names.cpp - SfxCleanName: a stored name made into a path below the current directory.
#include <cstring>

#include "sfx/sfx_state.h"

void SfxCleanName(const char* stored, char* clean, size_t size) {
  const char* p = stored;
  if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;  // a drive
  size_t len = 0;
  while (*p) {
    while (*p == '\\' || *p == '/') p++;
    const char* start = p;
    while (*p && *p != '\\' && *p != '/') p++;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.')) continue;
    if (len + (len ? 1 : 0) + n + 1 > size) break;  // what does not fit is left out whole
    if (len) clean[len++] = '\\';
    for (size_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(start[i]);
      clean[len++] = (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    }
  }
  clean[len] = 0;
}
