// shell_dialogs.h - the shell's small dialogs (each lives in a file of its own).
#pragma once

// The archive name of an adding operation, with the "Move files" check box (which
// switches frame.command between 'A' and 'M'). proposed: the name offered. Returns 0
// when cancelled; otherwise frame.archive_name holds the name, ".ZOK" (".EXE" with
// make_sfx) appended when it has no dot. For 'R' a plain input box.
int AskArchiveName(const char* proposed);
// The selection mask for + (unselect false) and - (true) into mask (13 bytes); returns
// the EditLine result. An accepted mask becomes the next proposal.
int AskSelectMask(char* mask, bool unselect);
// "Delete N file(s). Are you sure ?"; 1 when answered Yes.
int ConfirmDelete();
