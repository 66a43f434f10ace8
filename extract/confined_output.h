// confined_output.h - the extraction's output services: every path below the destination is confined.
//
// Extraction builds its output paths as dest_path followed by a cleaned member name. While
// a command runs, these services map such a path to the part after dest_path and create,
// find or remove it through the root handle of platform/beneath.h, so that nothing an
// archive names can lead outside the destination. A path that does not begin with
// dest_path is one the user typed (the Rename answer of the overwrite question) and goes
// to the ordinary platform services. The root is opened on first use, so a destination
// that does not exist yet can be made first (CreatePath, with its "Creating" lines).
#pragma once

#include <cstdint>
#include <string>

// Starts confinement below `dest` (copied; "" is the current directory) and installs the
// services below as the creation primitives of CreateWithPrompt and CreatePath.
void BeginConfinedOutput(const char* dest);
// Ends it: the primitives go back to the platform's, the root handle is closed. Safe to
// call when not started; Shutdown calls it so that an interrupted command leaves nothing:
// a file still registered as being extracted (cmd_files.extracting, set only while E or X
// writes it) is deleted first, through the root, and the name cleared.
void EndConfinedOutput();

// Staged output: from here on CreateWithPrompt's primitives do not write the file under
// its name. Each creation (a new name, or the Yes to "Overwrite") makes a temporary
// "$ZOK$_" file beside the target and returns its handle; the target is left as it is
// until CommitStagedOutput puts the finished file in its place. So a failed CRC, a full
// disk or a break never costs the file that was there, and no half-written file ever has
// the target's name. The temporary file is registered as the file being extracted
// (cmd_files.extracting), so that Shutdown deletes it. A read-only target is refused
// ("Cannot create") for every user, before anything is decoded.
void BeginStagedOutput();
// Ends the staged output begun by the last creation: keep=true puts the file in the
// target's place (refused for a target that became read-only or a directory meanwhile),
// keep=false deletes it. Returns 0, or -1 when the file could not be put in place (it is
// deleted then). Nothing staged: 0.
int CommitStagedOutput(bool keep);

// Members decoded ahead of their turn (on worker threads) are written into files of
// their own: temporary "$ZOK$_" files in the destination directory, made here and
// registered, so that EndConfinedOutput deletes every one still there (an error or a
// break ends the command). CreateAheadFile makes one (the member's attributes attr) and
// returns its handle, or -2 while the destination does not exist yet, -1 when it cannot
// be written.
int CreateAheadFile(int attr, std::string& name);
// Deletes a file made by CreateAheadFile that is not wanted; nothing once confinement
// has ended.
void DiscardAheadFile(const std::string& name);
// At the member's turn, once its output has been begun (staged): the file made ahead
// takes the place of the staged temporary file, which CommitStagedOutput then puts in
// place or deletes as ever. 0, or -1 when that cannot be (no staged output below the
// destination, another file system): nothing has changed then.
int AdoptAheadFile(const std::string& name);
// Free bytes on the destination's file system (saturated to 32 bits), or -1.
int64_t DestinationFreeSpace();

// The services, with the results and dos_error of their platform counterparts
// (DosCreateNew, DosCreate, DosMkdir, DosGetAttr, DosPathTime, DosDelete, DosSetAttr).
int ConfinedCreateNew(const char* path, int attr);
int ConfinedCreate(const char* path, int attr);
int ConfinedMkdir(const char* path);
int ConfinedGetAttr(const char* path);
uint32_t ConfinedPathTime(const char* path);
int ConfinedDelete(const char* path);
int ConfinedSetAttr(const char* path, int attr);
