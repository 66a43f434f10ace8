// repair.cpp - RunRepair, command r: sector recovery into _RECOVER.ZOK, then, when it
// is needed or there is no recovery record, reconstruction into _RECONST.ZOK.
//
// Both output files are registered for clean-up while they are written, so a break or
// a fatal error never leaves a half-written one behind; a finished one stays.
#include <cstdio>
#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "files/safe_io.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "update/repair.h"
#include "update/temp_files.h"

RepairState repair;

namespace {

int source_handle = 0;
int output_handle = 0;

void RaiseExitCode(int code) {
  if (frame.exit_code < code) frame.exit_code = static_cast<uint16_t>(code);
}

// Whether name is the damaged archive itself (repairing _RECOVER.ZOK again): creating it
// would truncate the archive being read.
bool IsTheArchive(const char* name) {
  std::string archive = HostPath(frame.archive_name), output = HostPath(name);
  return archive == output || archive == "./" + output;
}

// Creates name (a buffer the Rename answer may change) with the overwrite question and
// registers it. Returns the handle, or a negative value when the command ends.
int CreateOutput(char* name) {
  if (IsTheArchive(name)) {
    MsgPrintf("%ws%#w\n Cannot create %s", name);
    return -1;
  }
  int handle = CreateWithPrompt(name, 0, options.overwrite);
  if (handle == -1) MsgPrintf("%ws%#w\n Cannot create %s", name);
  if (handle < 0) return handle;
  RegisterUpdateTemp(name);
  return handle;
}

void CloseOutput(const char* name, bool keep) {
  SafeClose(output_handle);
  output_handle = 0;
  ForgetUpdateTemp(name);
  if (!keep) DosDelete(name);
}

void CloseSource() {
  if (source_handle > 0) SafeClose(source_handle);
  source_handle = 0;
  arc.archive_handle = 0;
}

}  // namespace

void RunRepair() {
  repair = RepairState{};
  RegisterUpdateHandle(&source_handle);
  RegisterUpdateHandle(&output_handle);
  DrawWorkScreen(2);
  SelectWindow(StatusWindow);
  source_handle = SafeOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
  arc.archive_handle = source_handle;

  char recover_name[300] = "_RECOVER.ZOK";
  output_handle = CreateOutput(recover_name);
  if (output_handle < 0) {
    if (output_handle == -1) RaiseExitCode(EXIT_WARNING);
    output_handle = 0;
    CloseSource();
    return;
  }
  MsgPrintf("\n Build %s", recover_name);
  int result = RecoverSectors(output_handle);
  if (result == 2) {
    CloseOutput(recover_name, true);
    CloseSource();
    return;
  }
  if (result == 1) {
    RaiseExitCode(EXIT_WARNING);
    ForgetUpdateTemp(recover_name);  // complete: kept whatever follows
    SaveWholeScreen();
    AskQuestion(7, "Repair", "%^%#rReconstruct archive structure ?", "_Yes_No", "");
    RestoreWholeScreen();
    if (ask_answer != 1) {
      CloseOutput(recover_name, true);
      CloseSource();
      return;
    }
    CloseSource();
    source_handle = output_handle;  // the rebuilt archive is the source
    output_handle = 0;
    SafeSeek(source_handle, 0, DOS_SEEK_SET);
  } else {
    CloseOutput(recover_name, false);
  }

  char reconst_name[300] = "_RECONST.ZOK";
  output_handle = CreateOutput(reconst_name);
  if (output_handle < 0) {
    if (output_handle == -1) RaiseExitCode(EXIT_WARNING);
    output_handle = 0;
    CloseSource();
    return;
  }
  MsgPrintf("%ws\n Reconstructing %s", ShownArchiveName());
  MsgPrintf("\n Build %s", reconst_name);
  long taken = ReconstructArchive(source_handle, output_handle);
  CloseSource();
  if (taken < 0) {
    CloseOutput(reconst_name, false);
    RaiseExitCode(EXIT_WARNING);
    return;
  }
  CloseOutput(reconst_name, taken > 0);
  if (taken > 0) {
    MsgPrintf("%ws%#g\n Done");
  } else {
    MsgPrintf("%ws%#g\n No files");
    RaiseExitCode(EXIT_WARNING);
  }
}
