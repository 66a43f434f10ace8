// confined_output.cpp - maps destination paths onto the confined platform services.
#include "extract/confined_output.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/safe_io.h"
#include "frame/state.h"
#include "platform/beneath.h"
#include "platform/platform.h"

namespace {

const CreateServices kConfinedCreation = {ConfinedCreateNew, ConfinedCreate, ConfinedMkdir};

int StagedCreateNew(const char* path, int attr);
int StagedReplace(const char* path, int attr);
const CreateServices kStagedCreation = {StagedCreateNew, StagedReplace, ConfinedMkdir};

// The output being written under a temporary name, and the name it is for.
struct Staged {
  bool active = false;
  bool existing = false;  // the target was there when the output began
  std::string temp;
  std::string target;
};
Staged staged;

bool active = false;
std::string root;
std::vector<std::string> ahead_files;  // made by CreateAheadFile, not yet adopted or deleted  // dest_path as given, the prefix of every confined path

bool SameIgnoringCase(char a, char b) {
  if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
  if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
  if (a == '/') a = '\\';
  if (b == '/') b = '\\';
  return a == b;
}

// The part of `path` below the destination, or nullptr for a path of the user's own.
const char* BelowRoot(const char* path) {
  if (!active) return nullptr;
  size_t n = root.size();
  if (std::strlen(path) < n) return nullptr;
  for (size_t i = 0; i < n; i++) {
    if (!SameIgnoringCase(path[i], root[i])) return nullptr;
  }
  const char* rest = path + n;
  // Member names are always made relative, so an absolute rest can only be a name the
  // user typed (below an empty destination, say). Anything else stays confined.
  if (rest[0] == '\\' || rest[0] == '/') return nullptr;
  return rest;
}

// Opens the root when it is not open yet; false (dos_error set) while it does not exist.
bool RootReady() {
  if (BeneathRootOpen()) return true;
  return BeneathOpenRoot(root.c_str()) == 0;
}

// A temporary file beside `path`, created exclusively; its handle, or -1.
int CreateBeside(const char* path, int attr, std::string& temp) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  std::string dir(path, static_cast<size_t>(base - path));
  std::string buffer(dir.size() + 32, '\0');
  for (int attempt = 0; attempt < 100; attempt++) {
    DrawTempName(buffer.data(), dir.c_str());
    const char* rel = BelowRoot(buffer.c_str());
    int h = rel == nullptr ? DosCreateNew(buffer.c_str(), attr)
                           : (RootReady() ? BeneathCreateExclusive(rel, attr) : -1);
    if (h >= 0) {
      temp = buffer.c_str();
      return h;
    }
    if (dos_error != DOSERR_FILE_EXISTS) return -1;
  }
  return -1;
}

int Stage(const char* path, int attr, bool existing) {
  CommitStagedOutput(false);  // a file begun and never finished (not expected)
  std::string temp;
  int h = CreateBeside(path, attr, temp);
  if (h < 0) return -1;
  staged.active = true;
  staged.existing = existing;
  staged.temp = temp;
  staged.target = path;
  // Shutdown deletes it when the command is interrupted (a cut name would name another file).
  if (temp.size() < sizeof cmd_files.extracting) std::memcpy(cmd_files.extracting, temp.c_str(), temp.size() + 1);
  return h;
}

// A path of the user's own (a Rename answer): the same rules through the plain services.
int UserReplaceable(const char* path) {
  int attr = DosGetAttr(path);
  if (attr < 0) return -1;
  if (attr & (ATTR_READONLY | ATTR_DIRECTORY)) {
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  return 0;
}

int StagedCreateNew(const char* path, int attr) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) {
    if (DosGetAttr(path) >= 0) {
      dos_error = DOSERR_FILE_EXISTS;
      return -1;
    }
  } else if (!RootReady() || BeneathNameFree(rel) != 0) {
    return -1;
  }
  return Stage(path, attr, false);
}

int StagedReplace(const char* path, int attr) {
  const char* rel = BelowRoot(path);
  int ok = rel == nullptr ? UserReplaceable(path) : (RootReady() ? BeneathReplaceable(rel) : -1);
  if (ok != 0 && dos_error != DOSERR_FILE_NOT_FOUND) return -1;
  return Stage(path, attr, ok == 0);
}

