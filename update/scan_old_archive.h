// scan_old_archive.h - the first half of the update list: one record per old block to keep,
// copy or replace, in archive order.
#pragma once

#include <cstdint>

// Walks the old archive (arc.archive_handle, positioned after its MainHeader and comment)
// and appends its records to the update list. solid: the old archive's ARC_SOLID.
// Returns the result of the last ReadHeader call. A broken FileHeader ends with
// "File header broken", exit code 3; a walk stopped by a broken block as well (below).
int ScanOldArchive(bool solid);

// Called when a walk of the old archive has ended, with `from` the position of the block
// it could not read: when a broken block stopped it before the end of the file, the rest
// of the archive could not be carried over, so the run ends with "Broken archive - use
// 'Repair' command", exit code 3, before the old archive is replaced. A clean end, an
// archive cut short, and a tail of zero bytes (padding) pass.
void RefuseBrokenRest(int handle, int64_t from);

// Looks the archived name up among the collected files (without regard to case; the
// first in array order, one spelled exactly as the entry before others): 1 when the entry
// is replaced (the ACT_REPLACE record has been written), 0 when it is kept. The lookup
// goes through an index of the collected stored names that ScanOldArchive builds.
int SelectForReplace(const char* archived_name);
// Collected names compared with old entries so far (a test counts the work with it).
extern uint64_t replace_name_comparisons;

// The command replaces only newer files (u, f, -u, -f).
bool OnlyNewer();
