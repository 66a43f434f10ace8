// dialog_confirm_delete.cpp - ConfirmDelete: the question before deleting on disk.
#include <cstdio>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_state.h"

// Drops keys typed ahead so that they cannot answer the question, and returns 1 only for the first
// answer, Yes.
int ConfirmDelete() {
  FlushKeys();
  shell.pending_key = 0;
  SaveWholeScreen();
  int n = panel.selected_count + panel.selected_dirs;
  if (n == 0) n = 1;
  char text[80];
  // Doubled percent signs leave %^%#r in the text for AskQuestion.
  std::snprintf(text, sizeof text, "%%^%%#rDelete %d %s. Are you sure ?", n, n < 2 ? "file" : "files");
  AskQuestion(7, "Delete", text, "_Yes_No", "");
  RestoreWholeScreen();
  return ask_answer == 1;
}
