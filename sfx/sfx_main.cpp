// sfx_main.cpp - the self-extractor module's entry: banner, command, the search for the
// archive behind the module's own image, and the run from the first block to "Done".
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/bit_reader.h"
#include "codec/checksum.h"
#include "codec/method20_tables.h"
#include "sfx/sfx_state.h"

// The state lives in zeroed memory and is constructed at start, so that its initial
// values do not take room in the module's image.
alignas(SfxState) static unsigned char sfx_storage[sizeof(SfxState)];
SfxState& sfx = *reinterpret_cast<SfxState*>(sfx_storage);

namespace {

[[noreturn]] void ShowUsageAndExit() {
  SfxPrint("\r\nUsage:  ZOKSFX [-command]\r\n");
  SfxPrint("\r\nCommands:");
  SfxPrint("\r\ne: Extract from archive (default)          t: Test archive");
  SfxPrint("\r\nv: List contents of archive\r\n");
  std::exit(0);
}

// The command from the command tail (the arguments joined as DOS passes them).
char ParseCommand(int argc, char** argv) {
  char tail[128] = {};
  size_t len = 0;
  for (int i = 1; i < argc && len + 1 < sizeof tail; i++) {
    if (i > 1) tail[len++] = ' ';
    for (const char* a = argv[i]; *a && len + 1 < sizeof tail; a++) tail[len++] = *a;
  }
  const char* t = tail;
  while (*t == ' ' || *t == '\t') t++;
  if (*t == 0) return 'E';
  unsigned char third = static_cast<unsigned char>(t[1] ? t[2] : 0);
  if ((t[0] == '-' || t[0] == '/') && t[1] != 0 && (third < 0x21 || third > 0x7E)) {
    switch (t[1] | 0x20) {
      case 'e': return 'E';
      case 't': return 'T';
      case 'v': return 'V';
      default: break;
    }
  }
  ShowUsageAndExit();
}

// The marker is assembled here, so that the module's image never holds its bytes (the
// search below would find the module itself).
void MarkerBytes(uint8_t* marker) {
  static const char reversed[] = "!koZ";
  for (int i = 0; i < 4; i++) marker[i] = static_cast<uint8_t>(reversed[3 - i]);
  marker[4] = 0x1A;
  marker[5] = 0x07;
  marker[6] = 0x00;
}

// Finds the archive's MarkerBlock below SFX_SEARCH_LIMIT; false when there is none.
bool FindArchive() {
  uint8_t marker[MARKER_SIZE];
  MarkerBytes(marker);
  uint8_t buffer[SFX_SEARCH_READ];
  for (uint32_t pos = 0; pos < SFX_SEARCH_LIMIT; pos += SFX_SEARCH_STEP) {
    if (SfxSeek(sfx.handle, pos) < 0) return false;
    long got = SfxRead(sfx.handle, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (long i = 0; i + static_cast<long>(MARKER_SIZE) < got; i++) {
      if (buffer[i] == marker[0] && std::memcmp(buffer + i + 1, marker + 1, MARKER_SIZE - 1) == 0) {
        sfx.archive_start = pos + static_cast<uint32_t>(i);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void SfxWipePassword() {
  volatile char* p = sfx.password;
  for (size_t i = 0; i < sizeof sfx.password; i++) p[i] = 0;
}

[[noreturn]] void SfxFail(const char* text) {
  if (sfx.writing) SfxDiscardOutput(&sfx.out);
  SfxPrint(text);
  SfxWipePassword();
  std::exit(1);
}

bool SfxReadExact(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    long n = SfxRead(sfx.handle, static_cast<uint8_t*>(buffer) + done, count - done);
    if (n < 0) SfxFail("\r\nRead error");
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int main(int argc, char** argv) {
  new (&sfx) SfxState();
  SfxPrint("\r\nZOK SFX archive");
  SfxPrint("\r\nSFX module version 2.01\r\n");
  sfx.command = ParseCommand(argc, argv);
  SfxInstallBreak();
  InitCrcTable();

  static_assert(WINDOW_SIZE + DECODE_INPUT_BYTES <= 73760 + 512, "the module's memory block");
  sfx.window = static_cast<uint8_t*>(std::malloc(WINDOW_SIZE + DECODE_INPUT_BYTES));
  if (sfx.window == nullptr) SfxFail("\r\nNot enough memory");
  sfx.input = sfx.window + WINDOW_SIZE;

  sfx.handle = SfxOpenOwnProgram(sfx.path, sizeof sfx.path);
  if (sfx.handle < 0) std::exit(1);
  if (!FindArchive()) SfxFail("\r\nBroken archive");

  uint8_t bytes[MAIN_HEADER_SIZE];
  if (SfxSeek(sfx.handle, sfx.archive_start + MARKER_SIZE) < 0 || !SfxReadExact(bytes, sizeof bytes))
    SfxFail("\r\nBroken archive");
  ParseMainHeader(bytes, &sfx.main);
  SfxShowComment();
  SfxCheckAuthenticity(true);
  sfx.next_block = static_cast<int64_t>(sfx.archive_start) + MARKER_SIZE + sfx.main.head_size;

  if (sfx.command == 'V')
    SfxListLoop();
  else
    SfxExtractLoop();

  SfxCheckAuthenticity(false);
  SfxClose(sfx.handle);
  std::free(sfx.window);
  SfxPrint("\r\n\r\nDone");
  SfxWipePassword();
  return sfx.error;
}
