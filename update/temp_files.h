// temp_files.h - the temporary and half-written files of the update commands: exclusive
// creation of "$ZOK$_XXXXXX" names and the registry that clean-up empties on abnormal ends.
#pragma once

#include <cstddef>

constexpr size_t UPDATE_TEMP_NAME_SIZE = 300;

// Creates "$ZOK$_" + six characters in dir (a DOS path, or "" for the current directory)
// exclusively; name receives the full name (UPDATE_TEMP_NAME_SIZE bytes). Returns the
// handle; ends with exit code 2 when no name can be created.
int CreateUpdateTemp(char* name, const char* dir);
// Registers a file to be deleted when the command ends abnormally, and forgets it.
void RegisterUpdateTemp(const char* name);
void ForgetUpdateTemp(const char* name);
// The volumes of a new set that this run created, in order: all are deleted by the
// clean-up (an incomplete set is no archive) until the set is complete.
void RegisterCreatedVolume(const char* name);
// The set is complete: its volumes stay from now on.
void KeepCreatedVolumes();
// Registers a handle variable (a global that lives for the whole run) to be closed by
// the clean-up when it holds a handle above 4.
void RegisterUpdateHandle(int* handle);
// Closes the registered handles and deletes every registered file. Safe to call more
// than once; installed to run at exit, and called by Shutdown(SHUT_FILES).
void CleanUpUpdateTemps();

// Flushes the directory that holds path to stable storage (after a rename into it).
void SyncArchiveDirectory(const char* path);
