// file_entry.h - packing one disk file or directory of the update list into the new archive.
#pragma once

#include "update/update_list.h"

// The file entry steps for an ACT_ADD or ACT_REPLACE record: opening the file (a file
// that cannot be opened is reported, its record becomes ACT_SKIP and a replaced entry
// keeps its old version), the stored name, the header, packing or storing, the solid
// group test and the "Ok" line.
void AddFileEntry(const UpdateItem& item);
