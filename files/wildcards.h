// wildcards.h - the DOS-style wildcard comparison of names and masks.
//
// A name is split into drive ("X:"), directory (up to its last '\' or '/'), name part
// and extension (after the last dot; a leading dot starts the name part, so ".profile"
// has no extension). Name parts and extensions are compared whole, without regard to
// case: '?' matches any one character or the end, '*' ends the comparison of that part
// with success, and a part of the mask that ends without '*' requires the name's part
// to end too. So "*" matches names without an extension only, "*.*" every name, and
// "A*B.TXT" the same names as "A*.TXT". Names beginning with "$ZOK$_" (the program's
// temporary files) never match.
#pragma once

#include <cstddef>

enum WildMode : int {
  WILD_IGNORE_DIR = 0,  // directories are not compared
  WILD_SAME_DIR = 1,    // the directories must be equal
  WILD_DIR_PREFIX = 2,  // the name's directory must begin with the mask's when the mask has
                        // wildcards or -r/-r0 is on outside the shell; else equal
};

// 1 when name matches mask under mode, else 0. Both are zero-terminated, unchanged.
int WildMatch(const char* mask, const char* name, int mode);

// True when text contains '*' or '?'.
bool HasWildcards(const char* text);

// Length of the drive and directory prefix of path: up to and including its last
// separator ('\' or '/'), or just "X:" when there is none; 0 for a bare name.
size_t DirPartLength(const char* path);

// Whether the directories a (length a_len) and b (b_len) are equal, or whether a begins
// with b; without regard to case, '\' and '/' counting as the same separator.
bool SameDirectory(const char* a, size_t a_len, const char* b, size_t b_len);
bool DirectoryBeginsWith(const char* dir, size_t dir_len, const char* prefix, size_t prefix_len);

// Whether name begins with "$ZOK$_" (without regard to case).
bool IsTempName(const char* name);
