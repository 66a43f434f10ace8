// stand_ins.cpp - weak stand-ins for services owned elsewhere (replaced at link time).
#include "format/stand_ins.h"

#include "platform/platform.h"

// Creates without asking until the file services' overwrite question is linked in.
__attribute__((weak)) int CreateWithPrompt(char* path, int attr, int) { return DosCreate(path, attr); }
