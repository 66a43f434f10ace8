// printable_name.h - a name read from an archive or a directory, made safe to print.
//
// Member names and archive names come from outside: a control character in one (an
// escape sequence, a carriage return) would reach the terminal as a command when the
// name is printed. DOS names never hold control characters, so showing each of them as
// '_' changes nothing for a name a DOS program could have stored.
#pragma once

#include <cstddef>

// Copies name into out (size bytes, size > 0; always terminated, cut when longer) with
// every control character (codes 1 to 31 and 127) replaced by '_'. Returns out.
const char* PrintableName(const char* name, char* out, size_t size);

// An archive name as messages show it: as the user spelled it (PrintableName). On DOS
// every name came back upper case; here the spelling is the file's own.
const char* ShownName(const char* name, char* out, size_t size);

// frame.archive_name as messages show it (ShownName), in a buffer that the next call
// overwrites.
const char* ShownArchiveName();
