// extract_archives.cpp - the command handler: extract, test and print.
//
// Interim form until the command is built: a clear message and exit code 7.
#include "extract/extract_archives.h"

#include "console/msg_printf.h"
#include "frame/err_exit.h"

void ExtractArchives() {
  MsgPrintf("\nThis command is not available yet\n");
  ErrExit(ERR_NONE, EXIT_USAGE);
}
