// archive_names.h - the list of archive names that a (wildcard) archive name expands to.
#pragma once

#include <cstddef>

// Expands frame.archive_name into the list (A, F, U, M, D keep the name as it is).
void ExpandArchiveNames();
// Stores one name at the end of the list.
void AddArchiveName(const char* name);
// Takes the most recently stored name into frame.archive_name and removes it: 1 taken,
// 0 when the list is empty. Archives come out in the reverse order of discovery.
int NextArchiveName();
// Names stored by the last expansion (not reduced by NextArchiveName).
int ArchiveNameCount();
// For the commands that read archives: when the archive name matched no file (a mistyped
// name, a wildcard that finds nothing), "Cannot find archive NAME" and exit code 6, the
// code of a file that cannot be opened. Returns when there is at least one name.
void RequireArchiveNames();
void ClearArchiveNames();
