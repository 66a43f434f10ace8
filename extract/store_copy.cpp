// store_copy.cpp - StoreCopy: stored member data copied from the archive to the output.
#include "extract/store_copy.h"

#include <cstdint>

#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "frame/err_exit.h"

void StoreCopy() {
  constexpr int CHUNK = 8192;
  alignas(16) uint8_t buffer[CHUNK + 16];  // ReadPacked deciphers in 16-byte steps
  for (;;) {
    int n = ReadPacked(buffer, CHUNK);
    if (n < 0) ErrExit(ERR_READ, EXIT_FATAL);
    if (n == 0) break;
    if (stream.remaining_size >= 0 && n > stream.remaining_size) n = stream.remaining_size;
    WriteUnpacked(buffer, n);
    if (stream.remaining_size == VIEW_STOP_SIZE) break;
    if (stream.remaining_size >= 0) stream.remaining_size -= n;
  }
}
