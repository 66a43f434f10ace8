// shutdown.h - the end of a command or of the program: files, screen and memory put in order,
// and the registry of temporary files that an interrupted command leaves behind.
#pragma once

#include "frame/startup.h"

// Registers a temporary file (full DOS path) that Shutdown(SHUT_FILES) deletes; at most
// TEMP_REGISTRY_SIZE at a time (a full registry ignores further names). Forget it once
// the file is finished with or renamed into place. Both are cheap and idempotent.
constexpr int TEMP_REGISTRY_SIZE = 16;
void RegisterTempName(const char* path);
void ForgetTempName(const char* path);
// Deletes every registered temporary file and forgets it (part of SHUT_FILES).
void DeleteRegisteredTemps();

// Whether the archive is moved aside under a temporary name (collecting files to add).
bool ArchiveMovedAside();
// Releases the decoder's history storage, keeping its swap file (the Abort answer).
void ReleaseHistoryForAbort();
// Forgets every registered name without deleting (the command ended normally).
void ForgetRegisteredTemps();
