// extract_archives.h - the command handler: extract (E, X), test (T), print (P) and the
// shell's extraction of one member for viewing (CMD_VIEW_EXTRACTED).
#pragma once

// Walks every archive of the archive-name list: selects members by the masks, asks for
// passwords, makes directories, creates the output files through the overwrite question
// (always below the destination), decodes solid archives and volumes, checks every CRC
// and ends with "No files", "Total errors: n" or "All OK". Exit codes: 1 for non-fatal
// errors and when nothing matched, 3 for a CRC failure; fatal conditions end through
// ErrExit (8 short of memory, 5 write error, 255 Quit or Esc at a question).
void ExtractArchives();
