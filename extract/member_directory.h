// member_directory.h - directory entries and volume labels met while extracting.
#pragma once

// Handles the current member when it is a directory or a volume label (attribute 0x10 or
// 0x08): P and (for directories) E pass it over; a skipped one is reported; T counts it;
// X makes the directory (below the destination, with CreatePath for missing parents); a
// volume label, which this host does not have, is reported with -$ and passed over.
void DirectoryOrLabel();
