// state.cpp - the program-wide state records.
#include "frame/state.h"

FrameState frame;
SetupRecord setup;
Options options;
CommandFiles cmd_files;
