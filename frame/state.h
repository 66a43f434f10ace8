// state.h - the program-wide state records: the run state, the persistent settings
// (SetupRecord, stored byte for byte as ZOK.CFG) and the per-run switches (Options).
//
// All of it is global and lives for the whole run. Each record belongs to one concern;
// other modules read it and change only the fields they are documented to change.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal command codes set by the shell in command[0].
constexpr char CMD_VIEW_EXTRACTED = 1;
constexpr char CMD_RUN_VIEWER = 2;

// The run state of the program frame.
struct FrameState {
  char command[80] = {};       // command word in upper case (A, MF, RR5 ...), or an internal code
  // The current archive name as the user spelt it (the host file keeps that spelling);
  // messages show it upper-cased through ShownArchiveName (format/printable_name.h).
  char archive_name[260] = {};
  uint16_t exit_code = 0;      // raised to 1 for non-fatal errors, 3 for CRC failures
  bool shell_mode = false;
  bool enter_archive_mode = false;  // the shell starts inside archive_name
  bool stdout_redirected = false;   // standard output is not the console
  bool stdout_mode = false;         // plain text on standard output instead of the screen
  bool recovery_set = false;        // the shell's recovery point is saved
  bool in_archive_panel = false;    // the shell's panel shows an archive
  int panel_archive_form = 0;       // its ArcForm
  bool break_enabled = true;        // Ctrl-Break is honoured
  bool crit_fail_silently = false;  // a critical error fails the call without asking
  char program_path[260] = {};
  char config_path[260] = {};       // ZOK.CFG in the user's configuration directory
  char log_path[260] = {};          // ZOK.LOG in the user's configuration directory
  char temp_dir[260] = {};          // where temporary archives go (work_dir or the archive's place)
};
extern FrameState frame;

// The persistent settings; see SetupRecordToBytes/SetupRecordFromBytes for the
// 361-byte layout of ZOK.CFG.
constexpr size_t SETUP_RECORD_SIZE = 361;
constexpr size_t SETUP_MIN_SIZE = 260;

struct SetupRecord {
  char signature[10] = {};   // "ZOK CONFIG" (set when saved)
  uint8_t color = 1;         // 1 colour display, 0 black and white
  uint8_t level = 3;         // compression level 0 (store) .. 5 (best)
  char work_dir[65] = {};    // directory for temporary files, at most 64 characters
  uint8_t mouse = 1;
  uint8_t include_attr = 0x27;  // attribute bits of files that are collected
  uint8_t no_empty_dirs = 0;    // -ed
  uint8_t sort_order = 1;       // shell panel order: 0 unsorted, 1 name, 2 extension, 3 size
  uint8_t backup = 0;           // -b; cleared whenever the file is loaded
  uint8_t std_mode = 0;
  uint8_t sound = 0;
  uint8_t log_errors = 0;
  uint8_t always_solid = 1;
  uint8_t use_ems = 1;
  uint8_t use_386 = 1;
  uint8_t recovery_size = 0;
  uint8_t multimedia = 0;       // 0 off, 1 multimedia compression, 2 forced
  char comment_file[80] = {};   // default archive comment file
  char viewer[80] = {};         // external viewer command
  uint8_t put_av = 0;           // add authenticity information
};
extern SetupRecord setup;

// The per-run switches that are not saved.
struct Options {
  int exclude_paths = 0;        // 0 keep paths, 1 no paths (-ep), 2 remove the mask's base dir (-ep1)
  char comment_source[260] = {};  // comment file; a single byte 0x01 means standard input
  char dest_path[260] = {};       // extraction destination with its trailing '\' or ':'
  bool make_sfx = false;
  char sfx_module[260] = {};
  bool volume_label = false;
  char label_drive = 0;
  bool clear_archive_attr = false;  // -ac
  bool archive_attr_only = false;   // -ao
  bool no_av_check = false;         // -av-
  bool no_comments = false;         // -c-
  bool no_name_sort = false;        // -ds
  bool no_share = false;            // -dh
  bool freshen = false;             // -f
  bool update = false;              // -u
  bool right_alt_only = false;      // -ialt
  bool keep_broken = false;         // -kb
  int overwrite = 0;                // 0 ask, 1 overwrite (-o+), 2 never (-o-)
  char password[80] = {};           // -p<password>; wiped by Shutdown
  int recurse = 0;                  // 0 none, 1 -r, 2 -r0 (wildcard names only)
  int solid_mode = 0;               // 0 not solid, 1 solid, 2 every solid_group files, 3 by extension
  int solid_group = 0;
  int archive_time = 0;             // 0 current time, 1 keep (-tk), 2 latest file (-tl)
  bool erase_disk = false;          // -vd
  bool volumes = false;
  uint32_t volume_size = 0;
  bool volume_auto = false;
  bool assume_yes = false;          // -y
  bool with_paths = false;          // X, T, P set; E clears
  bool all_answered = false;        // All answer of the overwrite question (this command)
};
extern Options options;

// The handles and names of everything a command may leave half-done. Shutdown
// (SHUT_FILES) closes each handle above 4 and deletes or restores each name that is set;
// ResetCommandState clears them before the next command. A handle of 0 means "not open",
// an empty name "none". Owners set them when the file is opened or named and clear them
// when it is finished with.
constexpr size_t TEMP_NAME_SIZE = 600;  // room for a destination path and a member name
struct CommandFiles {
  int archive_handle = 0;      // the archive being read
  int new_archive_handle = 0;  // the archive or volume being written
  int mask_spill_handle = 0;   // the mask list's spill file
  int data_handle = 0;         // the file being added or extracted
  int swap_handle = 0;         // the OS shell's swap file
  int view_handle = 0;         // the internal viewer's handle on the view file
  char swap_name[TEMP_NAME_SIZE] = {};
  char temp_archive[TEMP_NAME_SIZE] = {};   // the temporary archive being written
  char temp_archive2[TEMP_NAME_SIZE] = {};  // a second temporary archive (deleted instead of the first)
  char extracting[TEMP_NAME_SIZE] = {};     // the file being extracted (deleted for X and E)
  char view_file[TEMP_NAME_SIZE] = {};      // the temporary view file ...
  char view_dir[TEMP_NAME_SIZE] = {};       // ... and its temporary directory
};
extern CommandFiles cmd_files;
