// create_with_prompt.cpp - output files with the overwrite question, and missing directories.
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/fit_text.h"
#include "console/keyboard.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"

const CreateServices* create_services = nullptr;

namespace {

constexpr int RENAME_MAX_CHARS = 55;  // the stdout-mode answer line
constexpr size_t PATH_BUFFER_BYTES = 81;

enum OverwriteAnswer : int { ANSWER_YES = 1, ANSWER_NO = 2, ANSWER_ALL = 3, ANSWER_RENAME = 4, ANSWER_QUIT = 5 };

int CreateNew(const char* path, int attr) {
  return create_services ? create_services->create_new(path, attr) : DosCreateNew(path, attr);
}
int CreateTruncating(const char* path, int attr) {
  return create_services ? create_services->create_trunc(path, attr) : DosCreate(path, attr);
}
int MakeDir(const char* path) { return create_services ? create_services->make_dir(path) : DosMkdir(path); }

// The question's text line. A '%' in the name is doubled so that the console shows it
// as it is instead of reading it as markup; a control character (a host name may hold
// one) shows as '_' instead of moving the cursor out of the box. On the screen a long
// path is shortened in its middle, so that the box holds it and its file name shows.
std::string QuestionLine(const char* path) {
  constexpr int kPathMax = 57;  // "Overwrite " and " ?" beside it fill the widest box
  std::string line = "%^%#rOverwrite ";
  const char* shown = path == frame.archive_name ? ShownArchiveName() : path;  // a volume
  std::string fitted = path == frame.archive_name ? ScreenFit(shown, kPathMax) : ShownDiskPath(shown, kPathMax);
  for (const char* p = fitted.c_str(); *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '%') line += '%';
    line += (c < 0x20 || c == 0x7F) ? '_' : *p;
  }
  line += " ?";
  return line;
}

int AskOverwrite(const char* path) {
  SaveWholeScreen();
  std::string line = QuestionLine(path);
  AskQuestion(7, "File already exists", line.c_str(), "_Yes_No_All_Rename_Quit", "");
  RestoreWholeScreen();
  return ask_answer;
}

// Reads the new name in stdout mode: a line of at most 55 characters, edited with the
// line editor, which echoes on the user's terminal and never on standard output.
// Returns false when the answer was cancelled or empty.
// Answers read from a pipe or a file come as lines ("r", then the name): the end of the
// answer's own line is not an empty name.
bool ReadNewNameLine(char* path) {
  MsgPrintf("\nEnter new name: ");
  char line[RENAME_MAX_CHARS + 1];
  int ok = EditLine(line, "", RENAME_MAX_CHARS, 7, 0, nullptr);
  if (ok != 0 && line[0] == 0 && !KeysFromTerminal()) ok = EditLine(line, "", RENAME_MAX_CHARS, 7, 0, nullptr);
  if (ok == 0 || line[0] == 0) return false;
  std::memcpy(path, line, std::strlen(line) + 1);
  return true;
}

bool AskNewName(char* path) {
  if (frame.stdout_mode) return ReadNewNameLine(path);
  char answer[PATH_BUFFER_BYTES] = {};
  if (InputBox(answer, path, "Enter new name") == 0 || answer[0] == 0) return false;
  std::memcpy(path, answer, PATH_BUFFER_BYTES);
  return true;
}

}  // namespace

int CreatePath(const char* path) {
  std::string dir(path);
  int made = 0;
  for (size_t i = 0; i < dir.size(); i++) {
    if (dir[i] != '\\' && dir[i] != '/') continue;
    if (i == 0 || dir[i - 1] == ':' || dir[i - 1] == '\\' || dir[i - 1] == '/') continue;
    std::string part = dir.substr(0, i);
    if (MakeDir(part.c_str()) == 0) {  // an existing directory fails here, silently
      MsgPrintf("%wf\n Creating    %-56s Ok", ShownDiskPath(part.c_str(), 56));
      made = 1;
    }
  }
  return made;
}

int CreateWithPrompt(char* path, int attr, int mode) {
  for (;;) {
    int h = CreateNew(path, attr);
    if (h >= 0) return h;
    if (dos_error != DOSERR_FILE_EXISTS) {
      CreatePath(path);
      h = CreateNew(path, attr);
      if (h >= 0) return h;
      if (dos_error != DOSERR_FILE_EXISTS) {
        h = CreateNew(path, 0);
        return h >= 0 ? h : -1;
      }
    }
    // The file exists.
    if (mode == OVERWRITE_NEVER) return -2;
    if (options.assume_yes) mode = OVERWRITE_ALL;
    int answer = ANSWER_YES;
    if (mode != OVERWRITE_ALL && !options.all_answered) answer = AskOverwrite(path);
    switch (answer) {
      case ANSWER_NO:
        return -2;
      case ANSWER_ALL:
        options.all_answered = true;
        [[fallthrough]];
      case ANSWER_YES: {
        h = CreateTruncating(path, attr);
        return h >= 0 ? h : -1;
      }
      case ANSWER_RENAME:
        AskNewName(path);
        continue;
      default:  // Quit, or Esc with no button chosen
        ErrExit(ERR_NONE, EXIT_BREAK);
    }
  }
}
