// command_line.h - the command line, the switches, list files, ZOK.CFG and the usage screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/state.h"

// The whole reading of the program's inputs: defaults, ZOK.CFG, the environment variable
// ZOK and the command line (argv is changed: a -p<password> is wiped from it at once).
void ParseCommandLine(int argc, char** argv);
// Applies one switch (text without its leading '-'), or with from_env every switch of a
// string (text may be changed: a password in it is wiped).
void ParseSwitch(char* text, bool from_env);
// Reads ZOK.CFG; 1 when a valid file was found; with skip the settings are not applied.
int LoadSetup(bool skip);
// The archive and work paths: ".ZOK" appended to frame.archive_name when its name has no
// extension, frame.temp_dir from work_dir or the archive's directory.
void PrepareArchiveName();
// Writes ZOK.CFG; with confirm the user is asked first.
void SaveSetup(bool confirm);
// The next word of a list file into buffer (80 bytes); 0 at the end of the file.
int ReadListWord(int handle, char* buffer);
// The banner, and with with_lines the usage lines with their pauses.
void ShowUsage(bool with_lines, bool with_pauses = true);
// The answers to --help and --version, the only arguments of the command line: the usage
// screen without its pauses, or the name and version line, on standard output. Returns
// true when the command line was one of them (the program then ends with exit code 0).
bool AnswerHelpOrVersion(int argc, char** argv);
// Records the self-extractor module's name (looked for beside the program and in the
// installed data directory when it has no path and is not in the current directory).
void SetSfxModule(const char* name);

// Ends the program with a one-line message and exit code 7 when a name from the command
// line or the variable ZOK is longer than max_len characters: a path cut to fit its buffer
// would name another file or directory.
void RequireNameFits(const char* name, size_t max_len);

// ZOK.CFG's 361 bytes from a SetupRecord and back (strings are kept terminated).
void SetupRecordToBytes(const SetupRecord& record, uint8_t out[SETUP_RECORD_SIZE]);
void SetupRecordFromBytes(const uint8_t in[SETUP_RECORD_SIZE], SetupRecord* record);

// Volume size of a -v switch (text after the V): sets volumes, volume_size, volume_auto.
void ParseVolumeSwitch(const char* text);
