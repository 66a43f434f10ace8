// external_archiver.h - commands on ZIP, ARJ and LHA archives opened in the shell:
// CallExternalArchiver runs the format's own program (through update/external_line.h)
// and, for the view command, shows the member it extracted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/state.h"

// What the shell hands over with such a command (set before RunCommand).
struct ExternalState {
  int format = 0;                       // OTHER_ZIP ... ; 0: arc.other_format
  char list_file[TEMP_NAME_SIZE] = {};  // the chosen names, one a line (CR LF); deleted here
  bool all_chosen = false;              // the list holds one mask for the whole folder
  char view_member[260] = {};           // view command: the member's name in the panel
  uint32_t view_size = 0;               // and its size
};
extern ExternalState external;

// The text viewer for a member file (the shell's, when it is part of the build): handle
// open for reading, size from the panel, title the member's name. When unset, the
// configured external viewer is run instead, or a message says that there is none.
extern void (*external_text_viewer)(int handle, uint32_t size, const char* title);

// Runs the command in frame.command on frame.archive_name with the format's program.
// Commands that no program here can carry out show why in a box and end the command
// with exit code 7; an unknown command ends like one on the command line.
void CallExternalArchiver();

// The list file's entries (CR LF or LF lines, empty lines skipped); none when it cannot
// be read.
void ReadListNames(const char* list_file, std::vector<std::string>* names);
