// stand_ins.h - services of other modules that the archive code calls: the frame's
// PlaySignal, the file services' WildMatch and MemberMatches (from their owners'
// headers, included here for the code that already relies on this header), and
// CreateWithPrompt, whose weak stand-in in format/stand_ins.cpp keeps the archive
// code linking until the file services define it (same signature; theirs replaces it).
#pragma once

#include "files/mask_list.h"
#include "files/wildcards.h"
#include "frame/clock_signal.h"

// Creates path (at least 80 bytes, may be renamed by the user); handle, -1 failed, -2 declined.
int CreateWithPrompt(char* path, int attr, int mode);
