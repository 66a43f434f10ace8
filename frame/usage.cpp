// usage.cpp - the banner and the usage screen with its two pauses.
#include <cstring>

#include "console/msg_printf.h"
#include "console/screen_state.h"
#include "frame/clock_signal.h"
#include "frame/command_line.h"
#include "frame/state.h"

namespace {

// Marks a pause in the table below. Being null, it must be recognised before an entry is read as
// text.
const char* const PAUSE = nullptr;
// Carries no line break of its own; whoever prints it adds those it needs.
const char* const BANNER = "ZOK 1.0  File archiver";

// Printed in order. Each text begins with its own line break, so the cursor rests at the end of
// the last line printed, which the pause relies on. The empty string closes the table.
const char* const usage_lines[] = {
    "\nUsage:     ZOK <command> -<switch 1> -<switch N> <archive> <files...>",
    "\n               <@listfiles...> <path_to_extract\\>",
    "\n       or  ZOK\n",
    "\n<Commands>",
    "\n  a     Add files to archive          u    Update files in archive",
    "\n  f     Freshen files in archive      m[f] Move to archive [files only]",
    "\n  x     Extract files with full path  e    Extract files to current directory",
    "\n  d     Delete files from archive     v    Verbosely list contents of archive",
    "\n  r     Repair archive                l    List contents of archive",
    "\n  p     Print file to stdout          s    Convert archive to SFX",
    "\n  t     Test archive files            c    Add archive comment",
    "\n  en    Enter to archive              cf   Add files comment",
    "\n  k     Lock archive                  cw   Write archive comment to file",
    "\n  rr[N] Add data recovery record",
    "\n\n<Switches>",
    "\n  rr[N] Add data recovery record      mm[f] Multimedia compression [force]",
    "\n  o+    Overwrite existing files      o-    Do not overwrite existing files",
    "\n  bw    Black & white mode            col   Color mode",
    PAUSE,
    "\n  y     Assume Yes on all queries     sfx   Create SFX archives",
    "\n  std   Stdout mode                   b     Enable backup archives",
    "\n  f     Freshen files                 u     Update files",
    "\n  c-    Disable comments show         ed    Do not add empty directories",
    "\n  ep    Exclude paths from names      ep1   Exclude base dir from names",
    "\n  tk    Keep original archive time    tl    Set archive time to latest file",
    "\n  cfg-  Disable read configuration    ems-  Disable expanded memory usage",
    "\n  s[e,<N>]      Create solid archive",
    "\n  s-            Disable solid archiving",
    "\n  r             Recurse subdirectories",
    "\n  r0            Recurse subdirectories for wildcard names only",
    "\n  z<file>       Read archive comment from file",
    "\n  x<file>       Exclude specified file",
    "\n  x@<list>      Exclude files in specified list file",
    "\n  v             Create volumes with size autodetection",
    "\n  v<N>[k,b,f]   Create volumes with size=<N>*1000 [*1024, *1]",
    "\n  vd            Erase disk contents before creating volume",
    "\n  p<password>   Set password",
    "\n  p-            Do not query password",
    "\n  kb            Keep broken extracted files",
    "\n  w<path>       Assign work directory",
    "\n  m<0..5>       Set compression level (0-store...3-default...5-maximal)",
    "\n  e<s,h,a,r>    Set file exclude attributes",
    PAUSE,
    "\n  av            Put authenticity verification",
    "\n  av-           Disable AV check",
    "\n  ds            Disable name sort for solid archive",
    "\n  $[drive]      Add/extract volume label",
    "\n  dh            Disable file sharing",
    "\n  ac            Clear Archive attribute after compression",
    "\n  ao            Add files with Archive attribute set",
    "",
};

}  // namespace

// Without with_lines only the banner is printed. Without with_pauses the table runs through
// without waiting for a key.
void ShowUsage(bool with_lines, bool with_pauses) {
  // The banner heads the output once: the usage screen of an unknown command or a bad
  // switch follows the banner that stdout mode has already printed without repeating it.
  static bool banner_shown = false;
  // Set before the first output and not restored, so later messages also go to standard output.
  frame.stdout_mode = true;
  if (!banner_shown) MsgPrintf("\n%s", BANNER);
  banner_shown = true;
  if (!with_lines) return;
  for (const char* line : usage_lines) {
    // Has to stay ahead of the empty-string test, which would otherwise read through the null
    // pointer.
    if (line == PAUSE) {
      // No stop is made when output is redirected or when the screen has 50 rows or more.
      if (!with_pauses || frame.stdout_redirected || screen.rows >= 50) continue;
      MsgPrintf("\n\n  Press any key to continue ...");
      WaitKeyOrTimeout(0);
      // The prompt began with two line breaks, so two rows up is the last usage line. The next
      // entry starts with a line break and therefore does not overwrite that line.
      MsgPrintf("\r\x1b[2A");  // back to column 1, two rows up: the next lines cover the prompt
      continue;
    }
    if (*line == 0) break;
    MsgPrintf("%s", line);
  }
}

// Answers only when the option is the sole argument and matches exactly, lower case included.
// Otherwise it returns false with nothing printed and no state changed, so the caller can go on to
// normal parsing.
bool AnswerHelpOrVersion(int argc, char** argv) {
  if (argc != 2) return false;
  bool help = std::strcmp(argv[1], "--help") == 0;
  if (!help && std::strcmp(argv[1], "--version") != 0) return false;
  frame.stdout_mode = true;
  // Help is printed without pauses, so it does not wait for a key even on a 25-row screen.
  if (help)
    ShowUsage(true, false);
  else
    MsgPrintf("%s", BANNER);
  // Neither the banner nor the last usage line ends with a line break, so one is added for both
  // answers.
  MsgPrintf("\n");
  return true;
}
