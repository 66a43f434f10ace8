// password.cpp - EnterPassword: the password typed twice, shown only as asterisks.
#include "console/password.h"

#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/edit_line.h"
#include "console/msg_printf.h"
#include "frame/state.h"

namespace {

void Wipe(char* buffer, size_t size) {
  volatile char* p = buffer;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

// The name without its directories.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  return base;
}

}  // namespace

int EnterPassword(int kind, const char* file_name) {
  std::string title = "Enter password";
  if (kind == 1) title += std::string(" for ") + BaseName(file_name ? file_name : "");
  const bool plain = frame.stdout_mode;
  if (plain) MsgPrintf("\n %s: ", title.c_str());
  password_echo = true;
  int result = InputBox(options.password, "", plain ? "" : title.c_str());
  password_echo = false;
  if (result == 0 || options.password[0] == 0) {
    Wipe(options.password, sizeof options.password);
    return -1;
  }
  if (kind == 1) return 1;
  char second[80];
  Wipe(second, sizeof second);
  if (plain) MsgPrintf("\n Reenter password: ");
  password_echo = true;
  result = InputBox(second, "", plain ? "" : "Reenter password");
  password_echo = false;
  int answer = 1;
  if (result == 0) {
    Wipe(options.password, sizeof options.password);
    answer = -1;
  } else if (std::strcmp(second, options.password) != 0) {
    Wipe(options.password, sizeof options.password);
    MessageBox("ERROR", "Passwords do not match", 1004, 1000);
    answer = 0;
  }
  Wipe(second, sizeof second);
  return answer;
}
