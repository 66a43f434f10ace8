// add_to_archive.cpp - the command handler: add, update, freshen and move.
//
// Interim form until the command is built: a clear message and exit code 7.
#include "update/add_to_archive.h"

#include "console/msg_printf.h"
#include "frame/err_exit.h"

void AddToArchive() {
  MsgPrintf("\nThis command is not available yet\n");
  ErrExit(ERR_NONE, EXIT_USAGE);
}
