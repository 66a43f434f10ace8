// list_word_fuzz.cpp - list files: ReadListWord must give back exactly the file's words,
// each cut into pieces of at most 79 characters, whatever the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame/command_line.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base ? base : "/tmp") + "/zok-list-fuzz-" + std::to_string(getpid());
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // The expected words: runs of bytes above 32, in pieces of 79.
  std::vector<std::string> expected;
  std::string run;
  for (size_t i = 0; i <= size; i++) {
    if (i < size && data[i] > 32) {
      run += static_cast<char>(data[i]);
      if (run.size() == 79) {
        expected.push_back(run);
        run.clear();
      }
    } else if (!run.empty()) {
      expected.push_back(run);
      run.clear();
    }
  }

  int handle = DosOpen(path.c_str(), DOS_READ);
  if (handle < 0) abort();
  char word[80];
  size_t n = 0;
  while (ReadListWord(handle, word)) {
    if (n >= expected.size() || expected[n] != word) abort();
    n++;
  }
  if (n != expected.size()) abort();
  DosClose(handle);
  std::remove(path.c_str());
  return 0;
}
