// os_shell.h - the OS shell (Alt-J): the command interpreter run with the program's
// screen and work area swapped out to a file and checked when they come back.
#pragma once

// Does nothing while the OS shell already runs. A swap file read back differently ends
// the program with "Swap file damaged. Program aborted" and exit code 2, even in the shell.
void RunOsShell();
