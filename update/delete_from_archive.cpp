// delete_from_archive.cpp - the command handler: delete from archive.
//
// Interim form until the command is built: a clear message and exit code 7.
#include "update/delete_from_archive.h"

#include "console/msg_printf.h"
#include "frame/err_exit.h"

void DeleteFromArchive() {
  MsgPrintf("\nThis command is not available yet\n");
  ErrExit(ERR_NONE, EXIT_USAGE);
}
