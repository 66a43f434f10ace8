// err_exit.cpp - ErrExit with its messages and exit codes, the Ctrl-Break handler and the
// user's Esc interruption of a long operation.
//
// Inside the shell, after its recovery point is saved, a recoverable error or a break
// throws RecoveryUnwind, which only the shell loop catches; everywhere else the program
// ends with the exit code (its low 8 bits).
#include "frame/err_exit.h"

#include <cstdio>
#include <cstdlib>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "frame/clock_signal.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "memory/os_shell.h"
#include "platform/platform.h"

static const char* ErrorMessage(int type) {
  switch (type) {
    case ERR_WRITE: return "Write error";
    case ERR_READ: return "Read error";
    case ERR_OPEN: return "File open error";
    case ERR_CREATE: return "File create error";
    case ERR_CLOSE: return "File close error";
    case ERR_SEEK: return "Seek error";
    case ERR_MEMORY: return "Not enough memory";
    case ERR_BROKEN: return "Broken archive - use 'Repair' command";
    default: return "";
  }
}

[[noreturn]] static void EndProgram(int code) {
  Shutdown(SHUT_SCREEN | SHUT_MEMORY | SHUT_FILES);
  if ((code & 0xFF) == 0) FlushPlainOutput();  // a success whose output was lost is none
  std::fflush(stdout);
  std::exit(code & 0xFF);
}

void ErrExit(int type, int code) {
  PlaySignal(SIGNAL_ALERT);
  MouseHide();
  const char* message = ErrorMessage(type);
  if (type == ERR_MEMORY) frame.stdout_mode = true;
  SelectWindow(FullScreen);
  bool recoverable = frame.recovery_set && static_cast<int16_t>(code) >= 0;
  if (type != ERR_NONE) {
    char line[120];
    std::snprintf(line, sizeof line, "%%^%%#e%s\n", message);
    if (recoverable)
      AskQuestion(4, "ERROR", line, "");
    else
      AskQuestion(4, "ERROR", line, "%^%#eProgram aborted\n", "");
  }
  if (recoverable) {
    Shutdown(SHUT_FILES);
    WaitKeyOrTimeout(2000);
    throw RecoveryUnwind{};
  }
  EndProgram(code);
}

int CtrlBreakHandler() {
  bool terminate = DosLastBreakKind() == 2;  // SIGTERM or SIGHUP: end even inside the shell
  if (!frame.break_enabled) {
    if (terminate) DosRaiseBreak(2);  // kept for when breaks are honoured again
    return 1;
  }
  frame.break_enabled = false;
  frame.crit_fail_silently = false;
  ShowMessage("Break", "Control-Break pressed", 4);
  if (frame.recovery_set && !terminate) {
    Shutdown(SHUT_FILES);
    frame.enter_archive_mode = false;
    WaitKeyOrTimeout(500);
    frame.break_enabled = true;
    throw RecoveryUnwind{};
  }
  EndProgram(EXIT_BREAK);
}

void CheckUserBreak() {
  DosPollBreak();
  if (frame.stdout_mode || !KeyPressed()) return;
  int last = 0;
  while (KeyPressed()) {
    last = GetKey();
    if (last == KEY_ALT_J) {
      FlushKeys();
      RunOsShell();
      return;
    }
  }
  if (last != KEY_ESC) return;
  SaveWholeScreen();
  do {
    AskQuestion(7, "", "%^%#rZOK interrupted by user. Continue ?", "_Yes_Abort", "");
  } while (ask_answer == -1 && !KeyInputEnded());
  if (ask_answer != 1) {
    ShowMessage("", "User break", 3);
    ErrExit(ERR_NONE, EXIT_BREAK);
  }
  RestoreWholeScreen();
}
