// make_names.cpp - MakeRelativeName and MakeDosName: member names made safe for extraction.
#include "extract/make_names.h"

#include <cstring>

void MakeRelativeName(char* name) {
  // The drive prefix: ':' inside the first component only (later ones are legal here).
  size_t first_end = std::strcspn(name, "\\/");
  const char* src = name;
  for (size_t i = 0; i < first_end; i++) {
    if (name[i] == ':') src = name + i + 1;
  }
  // Copy component by component, dropping empty, "." and ".." components. The output
  // never runs ahead of the input, so the copy can be made in place.
  char* out = name;
  while (*src) {
    while (*src == '\\' || *src == '/') src++;
    size_t len = std::strcspn(src, "\\/");
    if (len == 0) break;
    bool dots = (len == 1 && src[0] == '.') || (len == 2 && src[0] == '.' && src[1] == '.');
    if (!dots) {
      if (out != name) *out++ = '\\';
      std::memmove(out, src, len);
      out += len;
    }
    src += len;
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
