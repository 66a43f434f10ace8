// sfx_module.cpp - WriteSfxModule, PutSfxModule and SfxNameOf.
#include "update/sfx_module.h"

#include <cstdio>
#include <cstring>

#include "console/dialogs.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/finish_archive.h"

// A short count, as on a full disk, also becomes -1, so the caller need only test for a negative
// result.
long WriteSfxModule(int handle) {
  long n = DosWrite(handle, sfx_image, sfx_image_size);
  return n == static_cast<long>(sfx_image_size) ? n : -1;
}

uint32_t PutSfxModule(int handle) {
  if (options.sfx_module[0]) {
    int module = SafeOpen(options.sfx_module, DOS_READ | DOS_DENY_WRITE);
    // Behind a longer module no reader would find the archive: refused before it is written.
    int64_t size = SafeSeek(module, 0, DOS_SEEK_END);
    // Measuring the size left the position at the end; without this rewind the copy to the end
    // would start there and find no bytes.
    SafeSeek(module, 0, DOS_SEEK_SET);
    if (size > static_cast<int64_t>(LongestFoundModule())) {
      SafeClose(module);
      char limit[80];
      // Each doubled %% comes out as a single %, so limit begins with "%^%#e" like the title text
      // and has its number already filled in.
      std::snprintf(limit, sizeof limit, "%%^%%#eThe module may be at most %u bytes long\n", LongestFoundModule());
      AskQuestion(4, "ERROR", "%^%#eSFX module too large\n", limit, "");
      ErrExit(ERR_NONE, EXIT_FATAL);
    }
    uint32_t length = CopyBytes(module, handle, COPY_TO_END);
    SafeClose(module);
    return length;
  }
  if (WriteSfxModule(handle) < 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  return sfx_image_size;
}

void SfxNameOf(char* out, unsigned size, const char* archive_name) {
  const char* base = archive_name;
  for (const char* p = archive_name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  // The dot is searched from base on, so one in a directory name does not count: A.B\DATA gives
  // A.B\DATA.EXE, and A.B\DATA.ZOK gives the same. keep is measured from archive_name, which
  // preserves the path.
  const char* dot = std::strrchr(base, '.');
  int keep = dot ? static_cast<int>(dot - archive_name) : static_cast<int>(std::strlen(archive_name));
  std::snprintf(out, size, "%.*s.EXE", keep, archive_name);
}
