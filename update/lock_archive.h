// lock_archive.h - command k: the archive rebuilt with ARC_LOCKED set.
#pragma once

// Locks frame.archive_name: from then on every changing command refuses it ("Locked
// archive", exit code 4). Volumes may be locked; an old-layout or already locked archive
// is refused with exit code 4. In the shell the user confirms first (LockQuestion).
void LockArchive();
// The shell's question "Lock archive NAME" with Ok and Cancel; true for Ok.
bool LockQuestion(const char* archive_name);
