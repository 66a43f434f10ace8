// break.cpp - Ctrl-Break (SIGINT, SIGTERM, SIGHUP) and the critical-error hook on POSIX.
//
// The signal handler only raises a flag. The installed handler runs later, inside the
// next DOS service that polls for it (every file service does, as DOS checks for a break
// inside its calls) or through DosPollBreak. Signals are installed without SA_RESTART,
// so that a blocking call returns and the break is seen at once.
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/terminal.h"

static volatile sig_atomic_t pending_signal = 0;
static int (*break_handler)() = nullptr;
static int (*critical_handler)(int, int) = nullptr;
static bool in_break_handler = false;
static bool in_critical_handler = false;
static int hold_depth = 0;
static int last_break_kind = 0;

extern "C" void OnBreakSignal(int sig) {
  int saved = errno;
  // SIGTERM and SIGHUP outrank a pending SIGINT.
  if (pending_signal == 0 || sig != SIGINT) pending_signal = sig;
  DosWakeFromSignal();  // a wait for input that is just starting ends at once too
  errno = saved;
}

// A crash gives the terminal back first, then goes on as it would have (a core dump, or
// the sanitizers' report).
static struct sigaction previous_crash_action[NSIG];
static const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

extern "C" void OnCrashSignal(int sig) {
  TerminalRestore();
  sigaction(sig, &previous_crash_action[sig], nullptr);
  raise(sig);
}

static void InstallCrashHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnCrashSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NODEFER;
  for (int sig : crash_signals) sigaction(sig, &sa, &previous_crash_action[sig]);
}

void DosInstallBreakHandler(int (*handler)()) {
  InstallCrashHandlers();
  DosWakePipeOpen();
  break_handler = handler;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnBreakSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead
}

bool DosBreakFlag() { return pending_signal != 0; }
bool DosBreakPending() { return pending_signal != 0 && hold_depth == 0; }
int DosBreakSignal() { return pending_signal == SIGINT ? 1 : pending_signal == 0 ? 0 : 2; }

void DosRaiseBreak(int kind) {
  int sig = kind == 2 ? SIGTERM : SIGINT;
  if (pending_signal == 0 || sig != SIGINT) pending_signal = sig;
}

void DosHoldBreaks(bool hold) {
  if (hold) {
    hold_depth++;
    return;
  }
  if (hold_depth > 0) hold_depth--;
  // An interrupt typed while the break was held belonged to the child program.
  if (hold_depth == 0 && pending_signal == SIGINT) pending_signal = 0;
}

int DosPollBreak() {
  if (pending_signal == 0 || hold_depth > 0 || in_break_handler || break_handler == nullptr) return 0;
  last_break_kind = DosBreakSignal();
  pending_signal = 0;
  in_break_handler = true;
  struct Reset {
    ~Reset() { in_break_handler = false; }
  } reset;  // the handler may unwind to the shell's recovery point
  break_handler();
  return 1;
}

int DosLastBreakKind() { return last_break_kind; }

void DosInstallCriticalHandler(int (*handler)(int error, int device_info)) { critical_handler = handler; }

int DosCriticalAction(int handle, int err, bool writing) {
  if (critical_handler == nullptr || in_critical_handler) return 3;
  // Only a medium that can be taken out, put back or changed may get better by asking:
  // on a fixed disk the error is an ordinary read or write error of the call.
  if (!DosIsCharDevice(handle) && !DosHandleOnRemovable(handle)) return 3;
  int code = err == ENOMEDIUM || err == ENXIO ? 0x02 : writing ? 0x0A : 0x0B;
  int device_info = DosIsCharDevice(handle) ? 0x8000 : DosGetDrive();
  in_critical_handler = true;
  int action = critical_handler(code, device_info);
  in_critical_handler = false;
  if (action == 2) {  // abort: the program ends through the Ctrl-Break path
    DosRaiseBreak(1);
    DosPollBreak();
    return 3;  // the break was ignored: fail the call instead
  }
  return action;
}
