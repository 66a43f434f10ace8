// list_golden_test.cpp - the l and v listings of the fixture archives, byte for byte
// against the golden files that the end-to-end test shares.
//
// ZOK_UPDATE_GOLDEN=1 rewrites the golden files from the current output (review the diff).
// DISABLED_WriteFixtures writes the fixture archives into ZOK_FIXTURE_OUT for the
// end-to-end test, which runs the real program on them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "extract/list_archives.h"
#include "extract/list_line.h"
#include "files/mask_list.h"
#include "format/archive_names.h"
#include "format_test_util.h"
#include "list_fixtures.h"

namespace zoktest {
namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char comes first because toupper is undefined for the negative values
  // that a signed char holds from 0x80 up.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the command line does for l and v: the command, -v, the archive name (".ZOK"
// appended when its file name has no dot, expanded to the list) and the masks.
std::string RunListing(const std::vector<std::string>& args) {
  // The options, the frame fields and the masks are globals that outlive a call, so they are set
  // afresh here. Without this, a -v or an exit code from one case would show in the next one.
  options = Options{};
  frame.exit_code = 0;
  frame.shell_mode = false;
  frame.stdout_mode = true;
  std::snprintf(frame.command, sizeof frame.command, "%s", Upper(args[0]).c_str());
  std::vector<std::string> masks;
  std::string archive;
  for (size_t i = 1; i < args.size(); i++) {
    // The switch is compared before any upper-casing, so it must be given as "-v", and it may
    // stand anywhere after the command. The first other argument is the archive and the later ones
    // are masks.
    if (args[i] == "-v") options.volumes = true;
    else if (archive.empty()) archive = Upper(args[i]);
    else masks.push_back(Upper(args[i]));
  }
  // The search for a dot starts after the last separator, so a dot in a directory name does not
  // count as an extension. With "DIR.X\PLAIN" base is 5, the search begins at 6 and finds nothing,
  // and ".ZOK" is appended. Without a separator the search begins at 0.
  size_t base = archive.find_last_of("\\/:");
  if (archive.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) archive += ".ZOK";
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", archive.c_str());
  ExpandArchiveNames();
  SetupMaskList();
  // Without a mask on the command line "*.*" is added, so the mask list is not empty when
  // ListArchives runs.
  if (masks.empty()) masks.push_back("*.*");
  for (const auto& m : masks) AddMask(m.c_str());
  std::string out = Captured([] { ListArchives(); });
  ClearMasks();
  return out;
}

// Binary mode keeps the line ends as they are stored, which a comparison byte for byte needs. A
// file that cannot be opened gives an empty string, so a golden file that does not exist shows up
// as a difference from the listing.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ListGoldenTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    setenv("LC_ALL", "C", 1);  // month-day-year, as the golden files have it
    WriteListFixtures(dir_);
  }
};

TEST_F(ListGoldenTest, ListingsMatchTheGoldenFiles) {
  // The variable counts by its presence, not its value: ZOK_UPDATE_GOLDEN=0 rewrites the files
  // too.
  const bool update = std::getenv("ZOK_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : ListCases()) {
    SCOPED_TRACE(c.golden);
    std::string out = RunListing(c.args);
    std::string path = GoldenDir() + "/" + c.golden;
    if (update) {
      // The temporary stream is flushed and closed at the end of the statement. The case then
      // skips the comparison, so an update run says nothing about whether the output was right.
      std::ofstream(path, std::ios::binary) << out;
      continue;
    }
    EXPECT_EQ(out, ReadFile(path));
  }
}

