// list_word.cpp - ReadListWord: the words of a list file, read through a 100-byte buffer.
#include <cstdint>

#include "files/safe_io.h"
#include "frame/command_line.h"
#include "platform/platform.h"

namespace {

// Read state per open list file (a list may name another list while it is read).
struct ListReader {
  int handle = 0;
  unsigned char buffer[100];
  long length = 0;
  long pos = 0;
  int64_t file_pos = 0;  // where the handle stands after the last refill
};
ListReader readers[8];

// The reader of handle. A reader whose handle no longer stands where it left it belongs
// to a file that was closed before its end (a command ended by an error): the handle
// number now names another file, which starts afresh.
ListReader& ReaderFor(int handle) {
  for (ListReader& r : readers)
    if (r.handle == handle) {
      if (DosTell(handle) != r.file_pos) {
        r = ListReader();
        r.handle = handle;
        r.file_pos = DosTell(handle);
      }
      return r;
    }
  for (ListReader& r : readers)
    if (r.handle == 0) {
      r = ListReader();
      r.handle = handle;
      r.file_pos = DosTell(handle);
      return r;
    }
  readers[7] = ListReader();
  readers[7].handle = handle;
  readers[7].file_pos = DosTell(handle);
  return readers[7];
}

// The next byte, or -1 at the end of the file (the reader is then released).
int NextByte(ListReader& r) {
  if (r.pos >= r.length) {
    r.length = SafeRead(r.handle, r.buffer, sizeof r.buffer);
    r.pos = 0;
    if (r.length > 0) r.file_pos += r.length;
    if (r.length <= 0) return -1;
  }
  return r.buffer[r.pos++];
}

int PeekByte(ListReader& r) {
  int c = NextByte(r);
  if (c >= 0) r.pos--;
  return c;
}

}  // namespace

int ReadListWord(int handle, char* buffer) {
  ListReader& r = ReaderFor(handle);
  int c;
  do {
    c = NextByte(r);
  } while (c >= 0 && c <= 32);
  if (c < 0) {
    r.handle = 0;
    buffer[0] = 0;
    return 0;
  }
  int len = 0;
  buffer[len++] = static_cast<char>(c);
  while (len < 79) {
    c = PeekByte(r);
    if (c < 0 || c <= 32) break;
    buffer[len++] = static_cast<char>(NextByte(r));
  }
  buffer[len] = 0;
  return 1;
}
