// other_headers_test.cpp - the ZIP, ARJ and LHA panel readers on archives that zip, arj
// and lha (jlha) make here, and on hand-cut broken headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/archive_state.h"
#include "format/other_headers.h"
#include "platform/platform.h"
#include "tests/support/archive_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

// Asks the shell: "command -v" ends with 0 when it finds the program. The name goes into the
// command line unquoted, so it must be a plain word.
bool HaveProgram(const char* name) {
  std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the reader should report for one member. The name is in the form the reader returns, with
// backslashes, though the programs are given paths with forward slashes.
struct Member {
  const char* name;
  uint32_t size;
  bool directory;
  bool read_only;
  bool encrypted;
  bool comment;
};

// One run of an archiver and what must be read back. The order of members is free, as they are
// looked up by name, except that first_method belongs to members[0].
struct ProgramCase {
  const char* label;
  const char* program;
  int format;
  const char* command;  // run in the fixture directory; makes ../t.x
  bool arc_comment;
  std::vector<Member> members;
  const char* first_method;
};

// The fixture: a.txt (6 bytes, read-only), sub/b.txt (692 bytes), sub/c.txt (empty), all
// dated 2021-03-04 05:06:08 local time.
const uint32_t kFixtureTime = zoktest::DosTime(2021, 3, 4, 5, 6, 8);

// Builds the tree and returns the scratch directory above it. The order of the shell steps
// matters: touch comes after the files are written, since writing a file changes its time and
// creating files in sub changes the time of sub. The numbers 1 to 200, a line each, make 9*2 +
// 90*3 + 101*4 = 692 bytes. The seconds are even because DOS times count in steps of two.
std::string MakeFixture() {
  std::string dir = zoktest::MakeScratchDir("other-headers");
  std::string tree = dir + "/tree";
  std::string setup = "mkdir -p '" + tree + "/sub' && cd '" + tree +
                      "' && printf 'hello\\n' > a.txt && seq 1 200 > sub/b.txt && : > sub/c.txt && "
                      "touch -d '2021-03-04 05:06:08' a.txt sub/b.txt sub/c.txt sub && chmod a-w a.txt";
  // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
  // void.
  EXPECT_EQ(std::system(setup.c_str()), 0);
  return dir;
}

const std::vector<ProgramCase>& Cases() {
  // In the LHA rows a.txt is expected without the read-only flag, although the fixture takes its
  // write permission away; the ZIP and ARJ rows expect the flag. The zip tree row runs zip three
  // times, the later two adding the archive comment and the comment of sub/b.txt from standard
  // input.
  static const std::vector<ProgramCase> cases = {
      {"zip tree with comments", "zip", OTHER_ZIP,
       "zip -q -r ../t.x a.txt sub && printf 'archive note\\n' | zip -q -z ../t.x && "
       "printf 'member note\\n' | zip -q -c ../t.x sub/b.txt",
       true,
       {{"a.txt", 6, false, true, false, false},
        {"sub", 0, true, false, false, false},
        {"sub\\b.txt", 692, false, false, false, true},
        {"sub\\c.txt", 0, false, false, false, false}},
       "Stored"},
      {"zip encrypted", "zip", OTHER_ZIP, "zip -q -P secret ../t.x sub/b.txt", false,
       {{"sub\\b.txt", 692, false, false, true, false}}, "Defl"},
      {"arj two files", "arj", OTHER_ARJ, "arj a -y ../t.x a.txt sub/b.txt >/dev/null", false,
       {{"a.txt", 6, false, true, false, false}, {"sub\\b.txt", 692, false, false, false, false}}, "m0"},
      {"arj garbled", "arj", OTHER_ARJ, "arj a -y -gsecret ../t.x sub/b.txt >/dev/null", false,
       {{"sub\\b.txt", 692, false, false, true, false}}, "m1"},
      {"lha level 0", "jlha", OTHER_LHA, "jlha a0q ../t.x a.txt sub/b.txt >/dev/null 2>&1", false,
       {{"a.txt", 6, false, false, false, false}, {"sub\\b.txt", 692, false, false, false, false}}, "-lh0-"},
      {"lha level 1", "jlha", OTHER_LHA, "jlha a1q ../t.x a.txt sub/b.txt >/dev/null 2>&1", false,
       {{"a.txt", 6, false, false, false, false}, {"sub\\b.txt", 692, false, false, false, false}}, "-lh0-"},
      {"lha level 2", "jlha", OTHER_LHA, "jlha a2q ../t.x a.txt sub/b.txt >/dev/null 2>&1", false,
       {{"a.txt", 6, false, false, false, false}, {"sub\\b.txt", 692, false, false, false, false}}, "-lh0-"},
  };
  return cases;
}

TEST(OtherHeaders, ReadsWhatTheProgramsWrite) {
  std::string dir = MakeFixture();
  for (const ProgramCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    if (!HaveProgram(c.program)) {
      // A program that is not installed fails the test instead of passing unnoticed, and the loop
      // still goes on to the other programs.
      ADD_FAILURE() << c.program << " is not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    // The cases share the name t.x, and zip adds to an archive that exists already, so members of
    // the case before would turn up in this one.
    std::filesystem::remove(dir + "/t.x");
    std::string make = "cd '" + dir + "/tree' && " + c.command;
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::vector<uint8_t> bytes = ReadAllBytes(dir + "/t.x");
    int handle = DosOpen((dir + "/t.x").c_str(), DOS_READ);
    // DOS keeps handles 0 to 4 for the standard devices, so a file that was really opened has a
    // higher one.
    ASSERT_GT(handle, 4);
    HandleSource source(handle);  // as the panel reads the archive
    EXPECT_EQ(source.size, bytes.size());
    OtherWalk walk;
    ASSERT_EQ(StartOtherWalk(source, c.format, walk), 1);
    EXPECT_EQ(walk.arc_comment, c.arc_comment);
    // Members in the archive's order, which follows the directory's: compare by name.
    std::vector<OtherHeader> found;
    OtherHeader h;
    // The loop ends on 0 as well as on -1. The value is kept and compared with 0 further down, so
    // a walk that breaks off at a bad header does not pass for a finished one.
    int result;
    while ((result = NextOtherHeader(source, walk, h)) == 1) found.push_back(h);
    // The same members through the panel's common header fields.
    ASSERT_EQ(StartOtherWalk(source, c.format, walk), 1);
    // The second walk runs in step with the first and must give the members in the same order. It
    // fills the global arc, where a directory is shown by the head_flags and not by attribute bit
    // 0x10.
    for (const OtherHeader& f : found) {
      ASSERT_EQ(NextOtherPanelHeader(source, walk), 1);
      EXPECT_STREQ(arc.file_name, f.name);
      EXPECT_EQ(IsDirectoryEntry(arc.file_header.head_flags), (f.attr & 0x10) != 0) << f.name;
      EXPECT_EQ((arc.file_header.head_flags & FILE_ENCRYPTED) != 0, f.encrypted) << f.name;
      EXPECT_EQ((arc.file_header.head_flags & FILE_COMMENT) != 0, f.has_comment) << f.name;
      EXPECT_EQ(arc.file_header.unp_size, f.size);
      EXPECT_EQ(arc.file_header.file_time, f.dos_time);
    }
    // The panel walk must end exactly where the first one did, with no further member.
    EXPECT_EQ(NextOtherPanelHeader(source, walk), 0);
    DosClose(handle);
    EXPECT_EQ(result, 0);
    // With equal counts, finding each expected name below also rules out an extra member. The
    // names within a case are distinct.
    ASSERT_EQ(found.size(), c.members.size());
    std::string b_bytes;
    for (uint8_t byte : ReadAllBytes(dir + "/tree/sub/b.txt")) b_bytes += static_cast<char>(byte);
    for (size_t i = 0; i < c.members.size(); i++) {
      const Member& m = c.members[i];
      const OtherHeader* got = nullptr;
      for (const OtherHeader& f : found)
        if (std::string(f.name) == m.name) got = &f;
      ASSERT_NE(got, nullptr) << m.name;
      EXPECT_EQ(got->size, m.size) << m.name;
      EXPECT_EQ((got->attr & 0x10) != 0, m.directory) << m.name;
      EXPECT_EQ((got->attr & 0x01) != 0, m.read_only) << m.name;
      EXPECT_EQ(got->encrypted, m.encrypted) << m.name;
      EXPECT_EQ(got->has_comment, m.comment) << m.name;
      // The time is compared for files and left out for the directory entry.
      if (!m.directory) {
        EXPECT_EQ(got->dos_time, kFixtureTime) << m.name;
      }
      // The packed size is part of the archive, so a value above the length of the whole file
      // would mean a misread field.
      EXPECT_LE(got->packed, bytes.size());
      if (i == 0) {
        EXPECT_STREQ(got->method, c.first_method);
      }
      // LHA headers hold a 16-bit CRC, so the value from DataCrc is compared for ZIP and ARJ. The
      // encrypted members are left out.
      if (std::string(m.name) == "sub\\b.txt" && !m.encrypted && c.format != OTHER_LHA) {
        EXPECT_EQ(got->crc, zoktest::DataCrc(b_bytes));
      }
    }
  }
  std::system(("chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'").c_str());
}

// Hand-cut headers whose sizes run past the data: the walk reports a broken header and
// ends, with the members before it kept.
TEST(OtherHeaders, BrokenHeadersEndTheWalk) {
  // Low byte first: 1000000 is 0x000F4240 and is written through le32 as 40 42 0F 00.
  auto le16 = [](std::vector<uint8_t>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
  };
  auto le32 = [&](std::vector<uint8_t>& b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
  };
  struct BrokenCase {
    const char* label;
    int format;
    std::vector<uint8_t> bytes;
  };
  std::vector<BrokenCase> cases;
  {  // ZIP: a central entry whose name runs past the end record
    // The 46 bytes are the fixed part of a central entry. With a name length of 255 the entry
    // claims 301 bytes, while the file, with its end record of 22 bytes, has 68.
    std::vector<uint8_t> b = {'P', 'K', 1, 2};
    b.resize(46, 0);
    b[28] = 0xFF;  // name length 255
    size_t end = b.size();
    b.insert(b.end(), {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0});
    // The end record itself is sound: a directory of 46 bytes at offset 0 and no archive comment.
    // The walk can therefore start, and the fault is met at the entry.
    le32(b, 46);
    le32(b, 0);
    le16(b, 0);
    (void)end;
    cases.push_back({"zip name past the directory", OTHER_ZIP, b});
  }
  {  // ARJ: a member header announcing 0xFFFF bytes
    // The main header is 30 bytes long, followed by its CRC and an empty extended header, so the
    // walk gets past it. The member header after it announces 65535 bytes and the file ends right
    // there.
    std::vector<uint8_t> b = {0x60, 0xEA};
    le16(b, 30);
    b.resize(4 + 30, 0);
    b[4] = 30;
    le32(b, 0);  // CRC
    le16(b, 0);  // no extended header
    b.insert(b.end(), {0x60, 0xEA, 0xFF, 0xFF});
    cases.push_back({"arj oversized basic header", OTHER_ARJ, b});
  }
  {  // LHA: level 0 header whose packed size passes the end
    std::vector<uint8_t> b = {24, 0, '-', 'l', 'h', '0', '-'};
    // The packed size of 1000000 is far more than the few bytes of this file.
    le32(b, 1000000);
    le32(b, 5);
    le32(b, kFixtureTime);
    b.insert(b.end(), {0x20, 0, 1, 'x', 0, 0});
    cases.push_back({"lha packed past the end", OTHER_LHA, b});
  }
  {  // LHA: level 1 header whose first extended header is shorter than its own fields
    std::vector<uint8_t> b = {27, 0, '-', 'l', 'h', '0', '-'};
    le32(b, 10);
    le32(b, 0);
    le32(b, kFixtureTime);
    b.insert(b.end(), {0x20, 1, 1, 'x', 0, 0, 'U'});
    // An extended header needs at least 3 bytes, one for its type and two for the size of the
    // next. A reader that subtracted 3 from this size of 1 without a check would go below zero.
    le16(b, 1);  // extended header of 1 byte
    // Ten bytes follow, as many as the packed size says, so the fault lies in the extended header
    // and not in data that is cut short.
    b.resize(b.size() + 10, 0);
    cases.push_back({"lha extended header too short", OTHER_LHA, b});
  }
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemorySource source(c.bytes.data(), c.bytes.size());
    OtherWalk walk;
    OtherHeader h;
    // The start must succeed for these headers too. The fault is reported by the first
    // NextOtherHeader as -1, and after that the walk gives 0 like a finished one, so a caller that
    // keeps asking does not meet the same bad header again.
    ASSERT_EQ(StartOtherWalk(source, c.format, walk), 1);
    EXPECT_EQ(NextOtherHeader(source, walk, h), -1);
    EXPECT_EQ(NextOtherHeader(source, walk, h), 0);  // and the walk stays ended
  }
}

}  // namespace
