// make_names_fuzz.cpp - fuzz target: member names made relative and host-legal never leave the destination.
//
// Any byte string read as a member name must come out without a drive, without a leading
// separator, without "." or ".." components or empty ones, without control characters,
// and unchanged when cleaned a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "extract/make_names.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char name[260] = {};
  std::memcpy(name, data, size < 259 ? size : 259);
  MakeRelativeName(name);
  MakeDosName(name);
  size_t len = std::strlen(name);
  Check(len == 0 || (name[0] != '\\' && name[0] != '/' && name[len - 1] != '\\'));
  size_t first_end = std::strcspn(name, "\\/");
  Check(std::memchr(name, ':', first_end) == nullptr);
  for (const char* p = name; *p;) {
    size_t n = std::strcspn(p, "\\/");
    Check(n > 0);
    Check(!(n == 1 && p[0] == '.') && !(n == 2 && p[0] == '.' && p[1] == '.'));
    for (size_t i = 0; i < n; i++) Check(static_cast<unsigned char>(p[i]) >= 0x20 && p[i] != 0x7F);
    p += n;
    if (*p) p++;
  }
  char again[260];
  std::memcpy(again, name, sizeof again);
  MakeRelativeName(again);
  MakeDosName(again);
  Check(std::strcmp(again, name) == 0);
  return 0;
}
