// terminfo_fuzz.cpp - compiled terminfo entries: TerminfoHasCup reads any bytes within them
// and gives one of its three answers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly size bytes: an over-read is seen
  int answer = TerminfoHasCup(copy.data(), copy.size());
  if (answer < -1 || answer > 1) abort();
  return 0;
}
