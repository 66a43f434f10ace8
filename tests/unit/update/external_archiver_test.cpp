// external_archiver_test.cpp - CallExternalArchiver with the real zip/unzip, arj, lhasa
// and jlha on archives they make here, with names that a command interpreter would run.
#include "../console/console_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/archive_state.h"
#include "format/other_headers.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "memory/work_area.h"
#include "update/external_archiver.h"
#include <algorithm>

namespace fs = std::filesystem;

namespace {

std::string viewed;  // what the text viewer hook was given
std::string viewed_title;

void CaptureViewer(int handle, uint32_t, const char* title) {
  viewed.clear();
  char buffer[256];
  long n;
  while ((n = DosRead(handle, buffer, sizeof buffer)) > 0) viewed.append(buffer, static_cast<size_t>(n));
  viewed_title = title;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> MemberNames(const std::string& path, int format) {
  std::string bytes = ReadText(path);
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  OtherWalk walk;
  OtherHeader h;
  std::vector<std::string> names;
  StartOtherWalk(source, format, walk);
  while (NextOtherHeader(source, walk, h) == 1) names.push_back(h.name);
  return names;
}

class ExternalArchiverTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (memory.work_area == nullptr) AllocateMemory();
    scratch_.Make("external");
    dir_ = scratch_.path().string();
    external_text_viewer = CaptureViewer;
    // A child that asks has no one to answer it here.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    std::string make =
        "mkdir -p src/dd && cd src && printf 'one\\n' > ./-x && printf 'two\\n' > 'a;rm -rf x.zip' && "
        "printf 'three\\n' > dd/f.txt";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    external_text_viewer = nullptr;
    ASSERT_TRUE(scratch_.Remove());
  }

  // Runs one command on the archive with these list entries.
  void Run(int format, const std::string& archive, const char* command, const std::vector<std::string>& names,
           const char* dest = "") {
    frame.command[0] = command[0];
    frame.command[1] = command[0] ? command[1] : 0;
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive.c_str());
    std::snprintf(options.dest_path, sizeof options.dest_path, "%s", dest);
    external = ExternalState();
    external.format = format;
    std::snprintf(external.list_file, sizeof external.list_file, "%s", "list.tmp");
    std::ofstream list("list.tmp", std::ios::binary);
    for (const std::string& n : names) list << n << "\r\n";
    list.close();
    if (command[0] == CMD_VIEW_EXTRACTED) std::snprintf(external.view_member, sizeof external.view_member, "%s", names[0].c_str());
    CallExternalArchiver();
    EXPECT_FALSE(fs::exists("list.tmp"));  // the list file is this command's and gone
  }

  zoktest::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(ExternalArchiverTest, ExtractViewDeleteWithHostileNames) {
  struct Case {
    const char* program;
    int format;
    const char* archive;
    const char* make;  // run in src/, writes ../<archive>
  };
  const Case cases[] = {
      {"zip", OTHER_ZIP, "$(touch PWNED).zip", "zip -q -r '../$(touch PWNED).zip' -- -x 'a;rm -rf x.zip' dd"},
      {"arj", OTHER_ARJ, "a;rm -rf x.arj", "arj a -y -r '../a;rm -rf x.arj' -- -x 'a;rm -rf x.zip' dd/f.txt >/dev/null"},
      {"jlha", OTHER_LHA, "-l.lzh", "jlha aq ../-l.lzh -x 'a;rm -rf x.zip' dd/f.txt >/dev/null 2>&1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const char* needed = c.format == OTHER_ZIP ? "zip unzip unzipsfx" : c.format == OTHER_ARJ ? "arj" : "jlha lhasa";
    if (std::system((std::string("command -v ") + needed + " >/dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << needed << ": not installed (scripts/install-deps.sh installs them)";
      continue;
    }
    ASSERT_EQ(std::system((std::string("cd src && ") + c.make).c_str()), 0);
    std::string tag = c.program;
    // x with paths into a destination, e without.
    Run(c.format, c.archive, "X", {"-x", "a;rm -rf x.zip", "dd\\*.*"}, ("out_x_" + tag + "\\").c_str());
    EXPECT_EQ(ReadText("out_x_" + tag + "/-x"), "one\n");
    EXPECT_EQ(ReadText("out_x_" + tag + "/a;rm -rf x.zip"), "two\n");
    EXPECT_EQ(ReadText("out_x_" + tag + "/dd/f.txt"), "three\n");
    Run(c.format, c.archive, "E", {"dd\\*.*"}, ("out_e_" + tag + "\\").c_str());
    EXPECT_EQ(ReadText("out_e_" + tag + "/f.txt"), "three\n");
    // View: the member reaches the viewer, and its directory goes afterwards.
    viewed.clear();
    Run(c.format, c.archive, "\x01", {"a;rm -rf x.zip"});
    EXPECT_EQ(viewed, "two\n");
    EXPECT_EQ(viewed_title, "a;rm -rf x.zip");
    for (const auto& entry : fs::directory_iterator("."))
      EXPECT_EQ(entry.path().filename().string().rfind("$ZOK$_", 0), std::string::npos) << entry.path();
    // Delete one member; the others stay.
    Run(c.format, c.archive, "D", {"-x"});
    std::vector<std::string> left = MemberNames(c.archive, c.format);
    EXPECT_EQ(std::count(left.begin(), left.end(), "-x"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "a;rm -rf x.zip"), 1);
    if (c.format == OTHER_ZIP) {  // a self-extractor that tests its own archive
      Run(c.format, c.archive, "S", {});
      EXPECT_EQ(std::system("'./$(touch PWNED).exe' -t >/dev/null"), 0);
    }
  }
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_TRUE(fs::exists("src/a;rm -rf x.zip"));
}

// A member stored as a symbolic link is not shown, and removing the view directory
// removes the link, not what it points to.
TEST_F(ExternalArchiverTest, ViewedLinkIsNeitherShownNorFollowed) {
  ASSERT_EQ(std::system("printf 'keep\\n' > target.txt && cd src && ln -s ../target.txt link.txt && "
                        "zip -q -y ../links.zip link.txt"),
            0);
  viewed = "untouched";
  Run(OTHER_ZIP, "links.zip", "\x01", {"link.txt"});
  EXPECT_EQ(viewed, "untouched");
  EXPECT_EQ(ReadText("target.txt"), "keep\n");
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().rfind("$ZOK$_", 0), std::string::npos) << entry.path();
}

}  // namespace
