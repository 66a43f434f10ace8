// extract_member.h - the member loop of one archive and the helpers the command shares.
#pragma once

#include "console/msg_printf.h"
#include "extract/extract_state.h"
#include "frame/wipe.h"  // WipePassword, used with the member loop

// Walks the members of the open archive (arc): selection, passwords, directories and
// labels, output files, decoding and the CRC check. Returns ARCHIVE_RESTART when
// frame.archive_name was changed to the first volume of a solid set, else ARCHIVE_DONE.
int ExtractMembers();

// Shows the command's running totals in the statistics box.
void ShowExtractTotals();
// Raises frame.exit_code to at least code.
void RaiseExitCode(int code);