int PutInPlace() {
  const char* temp_rel = BelowRoot(staged.temp.c_str());
  const char* rel = BelowRoot(staged.target.c_str());
  if (temp_rel != nullptr && rel != nullptr)
    return RootReady() ? BeneathPutInPlace(temp_rel, rel, staged.existing) : -1;
  if (temp_rel != nullptr || rel != nullptr) return -1;
  if (staged.existing) {
    if (UserReplaceable(staged.target.c_str()) != 0 && dos_error != DOSERR_FILE_NOT_FOUND) return -1;
  } else if (DosGetAttr(staged.target.c_str()) >= 0) {
    dos_error = DOSERR_FILE_EXISTS;
    return -1;
  }
  return DosReplace(staged.temp.c_str(), staged.target.c_str());
}

}  // namespace

void BeginStagedOutput() { create_services = &kStagedCreation; }

int CommitStagedOutput(bool keep) {
  if (!staged.active) return 0;
  staged.active = false;
  int rc = keep ? PutInPlace() : 0;
  if (!keep || rc != 0) ConfinedDelete(staged.temp.c_str());
  cmd_files.extracting[0] = 0;
  return rc;
}

int CreateAheadFile(int attr, std::string& name) {
  if (!active) return -1;
  if (!RootReady()) return -2;
  std::string in_root = root + "A";  // a name below the root: its directory is the root
  int h = CreateBeside(in_root.c_str(), attr, name);
  if (h >= 0) ahead_files.push_back(name);
  return h;
}

void DiscardAheadFile(const std::string& name) {
  auto it = std::find(ahead_files.begin(), ahead_files.end(), name);
  if (it == ahead_files.end()) return;
  ahead_files.erase(it);
  ConfinedDelete(name.c_str());
}

int AdoptAheadFile(const std::string& name) {
  auto it = std::find(ahead_files.begin(), ahead_files.end(), name);
  if (it == ahead_files.end() || !staged.active) return -1;
  const char* from = BelowRoot(name.c_str());
  const char* to = BelowRoot(staged.temp.c_str());
  if (from == nullptr || to == nullptr || !RootReady() || BeneathMoveOwn(from, to) != 0) return -1;
  ahead_files.erase(it);
  return 0;
}

int64_t DestinationFreeSpace() { return active ? DosFreeSpace(root.empty() ? "." : root.c_str()) : -1; }

void BeginConfinedOutput(const char* dest) {
  EndConfinedOutput();
  root = dest != nullptr ? dest : "";
  // "OUT" and "OUT\" name the same root; paths below it always carry the separator.
  if (!root.empty() && root.back() != '\\' && root.back() != '/' && root.back() != ':') root += '\\';
  active = true;
  create_services = &kConfinedCreation;  // CreateWithPrompt and CreatePath go through us
}

void EndConfinedOutput() {
  // An interrupted E or X leaves its partial file registered: it goes through the same
  // root it was created through, so a directory swapped for a symlink since then cannot
  // turn the deletion into one outside the destination.
  if (active && cmd_files.extracting[0] != 0 && (frame.command[0] == 'X' || frame.command[0] == 'E')) {
    ConfinedDelete(cmd_files.extracting);
    cmd_files.extracting[0] = 0;
  }
  for (const std::string& name : ahead_files) ConfinedDelete(name.c_str());
  ahead_files.clear();
  staged.active = false;
  if (create_services == &kConfinedCreation || create_services == &kStagedCreation) create_services = nullptr;
  BeneathCloseRoot();
  active = false;
  root.clear();
}

int ConfinedCreateNew(const char* path, int attr) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosCreateNew(path, attr);
  return RootReady() ? BeneathCreateNew(rel, attr) : -1;
}

int ConfinedCreate(const char* path, int attr) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosCreate(path, attr);
  return RootReady() ? BeneathCreate(rel, attr) : -1;
}

int ConfinedMkdir(const char* path) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosMkdir(path);
  return RootReady() ? BeneathMkdir(rel) : -1;
}

int ConfinedGetAttr(const char* path) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosGetAttr(path);
  if (*rel == 0) return RootReady() ? ATTR_DIRECTORY : -1;  // the destination itself
  return RootReady() ? BeneathGetAttr(rel) : -1;
}

uint32_t ConfinedPathTime(const char* path) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosPathTime(path);
  return RootReady() ? BeneathPathTime(rel) : 0;
}

int ConfinedDelete(const char* path) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosDelete(path);
  return RootReady() ? BeneathDelete(rel) : -1;
}

int ConfinedSetAttr(const char* path, int attr) {
  const char* rel = BelowRoot(path);
  if (rel == nullptr) return DosSetAttr(path, attr);
  return RootReady() ? BeneathSetAttr(rel, attr) : -1;
}
