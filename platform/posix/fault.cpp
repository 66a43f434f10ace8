// fault.cpp - fault injection for the file services, driven by ZOK_FAULT (for tests).
//
// ZOK_FAULT is a comma-separated list of settings:
//   write_enospc=N  writes fail with ENOSPC (a full disk) once N bytes have been written
//   write_eio=N     writes fail with EIO (a medium error: the critical-error path)
//   read_eio=N      reads fail with EIO once N bytes have been read
//   read_eio_at=N   reads of each affected file fail with EIO from its byte N on; with
//                   times=K each file's error clears after K failures of that file. The
//                   error sits at a place in the file, so it comes at the same byte
//                   whichever thread reads it first; a worker's positioned read
//                   (DosReadAt) meets it without counting a failure, as the read is then
//                   made again by the main thread, which counts it.
//   match=TEXT      only files whose host path contains TEXT (any case) are affected
//   times=K         a medium error clears after K failures (to exercise Retry)
//   worker_enospc=N positioned writes of worker threads (DosWriteAt) fail with ENOSPC
//                   past byte N of their file; the other settings leave them alone
// Byte counts are totals over all affected handles of the run.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/posix_internal.h"

namespace {

struct FaultSettings {
  bool loaded = false;
  int write_errno = 0;
  uint64_t write_limit = 0;
  int read_errno = 0;
  uint64_t read_limit = 0;
  int read_at_errno = 0;  // read_eio_at: the error's place in every affected file
  uint64_t read_at = 0;
  std::map<std::string, long> failures;  // read_eio_at: failures counted by path
  std::string match;
  long times = -1;  // -1: the fault stays
  int64_t worker_write_limit = -1;  // -1: none
  uint64_t written = 0;
  uint64_t read = 0;
};

// Workers read (DosReadAt) while the main thread reads, opens and closes files.
std::mutex fault_mutex;
FaultSettings fault;
std::vector<std::string> handle_paths;  // host path by handle, for the match filter

void LoadSettings();
void EnsureLoaded() {
  if (!fault.loaded) LoadSettings();
}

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

// read_eio_at: lowers *limit to the bytes before the error's place; the errno when the
// read starts at or past it (counted as a failure of the file when count is set).
int BeforeReadAt(int handle, int64_t offset, size_t* limit, bool count) {
  if (fault.read_at_errno == 0 || !Affected(handle) || static_cast<size_t>(handle) >= handle_paths.size()) return 0;
  const std::string& path = handle_paths[handle];
  if (fault.times >= 0 && fault.failures[path] >= fault.times) return 0;  // cleared for this file
  uint64_t at = static_cast<uint64_t>(offset);
  if (at + *limit <= fault.read_at) return 0;
  if (at < fault.read_at) {
    *limit = static_cast<size_t>(fault.read_at - at);
    return 0;
  }
  struct stat st;
  if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && at >= static_cast<uint64_t>(st.st_size)) return 0;  // the end
  *limit = 0;
  if (count) fault.failures[path]++;
  return fault.read_at_errno;
}

void LoadSettings() {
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
    } else if (key == "read_eio_at") {
      fault.read_at_errno = EIO;
      fault.read_at = n;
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

}  // namespace

void DosLoadFaultSettings() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  LoadSettings();
}

int FaultBeforeRead(int handle, size_t* limit) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  if (fault.read_at_errno != 0 && Affected(handle)) {
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here >= 0) {
      if (int err = BeforeReadAt(handle, here, limit, true)) return err;
    }
  }
  return Before(handle, limit, fault.read_errno, fault.read_limit, fault.read);
}

int FaultBeforeReadAt(int handle, int64_t offset, size_t* limit) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return BeforeReadAt(handle, offset, limit, false);
}

int FaultBeforeWrite(int handle, size_t* limit) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return Before(handle, limit, fault.write_errno, fault.write_limit, fault.written);
}

void FaultAfterTransfer(int handle, bool writing, size_t done) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  if (!Affected(handle)) return;
  (writing ? fault.written : fault.read) += done;
}

void FaultTrackHandle(int handle, const std::string& host_path) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  if (handle < 0) return;
  if (static_cast<size_t>(handle) >= handle_paths.size()) handle_paths.resize(handle + 1);
  handle_paths[handle] = host_path;
}

void FaultForgetHandle(int handle) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  if (handle >= 0 && static_cast<size_t>(handle) < handle_paths.size()) handle_paths[handle].clear();
}

bool DosFaultsMayAffectReads(int handle) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return (fault.read_errno != 0 || fault.read_at_errno != 0) && Affected(handle);
}

bool DosFaultsCountReadsInOrder(int handle) {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return fault.read_errno != 0 && Affected(handle);
}

bool DosFaultsMayAffectWrites() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return fault.write_errno != 0;
}

int64_t FaultWorkerWriteLimit() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  EnsureLoaded();
  return fault.worker_write_limit;
}
