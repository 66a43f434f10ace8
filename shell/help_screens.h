// help_screens.h - the shell's help: two pages of keys over the whole screen.
#pragma once

// Saves the whole screen, shows page 1, flips between the pages on F1, Up, PgUp, Down,
// PgDn or a left click, and on any other key or a right click restores the screen.
void ShowHelp();
