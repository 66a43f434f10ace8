// moved_files.h - deleting the disk files (and, for m, the directories) of a move.
#pragma once

// Pass 1 deletes every added or replaced file; unless files_only (mf), later passes
// remove the directories bottom-up while a pass removes some and fails on others.
void DeleteMovedFiles(bool files_only);
