// add_to_archive.h - the command handler: add, update, freshen and move (a, u, f, m, mf).
#pragma once

#include "update/update_list.h"

// Runs frame.command on frame.archive_name with the run's options; fatal errors end
// through ErrExit.
void AddToArchive();

// Called right after the files are collected, when set: lets tests change the disk
// between collection and packing. Null in the program.
extern void (*after_collection_hook)();

// Takes the old entry at item.old_pos over into the new archive: copied byte for byte,
// or, in a solid archive that changed before it, decoded and packed again.
void KeepOldEntry(const UpdateItem& item);
