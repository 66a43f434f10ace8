// unchanged_entries.h - entries taken over byte for byte by the commands that rewrite an
// archive without changing its members (k, rr, c, cf): no reading rule (foreign
// attributes, long names) can change an entry's bytes on the way.
#pragma once

// For the entry CopyLeadingBlocks has just read (arc.file_header): raises
// packing.latest_time (-tl) to its time unless it is a directory.
void NoteLatestTime();

// Copies the current entry - header, name, file comment and data, from arc.block_pos to
// arc.next_block_pos - from old_archive to target's position exactly as stored; leaves
// old_archive at the next block. A short read or write ends the run (CopyExactly).
void CopyEntryUnchanged(int old_archive, int target);

// From old_archive's position to its end: every block in front of an entry is taken over
// as CopyLeadingBlocks does, every entry with NoteLatestTime and CopyEntryUnchanged. Stops
// at the end of the archive or at a block that cannot be read (what follows is the
// caller's, e.g. RefuseBrokenRest).
void CopyEntriesUnchanged(int old_archive, int target);
