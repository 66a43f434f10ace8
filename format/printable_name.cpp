// printable_name.cpp - names made safe to print: control characters shown as '_'.
#include "format/printable_name.h"

#include "frame/state.h"

// Copies a name for display one byte at a time, leaving the original untouched for opening files;
// the other two functions end up here.
const char* PrintableName(const char* name, char* out, size_t size) {
  size_t i = 0;
  for (; name[i] != 0 && i + 1 < size; i++) {
    // Where char is signed, bytes above 127 would be negative and count as control characters
    // without this cast.
    unsigned char c = static_cast<unsigned char>(name[i]);
    out[i] = (c < 32 || c == 127) ? '_' : name[i];
  }
  out[i] = 0;
  return out;
}

const char* ShownName(const char* name, char* out, size_t size) { return PrintableName(name, out, size); }

const char* ShownArchiveName() {
  static char shown[sizeof frame.archive_name];
  return ShownName(frame.archive_name, shown, sizeof shown);
}
