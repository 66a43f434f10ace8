// shutdown.cpp - Shutdown and the registry of temporary files.
//
// SHUT_FILES closes what a command had open and deletes what it leaves half-done, so
// that an interrupted command leaves no temporary file and every original as it was
// (the archive moved aside gets its name back).
#include "frame/shutdown.h"

#include <cstdio>
#include <cstring>

#include "codec/decompress20.h"
#include "codec/parallel_parse.h"
#include "console/mouse.h"
#include "console/progress.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "extract/confined_output.h"
#include "files/collect_files.h"
#include "files/mask_list.h"
#include "frame/ordered_workers.h"
#include "frame/state.h"
#include "frame/wipe.h"
#include "memory/ems.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "update/temp_files.h"

namespace {

char registry[TEMP_REGISTRY_SIZE][TEMP_NAME_SIZE];

void CloseHandle(int& handle) {
  if (handle > 4) DosClose(handle);
  handle = 0;
}

void DeleteName(char* name) {
  if (name[0]) DosDelete(name);
  name[0] = 0;
}

void ShutFiles() {
  CloseHandle(cmd_files.archive_handle);
  CloseHandle(cmd_files.new_archive_handle);
  CloseHandle(cmd_files.mask_spill_handle);
  CloseHandle(cmd_files.data_handle);
  CloseHandle(cmd_files.swap_handle);
  CloseHandle(cmd_files.view_handle);
  unpack_view_hook = nullptr;  // a view ended by an error leaves no viewer behind
  ReleaseHistory(false);
  EndConfinedOutput();
  if (cmd_files.view_file[0]) {
    DosSetAttr(cmd_files.view_file, 0);
    DeleteName(cmd_files.view_file);
    if (cmd_files.view_dir[0]) DosRemoveTree(cmd_files.view_dir);  // what else a program put there too
    cmd_files.view_dir[0] = 0;
  }
  ClearMasks();
  if (cmd_files.extracting[0] && (frame.command[0] == 'X' || frame.command[0] == 'E'))
    DeleteName(cmd_files.extracting);
  RestoreMovedArchive();
  DeleteName(cmd_files.swap_name);
  if (cmd_files.temp_archive2[0])
    DeleteName(cmd_files.temp_archive2);
  else
    DeleteName(cmd_files.temp_archive);
  DeleteRegisteredTemps();
  CleanUpUpdateTemps();
}

void ShutScreen() {
  MouseHide();
  ScreenShutdown();
  FlushPlainOutput();
}

}  // namespace

void RegisterTempName(const char* path) {
  if (path == nullptr || path[0] == 0) return;
  for (auto& slot : registry)
    if (std::strcmp(slot, path) == 0) return;
  for (auto& slot : registry)
    if (slot[0] == 0) {
      std::snprintf(slot, sizeof slot, "%s", path);
      return;
    }
}

void ForgetTempName(const char* path) {
  for (auto& slot : registry)
    if (std::strcmp(slot, path) == 0) slot[0] = 0;
}

void DeleteRegisteredTemps() {
  for (auto& slot : registry) DeleteName(slot);
}

void ForgetRegisteredTemps() {
  for (auto& slot : registry) slot[0] = 0;
}

bool ArchiveMovedAside() { return collect.moved_archive[0] != 0; }

void ReleaseHistoryForAbort() { ReleaseHistory(true); }

void Shutdown(int flags) {
  WipePassword();
  if (flags & SHUT_FILES) OrderedWorkers::StopAll();  // workers read files that close now
  if (flags & SHUT_FILES) StopCallerPieceRuns();      // so does a large file's parse in pieces
  if (flags & SHUT_FILES) ShutFiles();
  if (flags & SHUT_SCREEN) ShutScreen();
  if (flags & SHUT_MEMORY) {
    WipePassword();
    ReleaseMemory();
    EmsFree(memory.ems_handle);
    memory.ems_handle = -1;
  }
}
