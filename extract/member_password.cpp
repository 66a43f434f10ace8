// member_password.cpp - the password prompt and the "use current password ?" question of extraction.
#include "extract/member_password.h"

#include <cstddef>
#include <cstdio>

#include "console/dialogs.h"
#include "console/password.h"
#include "extract/extract_state.h"
#include "extract/make_names.h"
#include "format/archive_state.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"

namespace {

// Copies text into out (size bytes) with every '%' doubled, for text that becomes part
// of a format string: a member name must never be read as markup.
void EscapePercent(char* out, size_t size, const char* text) {
  size_t n = 0;
  for (const char* p = text; *p && n + 2 < size; p++) {
    if (*p == '%') out[n++] = '%';
    out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

// The password for an encrypted member (asking for it, or whether to keep it).
void PasswordForMember() {
  const char* name = NamePart(arc.file_name);
  if (options.password[0] == 0) {
    PlaySignal(SIGNAL_DONE);
    if (EnterPassword(1, name) != 1) ErrExit(ERR_NONE, EXIT_BREAK);
    extract.prompted = arc.arc_solid ? 2 : 1;
    return;
  }
  if (extract.prompted != 1) return;
  char shown[2 * FILE_NAME_BUFFER];
  EscapePercent(shown, sizeof shown, name);
  char text[2 * FILE_NAME_BUFFER + 48];
  std::snprintf(text, sizeof text, "%%^%%#r%-12s - use current password ?", shown);
  AskQuestion(7, "Encrypted file", text, "_Yes_No_All", "");
  switch (ask_answer) {
    case 1:
      break;
    case 2:
      if (EnterPassword(1, name) != 1) ErrExit(ERR_NONE, EXIT_BREAK);
      break;
    case 3:
      extract.prompted = 2;
      break;
    default:
      ErrExit(ERR_NONE, EXIT_BREAK);
  }
}

