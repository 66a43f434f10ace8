// wildcards.cpp - the DOS-style wildcard comparison of names and masks.
#include "files/wildcards.h"

#include <cstring>

#include "frame/state.h"

namespace {

// WildMatch cuts mask and name at the same borders and accepts only when the directories (if the
// mode compares them), the name parts and the extensions agree. The pieces are pointers with
// lengths into the caller's strings, so nothing is copied and a piece need not end in a zero. Case
// is folded for A to Z only.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
inline bool SameChar(char a, char b) { return Upper(a) == Upper(b) || (IsSeparator(a) && IsSeparator(b)); }

// One name part or extension of the mask against the name's.
bool PartMatches(const char* mask, size_t mask_len, const char* name, size_t name_len) {
  for (size_t i = 0;; i++) {
    if (i == mask_len) return i >= name_len;
    char m = mask[i];
    if (m == '*') return true;
    if (i >= name_len) {
      if (m != '?') return false;
      continue;
    }
    if (m != '?' && Upper(m) != Upper(name[i])) return false;
  }
}

// Splits a bare name (no directory) at its last dot; a leading dot belongs to the name.
void SplitAtDot(const char* s, size_t* base_len, const char** ext, size_t* ext_len) {
  size_t len = std::strlen(s);
  const char* dot = std::strrchr(s, '.');
  // "README" and "README." both get an empty extension, which the '*' after the dot in "*.*"
  // accepts.
  if (dot == nullptr || dot == s) {
    *base_len = len;
    *ext = s + len;
    *ext_len = 0;
  } else {
    *base_len = static_cast<size_t>(dot - s);
    *ext = dot + 1;
    *ext_len = len - *base_len - 1;
  }
}

// The directory of path without its drive.
void DirWithoutDrive(const char* path, const char** dir, size_t* dir_len) {
  size_t len = DirPartLength(path);
  *dir = path;
  // "C:\A\F.TXT" has length 5 and leaves "\A\"; the length test also keeps path[1] unread for an
  // empty path.
  if (len >= 2 && path[1] == ':') {
    *dir += 2;
    len -= 2;
  }
  *dir_len = len;
}

}  // namespace

bool HasWildcards(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

size_t DirPartLength(const char* path) {
  size_t len = 0;
  for (size_t i = 0; path[i]; i++)
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) len = i + 1;
  return len;
}

bool SameDirectory(const char* a, size_t a_len, const char* b, size_t b_len) {
  return a_len == b_len && DirectoryBeginsWith(a, a_len, b, b_len);
}

bool DirectoryBeginsWith(const char* dir, size_t dir_len, const char* prefix, size_t prefix_len) {
  // WildMatch passes directories with their closing separator, so "SUB\" is no prefix of
  // "SUBWAY\".
  if (prefix_len > dir_len) return false;
  for (size_t i = 0; i < prefix_len; i++)
    if (!SameChar(dir[i], prefix[i])) return false;
  return true;
}

bool IsTempName(const char* name) {
  static const char tag[] = "$ZOK$_";
  // A shorter name differs at its ending zero, so nothing beyond it is read.
  for (size_t i = 0; i < sizeof tag - 1; i++)
    if (Upper(name[i]) != tag[i]) return false;
  return true;
}

int WildMatch(const char* mask, const char* name, int mode) {
  if (mode != WILD_IGNORE_DIR) {
    const char *mdir, *ndir;
    size_t mlen, nlen;
    DirWithoutDrive(mask, &mdir, &mlen);
    DirWithoutDrive(name, &ndir, &nlen);
    bool prefix = mode == WILD_DIR_PREFIX &&
                  (HasWildcards(mask) || (options.recurse != 0 && !frame.shell_mode));
    // An empty mask directory is a prefix of any other: in prefix mode "*.TXT" takes "SUB\A.TXT",
    // while the length test of SameDirectory refuses it.
    if (prefix ? !DirectoryBeginsWith(ndir, nlen, mdir, mlen) : !SameDirectory(ndir, nlen, mdir, mlen)) return 0;
  }
  const char* mbase = mask + DirPartLength(mask);
  const char* nbase = name + DirPartLength(name);
  if (IsTempName(nbase)) return 0;
  size_t mb, nb, me, ne;
  const char *mext, *next;
  SplitAtDot(mbase, &mb, &mext, &me);
  SplitAtDot(nbase, &nb, &next, &ne);
  return PartMatches(mbase, mb, nbase, nb) && PartMatches(mext, me, next, ne) ? 1 : 0;
}