// Checks frame.exit_code after a listing: 0 for the intact archive and the volume set, 3 for the
// broken one, 1 for the truncated one and for LOST.ZOK listed with -v. RunListing sets the code
// back to 0 first, so the order of the cases does not matter.
TEST_F(ListGoldenTest, ExitCodesFollowWhatWasFound) {
  const struct {
    const char* archive;
    bool volumes;
    int code;
  } cases[] = {{"PLAIN.ZOK", false, 0}, {"BROKEN.ZOK", false, 3}, {"TRUNC.ZOK", false, 1},
               {"LOST.ZOK", true, 1},   {"VOLSET.ZOK", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> args = {"l"};
    if (c.volumes) args.push_back("-v");
    args.push_back(c.archive);
    RunListing(args);
    EXPECT_EQ(frame.exit_code, c.code);
  }
}

// GoogleTest skips a test whose name begins with DISABLED_ unless disabled tests are asked for.
// The check for null must stay ahead of the next line, which builds a path from the pointer.
TEST_F(ListGoldenTest, DISABLED_WriteFixtures) {
  const char* out = std::getenv("ZOK_FIXTURE_OUT");
  ASSERT_NE(out, nullptr);
  std::filesystem::create_directories(out);
  WriteListFixtures(out);
}

// The seed corpus of fuzz/corpus/archive_reader/: small archives of every form.
TEST(FuzzSeeds, DISABLED_WriteFuzzSeeds) {
  const char* out = std::getenv("ZOK_FIXTURE_OUT");
  ASSERT_NE(out, nullptr);
  std::filesystem::create_directories(out);
  auto put = [&](const char* name, const Bytes& b) { WriteFileBytes(std::string(out) + "/" + name, b); };
  ArchiveWriter plain(0, "comment");
  plain.File("A.TXT", "alpha").Directory("DIR").File("DIR\\B.TXT", "beta", {.comment = "file comment"});
  plain.Block(BLOCK_SUB, BLOCK_HAS_DATA, "s", "sub").Block(0x7A, 0, "unknown");
  plain.Block(BLOCK_AV, BLOCK_DROP_ON_UPDATE, "1234567");
  plain.Block(BLOCK_PROTECT, BLOCK_HAS_DATA | BLOCK_DROP_ON_UPDATE, std::string(15, 'p'), "rec");
  put("plain.zok", plain.bytes());
  // The second member carries FILE_SOLID and the first does not, because the first has no earlier
  // member to build on.
  put("solid.zok", ArchiveWriter(ARC_SOLID).File("A", "aaaa").File("B", "bbbb", {.flags = FILE_SOLID}).bytes());
  put("volume.zok", ArchiveWriter(ARC_VOLUME).File("V", "part", {.flags = FILE_CONT_NEXT}).bytes());
  put("volume2.zok", ArchiveWriter(ARC_VOLUME).File("V", "rest", {.flags = FILE_CONT_PREV}).bytes());
  put("sfx.exe", ArchiveWriter().Module(600, true).File("S", "sfx").bytes());
  put("broken.zok", ArchiveWriter().File("X", "x", {.break_header_crc = true}).bytes());
  put("mainbroken.zok", ArchiveWriter().BreakMainCrc().File("Y", "y").bytes());
  Bytes cut = ArchiveWriter().File("C", std::string(64, 'c')).bytes();
  // The 20 bytes come off the end of the 64 data bytes, so the header stays whole and 44 bytes of
  // data remain behind it.
  cut.resize(cut.size() - 20);
  put("truncated.zok", cut);
  put("old.zok", OldArchiveWriter(0, "old").File("O", "old", 0x20, 2, 0, "fc").File("D", "", 0x10).bytes());
  put("oldsfx.exe", OldArchiveWriter().Module(200, true).File("P", "p").bytes());
  put("zip.bin", Bytes{'P', 'K', 3, 4, 20, 0, 0, 0});
}

// Day and month differ (9 March), so a swap of the two fields would be seen. The year is cut to
// two digits and the fields are padded with zeros.
TEST(ListLine, DateFieldsFollowTheCountryOrder) {
  uint32_t t = DosTime(2007, 3, 9, 8, 5, 0);
  const struct {
    int order;
    const char* fields;
  } cases[] = {{0, "03-09-07 08:05"}, {1, "09-03-07 08:05"}, {2, "07-03-09 08:05"}};
  for (const auto& c : cases) {
    ListDate d = FormatListDate(t, c.order);
    char line[32];
    std::snprintf(line, sizeof line, "%s-%s-%s %s:%s", d.first, d.second, d.third, d.hour, d.minute);
    EXPECT_STREQ(line, c.fields) << c.order;
  }
}

TEST(ListLine, AttributeAndDictionaryLetters) {
  // Six letters and the terminating zero.
  char attr[7];
  FormatAttributes(0x3F, attr);
  EXPECT_STREQ(attr, "VDRHSA");
  // 0x21 is 0x20 for A plus 0x01 for R. Letters whose bit is clear become dots, so the columns
  // stay in place.
  FormatAttributes(0x21, attr);
  EXPECT_STREQ(attr, "..R..A");
  const struct {
    uint16_t flags;
    char letter;
  } dict[] = {{0x8000, 'a'}, {0x8020, 'b'}, {0x8080, 'e'}, {0x80A0, ' '}, {0x80E0, ' '}};
  // Bits 5 to 7 of the flags pick the letter: 0x8020 gives 1 and 'b', 0x8080 gives 4 and 'e'. The
  // values 5 (0x80A0) and 7 (0x80E0) give a blank.
  for (const auto& d : dict) EXPECT_EQ(DictionaryLetter(d.flags), d.letter) << d.flags;
}

}  // namespace
}  // namespace zoktest
