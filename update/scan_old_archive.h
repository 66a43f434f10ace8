// scan_old_archive.h - the first half of the update list: one record per old block to keep,
// copy or replace, in archive order.
#pragma once

// Walks the old archive (arc.archive_handle, positioned after its MainHeader and comment)
// and appends its records to the update list. solid: the old archive's ARC_SOLID.
// Returns the result of the last ReadHeader call. A broken FileHeader ends with
// "File header broken", exit code 3.
int ScanOldArchive(bool solid);

// Looks the archived name up among the collected files (array order): 1 when the entry
// is replaced (the ACT_REPLACE record has been written), 0 when it is kept.
int SelectForReplace(const char* archived_name);

// The command replaces only newer files (u, f, -u, -f).
bool OnlyNewer();
