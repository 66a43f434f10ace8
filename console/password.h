// password.h - the password entry: typed twice, never shown.
#pragma once

// kind 1: for one file (file_name shown in the title, not confirmed); kind 2: the
// general password (entered twice). The password goes to options.password. Returns 1
// when a password was set, 0 when the two entries differed (password cleared, message
// shown), -1 when cancelled or empty (password cleared).
int EnterPassword(int kind, const char* file_name = "");
