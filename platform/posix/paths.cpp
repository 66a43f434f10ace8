// paths.cpp - mapping of DOS-shaped paths onto host paths.
#include "platform/platform.h"

std::string HostPath(const char* dos_path) {
  std::string out;
  const char* p = dos_path;
  if (p[0] != 0 && p[1] == ':') p += 2;  // the one host drive
  for (; *p; p++) out += (*p == '\\') ? '/' : *p;
  return out;
}
