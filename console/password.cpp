// password.cpp - EnterPassword: the password typed twice, shown only as asterisks.
#include "console/password.h"

#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/msg_printf.h"
#include "files/wildcards.h"
#include "frame/state.h"
#include "frame/wipe.h"

// Asks for a password into options.password and, unless kind is 1, asks again and compares the
// two. Every path that returns 0 or -1 calls WipePassword first, so a caller finds a password
// there only after 1. In plain mode MsgPrintf prints the prompt and InputBox gets an empty title.
int EnterPassword(int kind, const char* file_name) {
  std::string title = "Enter password";
  if (kind == 1 && file_name) title += std::string(" for ") + (file_name + DirPartLength(file_name));
  const bool plain = frame.stdout_mode;
  if (plain) MsgPrintf("\n %s: ", title.c_str());
  password_echo = true;
  int result = InputBox(options.password, "", plain ? "" : title.c_str());
  password_echo = false;
  if (result == 0 || options.password[0] == 0) {
    WipePassword();
    return -1;
  }
  if (kind == 1) return 1;
  char second[80];
  WipeBytes(second, sizeof second);
  if (plain) MsgPrintf("\n Reenter password: ");
  password_echo = true;
  result = InputBox(second, "", plain ? "" : "Reenter password");
  password_echo = false;
  int answer = 1;
  if (result == 0) {
    WipePassword();
    answer = -1;
  } else if (std::strcmp(second, options.password) != 0) {
    WipePassword();
    MessageBox("ERROR", "Passwords do not match", 1004, 1000);
    answer = 0;
  }
  // Reached on match, mismatch and cancel alike, so the second copy does not stay on the stack.
  WipeBytes(second, sizeof second);
  return answer;
}
