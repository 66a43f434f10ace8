// temp_files.cpp - exclusive temporary names and the clean-up registry of the update commands.
#include "update/temp_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "platform/platform.h"

namespace {
// A name slot is free when its first byte is 0, a handle slot when it is null. CleanUpUpdateTemps
// walks both tables and the volume list, so whatever is still registered when it runs is closed or
// deleted.
constexpr int MAX_REGISTERED = 16;
char registered[MAX_REGISTERED][UPDATE_TEMP_NAME_SIZE];
int* handles[MAX_REGISTERED];
bool at_exit_installed = false;
std::vector<std::string> created_volumes;  // a set may have any number of volumes

// Called at the first registration, not at load time. Exit handlers and static destructors run in
// reverse order, so a handler installed after created_volumes was constructed still finds the
// vector alive.
void InstallAtExit() {
  if (!at_exit_installed) {
    std::atexit(CleanUpUpdateTemps);
    at_exit_installed = true;
  }
}
}  // namespace

int CreateUpdateTemp(char* name, const char* dir) {
  // Checked here because CreateTempFile is not told how large name is.
  if (std::strlen(dir) + TEMP_NAME_CHARS + 2 > UPDATE_TEMP_NAME_SIZE) ErrExit(ERR_CREATE, EXIT_FATAL);
  return CreateTempFile(name, dir);  // exclusive: never an existing name
}

void RegisterCreatedVolume(const char* name) {
  InstallAtExit();
  created_volumes.emplace_back(name);
}

void KeepCreatedVolumes() { created_volumes.clear(); }

void RegisterUpdateTemp(const char* name) {
  InstallAtExit();
  for (auto& slot : registered) {
    if (slot[0] == 0) {
      std::snprintf(slot, sizeof slot, "%s", name);
      return;
    }
  }
}

void ForgetUpdateTemp(const char* name) {
  for (auto& slot : registered) {
    // The comparison is exact, so the caller must pass the same spelling it registered. The
    // emptied slot can be used again.
    if (slot[0] != 0 && std::strcmp(slot, name) == 0) slot[0] = 0;
  }
}

// Keeps the variable's address, not its value, so clean-up sees whatever handle it holds at that
// moment. Slots are never released, which is why a repeated registration of the same variable must
// return early.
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
  // Handles are closed before the names are deleted, so no file is deleted while its registered
  // handle is open. Zeroing each variable and emptying each slot makes a second call find nothing
  // to do.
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
  for (const std::string& name : created_volumes) DosDelete(name.c_str());
  created_volumes.clear();
}

void SyncArchiveDirectory(const char* path) {
  if (DosCommitDir(path) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);
}
