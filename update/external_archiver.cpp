// external_archiver.cpp - CallExternalArchiver: build the line, translate it for the
// host's program, run that program on the cleared screen, and show a viewed member.
//
// The viewed member is extracted into a fresh "$ZOK$_XXXXXX" directory; its file there
// is named by the last part of the member's name only (no path from the archive can
// reach outside), opened without following a symbolic link, and the whole directory is
// removed afterwards without following links either.
#include "update/external_archiver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "files/mask_list.h"
#include "files/safe_io.h"
#include "format/archive_state.h"
#include "frame/command_line.h"
#include "frame/err_exit.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "memory/ems.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "update/external_line.h"

ExternalState external;
void (*external_text_viewer)(int handle, uint32_t size, const char* title) = nullptr;

namespace {

std::string HostPathOf(const std::string& dos) { return HostPath(dos.c_str()); }

// The file name a member gets in the view directory: the last part of its name;
// empty for names that cannot be a file there ("", ".", "..").
std::string ViewFileName(const char* member) {
  const char* base = member;
  for (const char* p = member; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  std::string name = base;
  if (name.empty() || name == "." || name == "..") return "";
  return name;
}

void DeleteListFile() {
  if (external.list_file[0]) DosDelete(external.list_file);
  external.list_file[0] = 0;
}

[[noreturn]] void Refused(const std::string& text) {
  DeleteListFile();
  if (!text.empty()) MessageBox("ERROR", text.c_str(), 4, 0);
  ErrExit(ERR_NONE, EXIT_USAGE);
}

// Gives the terminal to the child and takes it back, as around the OS shell.
int RunOnCleanScreen(const HostCall& call) {
  SetTextAttr(7);
  SelectWindow(FullScreen);
  ClearWindow();
  SetCursorShape(CURSOR_UNDERLINE);
  ScreenFlush();
  ScreenSuspend();
  EmsFree(memory.ems_handle);
  memory.ems_handle = -1;
  std::vector<const char*> argv;
  for (const std::string& a : call.argv) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = DosRunProgram(argv.data(), call.names_on_stdin ? call.stdin_text.c_str() : nullptr);
  ClaimEms();
  SetCursorShape(CURSOR_HIDDEN);
  return status;
}

void ShowViewedMember(const char* file, const char* title) {
  if (frame.command[1] == 1 || (external_text_viewer == nullptr && setup.viewer[0])) {
    RunViewer(file);
    return;
  }
  int handle = DosOpen(file, DOS_READ);  // never follows a symbolic link
  if (handle < 0) return;                // the program did not make it: nothing to show
  if (external_text_viewer != nullptr) {
    MsgPrintf("%#I%`View  %s", 3, 1, title);
    external_text_viewer(handle, external.view_size, title);
  } else {
    MessageBox("ERROR", "No viewer is set for this member", 4, 0);
  }
  DosClose(handle);
}

// Writes call.sfx_target from the module and the archive; false (with a box) when it
// cannot be made. An existing file of that name is not replaced.
bool MakeSfxTarget(const HostCall& call) {
  std::string module = DosFindProgram(call.sfx_module.c_str());
  std::string text;
  if (module.empty()) {
    text = "Cannot find " + call.sfx_module + " (scripts/install-deps.sh installs it)";
  } else {
    int out = DosCreateNew(call.sfx_target.c_str(), 0x20);
    if (out < 0) {
      text = "Cannot create " + call.sfx_target;
    } else {
      bool ok = true;
      for (const char* part : {module.c_str(), static_cast<const char*>(frame.archive_name)}) {
        int in = DosOpen(part, DOS_READ);
        ok = ok && in >= 0;
        char buffer[32768];
        long n = 0;
        while (ok && (n = DosRead(in, buffer, sizeof buffer)) > 0) ok = DosWrite(out, buffer, static_cast<size_t>(n)) == n;
        ok = ok && n == 0;
        if (in >= 0) DosClose(in);
      }
      ok = ok && DosMarkExecutable(out) == 0;
      DosClose(out);
      if (ok) return true;
      DosDelete(call.sfx_target.c_str());
      text = "Write error in " + call.sfx_target;
    }
  }
  MessageBox("ERROR", text.c_str(), 4, 0);
  frame.exit_code = EXIT_WRITE;
  return false;
}

}  // namespace

void ReadListNames(const char* list_file, std::vector<std::string>* names) {
  names->clear();
  if (list_file == nullptr || list_file[0] == 0) return;
  int handle = DosOpen(list_file, DOS_READ);
  if (handle < 0) return;
  std::string text;
  char buffer[4096];
  long n;
  while ((n = DosRead(handle, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  DosClose(handle);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names->push_back(line);
    start = end + 1;
  }
}

void CallExternalArchiver() {
  ArchiverRequest request;
  request.format = external.format != 0 ? external.format : arc.other_format;
  request.command[0] = frame.command[0];
  request.command[1] = frame.command[0] ? frame.command[1] : 0;
  request.all_chosen = external.all_chosen;
  request.has_password = options.password[0] != 0;
  request.work_dir = setup.work_dir;
  request.archive = frame.archive_name;
  request.dest = options.dest_path;
  request.list_file = external.list_file;
  bool view = frame.command[0] == CMD_VIEW_EXTRACTED;

  std::string view_name;
  if (view) {
    view_name = ViewFileName(external.view_member);
    if (view_name.empty()) Refused("This member cannot be viewed");
    MakeTempName(cmd_files.view_dir, setup.work_dir);
    request.view_dir = cmd_files.view_dir;
  }
  ArchiverLine line = BuildArchiverLine(request);
  if (line.op == ARCH_OP_UNKNOWN) {
    if (frame.shell_mode) {
      SelectWindow(FullScreen);
      ClearWindow();
    } else {
      DeleteListFile();
      ShowUsage(true);
    }
    ErrExit(ERR_NONE, EXIT_USAGE);
  }
  std::vector<std::string> names;
  ReadListNames(external.list_file, &names);
  HostCall call = TranslateArchiverLine(line, names, HostPathOf);
  if (!call.ok) {
    cmd_files.view_dir[0] = 0;
    Refused(call.refusal);
  }

  if (view) {
    if (DosMkdir(cmd_files.view_dir) != 0) {
      cmd_files.view_dir[0] = 0;
      Refused("Cannot create the view directory");
    }
    std::string file = std::string(cmd_files.view_dir) + "\\" + view_name;
    std::snprintf(cmd_files.view_file, sizeof cmd_files.view_file, "%s", file.c_str());
  }
  // The destination exists before the program runs (arj would stop to ask).
  bool extracting = line.op == ARCH_OP_EXTRACT || line.op == ARCH_OP_EXTRACT_PATHS;
  if (extracting && !view && options.dest_path[0]) CreatePath(options.dest_path);
  if (!call.sfx_target.empty() && !MakeSfxTarget(call)) {
    DeleteListFile();
    return;
  }
  int status = RunOnCleanScreen(call);
  DeleteListFile();
  if (status < 0) {
    std::string text = "Cannot run " + call.argv[0] + " (scripts/install-deps.sh installs it)";
    MessageBox("ERROR", text.c_str(), 4, 0);
    frame.exit_code = EXIT_USAGE;
  }
  if (view) {
    if (status >= 0) ShowViewedMember(cmd_files.view_file, view_name.c_str());
    DosSetAttr(cmd_files.view_file, 0);
    DosRemoveTree(cmd_files.view_dir);
    cmd_files.view_file[0] = 0;
    cmd_files.view_dir[0] = 0;
  }
}
