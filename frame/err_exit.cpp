// err_exit.cpp - ErrExit: the fatal-error exit with its messages and exit codes.
#include "frame/err_exit.h"

#include <cstdio>
#include <cstdlib>

#include "frame/state.h"

static const char* ErrorMessage(int type) {
  switch (type) {
    case ERR_WRITE: return "Write error";
    case ERR_READ: return "Read error";
    case ERR_OPEN: return "File open error";
    case ERR_CREATE: return "File create error";
    case ERR_CLOSE: return "File close error";
    case ERR_SEEK: return "Seek error";
    case ERR_MEMORY: return "Not enough memory";
    case ERR_BROKEN: return "Broken archive - use 'Repair' command";
    default: return "";
  }
}

// Interim form until the console and shutdown land: the message as plain text.
void ErrExit(int type, int code) {
  if (type != ERR_NONE) std::printf("\nERROR: %s\n", ErrorMessage(type));
  std::fflush(stdout);
  std::exit(code & 0xFF);
}
