// stored_names.h - the names under which disk files are stored, and the backup name.
#pragma once

#include <cstddef>

// The name under which a disk file is stored: after the first ':'; a leading ".\" or
// "..\" prefix, then one '\' removed (C:..\SUB\A.TXT -> SUB\A.TXT, \WORK\A -> WORK\A,
// ..\..\X -> ..\X); the dot of a name stays (.profile, .git\config). destination holds
// at least strlen(source) + 1 bytes; it may not overlap source.
void ArchiveNameOf(char* destination, const char* source);

// The display name of a disk file under the path switch: exclude 1 (-ep) keeps the part
// after the last '\', '/' or ':'; exclude 2 (-ep1) drops the first base_len characters;
// 0 keeps the name. Returns a pointer into disk_name.
const char* DisplayNameOf(const char* disk_name, int exclude, int base_len);

// The stored name (ArchiveNameOf of the display name, '\' separators, the letters as
// spelled on disk) into
// out (out_size bytes). Returns false when it does not fit.
bool StoredNameOf(char* out, size_t out_size, const char* disk_name, int exclude, int base_len);

// -b: the archive name with its extension replaced by BAK, or by $BK when it is BAK
// already; a name without extension gets ".BAK". out holds out_size bytes.
void BackupNameOf(char* out, size_t out_size, const char* archive_name);
