// startup.cpp - main's start-up order, the shell session with its recovery point,
// RunCommand's dispatch and ResetCommandState.
//
// Commands whose handlers are not part of this build end with a one-line message and
// exit code 7, never with a pretended success.
#include "frame/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/checksum.h"
#include "codec/decode20_input.h"
#include "console/dialogs.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "extract/extract_archives.h"
#include "extract/list_archives.h"
#include "files/mask_list.h"
#include "frame/clock_signal.h"
#include "frame/command_line.h"
#include "frame/err_exit.h"
#include "frame/shutdown.h"
#include "frame/state.h"
#include "memory/ems.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/viewer.h"
#include "update/add_to_archive.h"
#include "shell/shell_loop.h"
#include "update/authenticity.h"
#include "update/comment_commands.h"
#include "update/delete_from_archive.h"
#include "update/external_archiver.h"
#include "update/lock_archive.h"
#include "update/recovery_record.h"
#include "update/repair.h"
#include "update/sfx_module.h"

namespace {

void Extract(bool with_paths) {
  options.with_paths = with_paths;
  ExtractArchives();
}

}  // namespace

// Runs the configured viewer on a file with the screen and memory given up meanwhile. The
// file's name is one argument of the interpreter ("$1"), so that no name can add commands,
// and a name that begins with '-' is given as ./-name, so that it is not taken for an option.
void RunViewer(const char* file) {
  if (setup.viewer[0] == 0 || file[0] == 0) return;
  std::string viewer(setup.viewer, strnlen(setup.viewer, sizeof setup.viewer));
  std::string path = HostPath(file);
  if (path[0] == '-') path = "./" + path;
  ScreenFlush();
  ScreenSuspend();
  EmsFree(memory.ems_handle);
  memory.ems_handle = -1;
  DosRunWithArgument(viewer.c_str(), path.c_str());
  ClaimEms();
  SetCursorShape(CURSOR_HIDDEN);
}

int RunShellSession(bool (*next_command)()) {
  MouseHide();
  for (;;) {
    try {
      frame.recovery_set = true;
      while (next_command()) {
        RunCommand();
        ResetCommandState();
        if (static_cast<unsigned char>(frame.command[0]) > 2) WaitKeyOrTimeout(1000);
      }
      break;
    } catch (const RecoveryUnwind&) {
      ResetCommandState();  // back in the shell loop, at the same panel
    }
  }
  frame.recovery_set = false;
  return frame.exit_code;
}

int ZokMain(int argc, char** argv) {
  InitVideo();
  InitCrcTable();
  if (DosVersion() < 3 * 256) {
    std::printf("\nMS DOS 3.0 or later required\n\n");
    return EXIT_FATAL;
  }
  frame.stdout_redirected = !DosIsConsole(1);
  if (AnswerHelpOrVersion(argc, argv)) return EXIT_OK;
  AllocateMemory();
  ResetCommandState();
  DosInstallBreakHandler(CtrlBreakHandler);
  DosInstallCriticalHandler(CriticalErrorHandler);
  ParseCommandLine(argc, argv);
  ConnectAuthenticityCheck();
  ConnectMemberViewer();
  DivideWorkArea();
  ClaimEms();
  if (frame.shell_mode) {
    if (!ShellCanStart()) {
      Shutdown(SHUT_MEMORY);
      return EXIT_USAGE;
    }
    RunShellSession(ShellLoop);
  } else
    RunCommand();
  Shutdown(SHUT_SCREEN | SHUT_MEMORY);
  return frame.exit_code & 0xFF;
}

void RunCommand() {
  uint32_t start = MsClock();
  MouseHide();
  ResetDecodeState();
  StartRecoveryRun(setup.recovery_size);  // every command that finishes an archive uses it
  unsigned char code = static_cast<unsigned char>(frame.command[0]);
  if (frame.in_archive_panel && frame.panel_archive_form == 0) {
    CallExternalArchiver();
  } else {
    switch (code) {
      case 'F':
      case 'U':
        options.freshen = false;
        options.update = false;
        AddToArchive();
        break;
      case 'A':
      case 'M':
        AddToArchive();
        break;
      case 'C':
        if (frame.command[1] == 0) CommentArchives();
        else if (frame.command[1] == 'F') CommentFiles();
        else if (frame.command[1] == 'W') WriteCommentToFile();
        break;
      case 'D':
        DeleteFromArchive();
        break;
      case 'E':
        Extract(false);
        break;
      case 'P':
        frame.stdout_mode = true;
        Extract(true);
        break;
      case 'X':
      case 'T':
        Extract(true);
        break;
      case CMD_VIEW_EXTRACTED:
        Extract(true);
        if (frame.command[1] == 1) {
          RunViewer(cmd_files.view_file);
          if (cmd_files.view_file[0]) {
            DosSetAttr(cmd_files.view_file, 0);
            DosDelete(cmd_files.view_file);
            cmd_files.view_file[0] = 0;
          }
          if (cmd_files.view_dir[0]) DosRmdir(cmd_files.view_dir);
          cmd_files.view_dir[0] = 0;
        }
        break;
      case CMD_RUN_VIEWER:
        RunViewer(frame.archive_name);
        break;
      case 'K':
        LockArchive();
        break;
      case 'L':
      case 'V':
        ListArchives();
        break;
      case 'R':
        if (frame.command[1] == 'R') {
          setup.recovery_size = frame.command[2] ? static_cast<uint8_t>(frame.command[2] - '0') : RECOVERY_AUTOMATIC;
          StartRecoveryRun(setup.recovery_size);
          ProtectArchive();
        } else {
          RunRepair();
        }
        break;
      case 'S':
        ConvertToSfx();
        break;
      default:
        if (frame.shell_mode) {
          SelectWindow(FullScreen);
          ClearWindow();
        } else {
          ClearMasks();
          ShowUsage(true);
        }
        ErrExit(ERR_NONE, EXIT_USAGE);
    }
  }
  ClearMasks();
  cmd_files.view_file[0] = 0;
  if (code > 1 && MsClock() - start > 5000) PlaySignal(SIGNAL_DONE);
}

void ResetCommandState() {
  cmd_files = CommandFiles();
  ForgetRegisteredTemps();
  options.assume_yes = false;
  options.all_answered = false;
}
