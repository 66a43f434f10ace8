// make_names.cpp - MakeRelativeName and MakeDosName: member names made safe for extraction.
#include "extract/make_names.h"

#include <cstring>

void MakeRelativeName(char* name) {
  // Copy component by component, dropping empty, "." and ".." components; the first
  // component kept loses a drive prefix (through its last ':'; later components may hold
  // ':' as a plain character). The output never runs ahead of the input, so the copy can
  // be made in place.
  const char* src = name;
  char* out = name;
  while (*src) {
    while (*src == '\\' || *src == '/') src++;
    size_t len = std::strcspn(src, "\\/");
    if (len == 0) break;
    const char* part = src;
    src += len;
    if (out == name) {
      for (size_t i = len; i > 0; i--) {
        if (part[i - 1] == ':') {
          len -= i;
          part += i;
          break;
        }
      }
    }
    bool dots = (len == 1 && part[0] == '.') || (len == 2 && part[0] == '.' && part[1] == '.');
    if (len == 0 || dots) continue;
    if (out != name) *out++ = '\\';
    std::memmove(out, part, len);
    out += len;
  }
  *out = 0;
}

void MakeDosName(char* name) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(name); *p; p++) {
    if (*p < 0x20 || *p == 0x7F) *p = '_';
  }
}

const char* NamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; p++) {
    if (*p == '\\' || *p == '/') part = p + 1;
  }
  return part;
}
