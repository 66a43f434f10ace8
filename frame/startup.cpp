// startup.cpp - main's start-up order, RunCommand's dispatch, Shutdown.
//
// Interim form: a command that is not built yet ends with a one-line message and
// exit code 7.
#include "frame/startup.h"

#include <cstdio>

#include "codec/checksum.h"
#include "console/msg_printf.h"
#include "frame/err_exit.h"
#include "frame/state.h"

int ZokMain(int argc, char** argv) {
  InitCrcTable();
  if (argc < 2) {
    MsgPrintf("\nZOK: the interactive shell is not available yet\n");
    return EXIT_USAGE;
  }
  MsgPrintf("\nZOK: command %s is not available yet\n", argv[1]);
  return EXIT_USAGE;
}

void RunCommand() {}
void Shutdown(int) {}
void ResetCommandState() {}
