// temp_names.cpp - temporary names "$ZOK$_XXXXXX" and exclusively created temporary files.
//
// The six characters are drawn from the digits and upper-case letters by a generator
// seeded once per run from the system's entropy, the clock and the address space, so
// that two runs in the same directory draw different names; a name that exists is
// drawn again, and CreateTempFile takes its name with an exclusive create so that a
// name can never be shared even when two runs draw the same one at the same moment.
#include <cstdio>
#include <cstring>
#include <random>

#include "console/dialogs.h"
#include "console/fit_text.h"
#include "files/safe_io.h"
#include "frame/err_exit.h"

namespace {

constexpr char TEMP_PREFIX[] = "$ZOK$_";
constexpr char TEMP_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int CREATE_ATTEMPTS = 1000;

std::mt19937_64& Generator() {
  static std::mt19937_64 gen = [] {
    std::random_device device;
    static int anchor;
    std::seed_seq seq{device(), device(), static_cast<unsigned>(DosMonotonicMs()),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(&anchor))};
    return std::mt19937_64(seq);
  }();
  return gen;
}

// directory + separator when needed + "$ZOK$_" + six drawn characters.
void DrawName(char* buffer, const char* directory) {
  size_t len = std::strlen(directory);
  std::memcpy(buffer, directory, len);
  if (len > 0 && directory[len - 1] != '\\' && directory[len - 1] != '/' && directory[len - 1] != ':')
    buffer[len++] = '\\';
  std::memcpy(buffer + len, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
  len += sizeof TEMP_PREFIX - 1;
  uint64_t r = Generator()();
  for (int i = 0; i < 6; i++) {
    buffer[len++] = TEMP_ALPHABET[r % (sizeof TEMP_ALPHABET - 1)];
    r /= sizeof TEMP_ALPHABET - 1;
  }
  buffer[len] = 0;
}

}  // namespace

void DrawTempName(char* buffer, const char* directory) { DrawName(buffer, directory); }

void MakeTempName(char* buffer, const char* directory) {
  do DrawName(buffer, directory);
  while (DosGetAttr(buffer) != -1);
}

int CreateTempFile(char* buffer, const char* directory) {
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; attempt++) {
    MakeTempName(buffer, directory);
    int h = DosCreateNew(buffer, 0);
    if (h >= 0) return h;
    if (dos_error != DOSERR_FILE_EXISTS) break;
  }
  char text[320];
  std::snprintf(text, sizeof text, "Cannot create %s", ShownDiskPath(buffer));
  ShowMessage("ERROR", text, 4);
  ErrExit(ERR_NONE, EXIT_FATAL);
}
