// command_line.cpp - ParseCommandLine: defaults, ZOK.CFG, the variable ZOK, then the
// command line in three passes (find -cfg-, apply the switches, take the names).
//
// Only '-' starts a switch on this host ('/' starts an absolute path). Names keep the
// user's spelling: files are found without regard to case, and an archive the user
// names is created under the name as typed; only the command word is upper-cased.
#include <cctype>
#include <cstring>
#include <string>

#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "files/exclusions.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "frame/av_settings.h"
#include "frame/command_line.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

void Copy(char* dest, size_t dest_size, const char* text) {
  size_t n = strnlen(text, dest_size - 1);
  std::memcpy(dest, text, n);
  dest[n] = 0;
}

bool IsSwitch(const char* arg) { return arg[0] == '-'; }

bool IsExistingFile(const char* name) {
  int attr = DosGetAttr(name);
  return attr >= 0 && !(attr & ATTR_DIRECTORY);
}

// A directory the user names may be reached through a symbolic link of the user's own
// (as "LINK\" is): the separator appended makes the lookup follow it.
bool IsExistingDir(const char* name) {
  std::string dir(name);
  if (!dir.empty()) dir += '\\';
  int attr = DosGetAttr(dir.c_str());
  return attr >= 0 && (attr & ATTR_DIRECTORY);
}

bool CommandIsOneOf(const char* const* words) {
  for (; *words; words++)
    if (std::strcmp(frame.command, *words) == 0) return true;
  return false;
}

// The part of a path after its last separator or drive colon.
const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

void AddMasksFromList(const char* list_name) {
  int handle = SafeOpen(list_name, DOS_READ | DOS_DENY_WRITE);
  char word[80];
  while (ReadListWord(handle, word)) AddMask(word);
  SafeClose(handle);
}

}  // namespace

void PrepareArchiveName() {
  if (std::strchr(FileNamePart(frame.archive_name), '.') == nullptr &&
      std::strlen(frame.archive_name) + 4 < sizeof frame.archive_name)
    std::strcat(frame.archive_name, ".ZOK");
  if (setup.work_dir[0]) {
    Copy(frame.temp_dir, sizeof frame.temp_dir, setup.work_dir);
    size_t len = std::strlen(frame.temp_dir);
    char last = frame.temp_dir[len - 1];
    if (last != ':' && last != '\\' && last != '/' && len + 1 < sizeof frame.temp_dir) std::strcat(frame.temp_dir, "\\");
  } else {
    // "The archive's drive" is where a rename onto the archive works: its own directory.
    Copy(frame.temp_dir, sizeof frame.temp_dir, frame.archive_name);
    char* name = const_cast<char*>(FileNamePart(frame.temp_dir));
    *name = 0;
  }
}

void RequireNameFits(const char* name, size_t max_len) {
  if (strnlen(name, max_len + 1) <= max_len) return;
  frame.stdout_mode = true;
  MsgPrintf("\n%s: name too long\n", name);
  ErrExit(ERR_NONE, EXIT_USAGE);
}

void SetSfxModule(const char* name) {
  bool has_path = std::strpbrk(name, "\\/:") != nullptr;
  std::string module = !has_path && DosGetAttr(name) < 0 ? DosShippedFile(name) : std::string(name);
  RequireNameFits(module.c_str(), sizeof options.sfx_module - 1);
  Copy(options.sfx_module, sizeof options.sfx_module, module.c_str());
}

