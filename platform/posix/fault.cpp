// fault.cpp - fault injection for the file services, driven by ZOK_FAULT (for tests).
//
// ZOK_FAULT is a comma-separated list of settings:
//   write_enospc=N  writes fail with ENOSPC (a full disk) once N bytes have been written
//   write_eio=N     writes fail with EIO (a medium error: the critical-error path)
//   read_eio=N      reads fail with EIO once N bytes have been read
//   match=TEXT      only files whose host path contains TEXT (any case) are affected
//   times=K         a medium error clears after K failures (to exercise Retry)
//   worker_enospc=N positioned writes of worker threads (DosWriteAt) fail with ENOSPC
//                   past byte N of their file; the other settings leave them alone
// Byte counts are totals over all affected handles of the run.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/posix/posix_internal.h"

namespace {

struct FaultSettings {
  bool loaded = false;
  int write_errno = 0;
  uint64_t write_limit = 0;
  int read_errno = 0;
  uint64_t read_limit = 0;
  std::string match;
  long times = -1;  // -1: the fault stays
  int64_t worker_write_limit = -1;  // -1: none
  uint64_t written = 0;
  uint64_t read = 0;
};

FaultSettings fault;
std::vector<std::string> handle_paths;  // host path by handle, for the match filter

bool Affected(int handle) {
  if (handle <= 4) return false;
  if (fault.match.empty()) return true;
  if (static_cast<size_t>(handle) >= handle_paths.size()) return false;
  return strcasestr(handle_paths[handle].c_str(), fault.match.c_str()) != nullptr;
}

int Before(int handle, size_t* limit, int err, uint64_t cap, uint64_t used) {
  if (err == 0 || !Affected(handle)) return 0;
  if (err != ENOSPC && fault.times == 0) return 0;  // the medium error has cleared
  if (used < cap) {
    uint64_t left = cap - used;
    if (*limit > left) *limit = static_cast<size_t>(left);
    return 0;
  }
  *limit = 0;
  if (err != ENOSPC && fault.times > 0) fault.times--;
  return err;
}

}  // namespace

void DosLoadFaultSettings() {
  fault = FaultSettings();
  fault.loaded = true;
  const char* env = std::getenv("ZOK_FAULT");
  if (env == nullptr) return;
  std::string text = env;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
    if (key == "write_enospc") {
      fault.write_errno = ENOSPC;
      fault.write_limit = n;
    } else if (key == "write_eio") {
      fault.write_errno = EIO;
      fault.write_limit = n;
    } else if (key == "read_eio") {
      fault.read_errno = EIO;
      fault.read_limit = n;
    } else if (key == "match") {
      fault.match = value;
    } else if (key == "times") {
      fault.times = static_cast<long>(n);
    } else if (key == "worker_enospc") {
      fault.worker_write_limit = static_cast<int64_t>(n);
    }
    pos = comma + 1;
  }
}

int FaultBeforeRead(int handle, size_t* limit) {
  if (!fault.loaded) DosLoadFaultSettings();
  return Before(handle, limit, fault.read_errno, fault.read_limit, fault.read);
}

int FaultBeforeWrite(int handle, size_t* limit) {
  if (!fault.loaded) DosLoadFaultSettings();
  return Before(handle, limit, fault.write_errno, fault.write_limit, fault.written);
}

void FaultAfterTransfer(int handle, bool writing, size_t done) {
  if (!Affected(handle)) return;
  (writing ? fault.written : fault.read) += done;
}

void FaultTrackHandle(int handle, const std::string& host_path) {
  if (handle < 0) return;
  if (static_cast<size_t>(handle) >= handle_paths.size()) handle_paths.resize(handle + 1);
  handle_paths[handle] = host_path;
}

void FaultForgetHandle(int handle) {
  if (handle >= 0 && static_cast<size_t>(handle) < handle_paths.size()) handle_paths[handle].clear();
}

bool DosFaultsMayAffectReads(int handle) {
  if (!fault.loaded) DosLoadFaultSettings();
  return fault.read_errno != 0 && Affected(handle);
}

bool DosFaultsMayAffectWrites() {
  if (!fault.loaded) DosLoadFaultSettings();
  return fault.write_errno != 0;
}

int64_t FaultWorkerWriteLimit() { return fault.worker_write_limit; }
