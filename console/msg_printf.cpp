// msg_printf.cpp - MsgPrintf: the system's formatted output with its markup.
//
// Interim form: stdout mode only (markup dropped, text to standard output). The screen
// side comes with the cell buffer.
#include "console/msg_printf.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/screen_state.h"
#include "frame/state.h"

ScreenState screen;

void MsgPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char c = *++p;
    if (c == 0) break;
    switch (c) {
      case '%': out += '%'; break;
      case '^': break;
      case '#': case 'w': if (p[1]) p++; break;
      case '~': va_arg(args, int); va_arg(args, int); break;
      case '`': va_arg(args, int); va_arg(args, int); break;
      case '$': {
        int ch = va_arg(args, int);
        int count = va_arg(args, int);
        for (int i = 0; i < count; i++) out += static_cast<char>(ch);
        break;
      }
      default: {
        std::string spec = "%";
        while (*p && !std::strchr("duxXsc", *p) && spec.size() < 19) spec += *p++;
        if (!*p) { p--; break; }
        char conv = *p;
        bool is_long = spec.back() == 'l';
        spec += conv;
        char buf[512];
        if (conv == 's') {
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, const char*));
        } else if (conv == 'c') {
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
        } else if (is_long) {
          long v = va_arg(args, long);
          if (conv == 'd') std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long>(static_cast<int32_t>(v)));
          else std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(v)));
        } else {
          int v = va_arg(args, int);
          if (conv == 'd') std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<int>(static_cast<int16_t>(v)));
          else std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned>(static_cast<uint16_t>(v)));
        }
        out += buf;
      }
    }
  }
  va_end(args);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void SelectWindow(int) {}
void SetNormalColour() {}
void ClearWindow() {}
