// confined_output.cpp - maps destination paths onto the confined platform services.
#include "extract/confined_output.h"

#include <cstring>
#include <string>

#include "files/safe_io.h"
#include "frame/state.h"
#include "platform/beneath.h"
#include "platform/platform.h"

namespace {

const CreateServices kConfinedCreation = {ConfinedCreateNew, ConfinedCreate, ConfinedMkdir};

bool active = false;
std::string root;  // dest_path as given, the prefix of every confined path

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

}  // namespace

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
  if (create_services == &kConfinedCreation) create_services = nullptr;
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