void ParseCommandLine(int argc, char** argv) {
  // 1. Per-run state.
  options.exclude_paths = 0;
  options.comment_source[0] = 0;
  options.dest_path[0] = 0;
  options.make_sfx = false;
  ClearExclusions();
  memory.exclusion_count = 0;
  frame.command[0] = 0;
  frame.archive_name[0] = 0;

  // 2. Paths derived from the program: the settings and the log are the user's own.
  Copy(frame.program_path, sizeof frame.program_path, argc > 0 ? argv[0] : "zok");
  std::string dir = DosConfigDir();
  Copy(frame.config_path, sizeof frame.config_path, (dir + "ZOK.CFG").c_str());
  Copy(frame.log_path, sizeof frame.log_path, (dir + "ZOK.LOG").c_str());

  // 3. An existing file with a '.' as the first of several arguments: the shell inside it.
  int last_arg = argc;
  if (argc >= 3 && std::strchr(argv[1], '.') != nullptr && !IsSwitch(argv[1]) && IsExistingFile(argv[1]))
    last_arg = 2;

  // 4. First pass: -cfg- anywhere disables ZOK.CFG and ZOK; count the names.
  bool config_disabled = false;
  int name_count = 0;
  for (int i = 1; i < last_arg; i++) {
    if (IsSwitch(argv[i])) {
      const char* s = argv[i] + 1;
      if ((s[0] | 0x20) == 'c' && (s[1] | 0x20) == 'f' && (s[2] | 0x20) == 'g' && s[3] == '-' && s[4] == 0)
        config_disabled = true;
    } else {
      name_count++;
    }
  }

  // 5, 6. ZOK.CFG, then the environment variable. With standard output redirected (or
  // on a terminal that cannot hold the screen), plain text from here on, so that a
  // message of a switch (a list file that cannot be opened) is not drawn on a screen
  // nobody sees.
  LoadSetup(config_disabled);
  LoadAvSettings();
  const bool plain = frame.stdout_redirected || frame.plain_terminal;
  if (plain) frame.stdout_mode = true;
  if (!config_disabled) {
    if (char* env = const_cast<char*>(DosGetEnv("ZOK"))) ParseSwitch(env, true);
  }

  // 7. Second pass: every switch in order (a password is wiped from argv at once).
  for (int i = 1; i < last_arg; i++)
    if (IsSwitch(argv[i])) ParseSwitch(argv[i] + 1, false);

  // 8.
  if (plain) frame.stdout_mode = true;

  // An empty argument (a script's variable that held nothing) names nothing: taken as a
  // name it would stand for the current directory, or, with the separator a destination
  // gets, for the root. It is a command-line error, as an unknown switch is.
  for (int i = 1; i < last_arg; i++) {
    if (argv[i][0] == 0) {
      ShowUsage(true);
      ErrExit(ERR_NONE, EXIT_USAGE);
    }
  }

  // 9. Third pass: the names.
  // The adding commands have no destination (MF moves files like M).
  static const char* const adding[] = {"A", "F", "U", "M", "MF", nullptr};
  static const char* const extracting[] = {"X", "E", nullptr};
  bool mask_given = false;
  for (int i = 1; i < last_arg; i++) {
    char* name = argv[i];
    if (IsSwitch(name)) continue;
    if (frame.command[0] == 0 && name_count >= 2) {
      Copy(frame.command, sizeof frame.command, name);
      for (char* p = frame.command; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      if (frame.command[0] == 'S' && frame.command[1] != 0) {
        SetSfxModule(name + 1);
        frame.command[1] = 0;
      }
    } else if (frame.archive_name[0] == 0) {
      RequireNameFits(name, sizeof frame.archive_name - 1);
      Copy(frame.archive_name, sizeof frame.archive_name, name);
      if (std::strchr(FileNamePart(frame.archive_name), '.') == nullptr)
        RequireNameFits(name, sizeof frame.archive_name - 1 - 4);  // room for ".ZOK"
      PrepareArchiveName();
      ExpandArchiveNames();
      SetupMaskList();
    } else if (name[0] == '=') {
      RequireNameFits(name + 1, sizeof options.comment_source - 1);
      Copy(options.comment_source, sizeof options.comment_source, name + 1);
    } else if (name[0] == '@' && DosGetAttr(name) < 0) {
      AddMasksFromList(name + 1);
      mask_given = true;
    } else {
      size_t len = std::strlen(name);
      char last = len ? name[len - 1] : 0;
      if (!CommandIsOneOf(adding) && (last == ':' || last == '\\' || last == '/')) {
        RequireNameFits(name, sizeof options.dest_path - 1);
        Copy(options.dest_path, sizeof options.dest_path, name);
      } else if (CommandIsOneOf(extracting) && std::strpbrk(name, "*?") == nullptr && IsExistingDir(name)) {
        RequireNameFits(name, sizeof options.dest_path - 2);  // and its '\'
        Copy(options.dest_path, sizeof options.dest_path, name);
        std::strcat(options.dest_path, "\\");
      } else {
        // A mask is kept whole or refused: cut, it could name another file.
        RequireNameFits(name, MASK_RECORD_BYTES - 1);
        AddMask(name);
        mask_given = true;
      }
    }
  }

  // 10. The shell, maybe inside the archive.
  if (frame.archive_name[0] && (std::strcmp(frame.command, "EN") == 0 || name_count == 1)) {
    frame.shell_mode = true;
    frame.enter_archive_mode = true;
  }
  if (name_count == 0) frame.shell_mode = true;

  // 11.
  if (!mask_given && !frame.shell_mode && frame.archive_name[0]) AddMask("*.*");

  // 12, 13.
  static const char* const listing[] = {"V", "L", "CW", nullptr};
  if (CommandIsOneOf(listing)) frame.stdout_mode = true;
  if (frame.shell_mode) frame.stdout_mode = false;
  if (frame.stdout_mode)
    setup.mouse = 0;
  else
    SetCursorShape(CURSOR_HIDDEN);
  if (screen.mono_adapter) screen.color_on = false;
  // Printing keeps standard output for the members' data: the program's own lines, from
  // the banner on, go to standard error.
  if (frame.command[0] == 'P' && !frame.shell_mode) msg_to_stderr = true;
  if (frame.stdout_mode) ShowUsage(false);
  if (frame.plain_terminal && !frame.shell_mode && !CommandIsOneOf(listing)) ShowSmallTerminalNotice();
}
