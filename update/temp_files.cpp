// temp_files.cpp - exclusive temporary names and the clean-up registry of the update commands.
#include "update/temp_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/err_exit.h"
#include "platform/platform.h"

namespace {
constexpr int MAX_REGISTERED = 8;
char registered[MAX_REGISTERED][UPDATE_TEMP_NAME_SIZE];
int* handles[MAX_REGISTERED];
bool at_exit_installed = false;
uint32_t name_seed = 0;
}  // namespace

int CreateUpdateTemp(char* name, const char* dir) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (name_seed == 0) name_seed = static_cast<uint32_t>(DosMonotonicMs() * 2654435761u) ^ DosNow();
  for (int attempt = 0; attempt < 1000; attempt++) {
    char suffix[7];
    for (int i = 0; i < 6; i++) {
      name_seed = name_seed * 1103515245u + 12345u;
      suffix[i] = digits[(name_seed >> 16) % 36];
    }
    suffix[6] = 0;
    size_t dir_len = std::strlen(dir);
    const char* sep = (dir_len == 0 || std::strchr("\\/:", dir[dir_len - 1])) ? "" : "\\";
    std::snprintf(name, UPDATE_TEMP_NAME_SIZE, "%s%s$ZOK$_%s", dir, sep, suffix);
    int handle = DosCreateNew(name, 0);
    if (handle > 0) return handle;
    if (dos_error != DOSERR_FILE_EXISTS) break;
  }
  ErrExit(ERR_CREATE, EXIT_FATAL);
}

void RegisterUpdateTemp(const char* name) {
  if (!at_exit_installed) {
    std::atexit(CleanUpUpdateTemps);
    at_exit_installed = true;
  }
  for (auto& slot : registered) {
    if (slot[0] == 0) {
      std::snprintf(slot, sizeof slot, "%s", name);
      return;
    }
  }
}

void ForgetUpdateTemp(const char* name) {
  for (auto& slot : registered) {
    if (slot[0] != 0 && std::strcmp(slot, name) == 0) slot[0] = 0;
  }
}

void RegisterUpdateHandle(int* handle) {
  for (auto& slot : handles) {
    if (slot == handle) return;
    if (slot == nullptr) {
      slot = handle;
      return;
    }
  }
}

void CleanUpUpdateTemps() {
  for (int* handle : handles) {
    if (handle != nullptr && *handle > 4) DosClose(*handle);
    if (handle != nullptr) *handle = 0;
  }
  for (auto& slot : registered) {
    if (slot[0] != 0) {
      DosDelete(slot);
      slot[0] = 0;
    }
  }
}

void SyncArchiveDirectory(const char* path) {
  (void)path;  // the platform's directory flush is called here once it exists
}
