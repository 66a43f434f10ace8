// make_names_test.cpp - member names made relative and host-legal before extraction.
#include "extract/make_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Relative(std::string in) {
  char buf[300] = {};
  std::memcpy(buf, in.data(), in.size());  // may hold a NUL inside, as a read name can
  MakeRelativeName(buf);
  MakeDosName(buf);
  return buf;
}

struct NameCase {
  const char* in;
  const char* out;
};

// Every hostile spelling must come out relative, without "." or ".." components.
const NameCase kNames[] = {
    {"README.TXT", "README.TXT"},
    {"DOCS\\README.TXT", "DOCS\\README.TXT"},
    {"..\\..\\EVIL.TXT", "EVIL.TXT"},
    {"\\ABS\\PATH", "ABS\\PATH"},
    {"C:\\X", "X"},
    {"C:X", "X"},
    {"C:..\\X", "X"},
    {"..\\C:SUB\\X", "SUB\\X"},  // a drive behind a dropped component
    {".\\D:\\..\\E:F", "F"},
    {"\\\\SERVER\\SHARE\\X", "SERVER\\SHARE\\X"},
    {"A\\..\\..\\B", "A\\B"},
    {"A\\.\\B", "A\\B"},
    {"A\\\\\\B\\", "A\\B"},
    {".\\X", "X"},
    {"..X", "..X"},            // a name, not a component ".."
    {"...\\X", "...\\X"},      // a legal host name
    {".PROFILE", ".PROFILE"},  // hidden file, kept
    {"A.B.C+D", "A.B.C+D"},    // several dots and +,;[] are legal here
    {"X,Y;Z[1]", "X,Y;Z[1]"},
    {"..", ""},
    {"\\..\\.\\", ""},
    {"DIR\\NAME:STREAM", "DIR\\NAME:STREAM"},  // ':' after the first component is a plain character
    {"BELL\aNAME", "BELL_NAME"},
    {"ESC\x1b[2JNAME", "ESC_[2JNAME"},
    {"DEL\x7f", "DEL_"},
    {"CR\rLF\n", "CR_LF_"},
};

TEST(MakeNames, HostileAndOrdinaryNames) {
  for (const NameCase& c : kNames) EXPECT_EQ(Relative(c.in), c.out) << "input: " << c.in;
}

TEST(MakeNames, NulEndsTheName) {
  EXPECT_EQ(Relative(std::string("SAFE.TXT\0\\..\\..\\EVIL", 20)), "SAFE.TXT");
}

TEST(MakeNames, LongPathKeepsEveryLegalComponent) {
  std::string in, expect;
  for (int i = 0; i < 40; i++) {
    char dir[8];
    std::snprintf(dir, sizeof dir, "D%d", i);
    in.append("..\\").append(dir).append("\\");
    expect.append(dir).append("\\");
  }
  in += "F";
  expect += "F";
  EXPECT_EQ(Relative(in), expect);
}

TEST(MakeNames, NamePart) {
  EXPECT_STREQ(NamePart("DOCS\\SUB\\README.TXT"), "README.TXT");
  EXPECT_STREQ(NamePart("README.TXT"), "README.TXT");
  EXPECT_STREQ(NamePart("DIR\\"), "");
}

}  // namespace
