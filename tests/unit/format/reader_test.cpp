// reader_test.cpp - recognising archives and walking their blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format_test_util.h"

namespace zoktest {
namespace {

class ReaderTest : public ScratchTest {};

// The smallest useful archive: a main header with the given flags and one stored member.
Bytes Simple(uint16_t main_flags = 0) {
  ArchiveWriter w(main_flags);
  w.File("A.TXT", "alpha");
  return w.bytes();
}

// The expected results of IsArchive. form is its return value; the others are the fields it leaves
// in arc. A file of another format has form ARCFORM_NONE and is told apart by other_format.
struct FormCase {
  const char* what;
  Bytes bytes;
  int form;
  int layout;
  uint32_t sfx_offset;
  int other_format;
};

TEST_F(ReaderTest, RecognisesEveryForm) {
  Bytes zip = {'P', 'K', 3, 4, 0, 0, 0, 0};
  Bytes arj = {0x60, 0xEA, 1, 2, 3, 4, 5, 6};
  // The LHA method name stands at offset 2, behind the header size and the checksum.
  Bytes lha = {0, 0, '-', 'l', 'h', '5', '-', 0, 0};
  Bytes six = {'Z', 'o', 'k', '!', 0x1A, 0x07};
  Bytes marker_only(MARKER_BYTES, MARKER_BYTES + MARKER_SIZE);
  // A marker inside a module but followed by something other than a MainHeader.
  Bytes false_marker = FakeModule(1000, false);
  false_marker.insert(false_marker.end(), MARKER_BYTES, MARKER_BYTES + MARKER_SIZE);
  // The block behind the marker has type 0x74, which is a FileHeader and not a MainHeader. The
  // marker alone must not be enough for a match.
  false_marker.insert(false_marker.end(), {0, 0, 0x74, 0, 0, 13, 0});
  // The offsets 130989 and 130990 hold the end of the search from both sides, so a change of the
  // chunk size or the overlap shows here. The last three rows show that an old archive behind a
  // module is found only when the module is tagged, while a current one is found behind either
  // kind.
  const FormCase cases[] = {
      {"plain", Simple(), ARCFORM_PLAIN, LAYOUT_CURRENT, 0, 0},
      {"solid", Simple(ARC_SOLID), ARCFORM_PLAIN, LAYOUT_CURRENT, 0, 0},
      {"volume", Simple(ARC_VOLUME), ARCFORM_VOLUME, LAYOUT_CURRENT, 0, 0},
      {"six bytes", six, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, 0},
      {"marker without main header", marker_only, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, 0},
      {"zip", zip, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, OTHER_ZIP},
      {"arj", arj, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, OTHER_ARJ},
      {"lha", lha, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, OTHER_LHA},
      {"sfx at 100", ArchiveWriter().Module(100).File("A", "a").bytes(), ARCFORM_SFX, LAYOUT_CURRENT, 100, 0},
      {"sfx at 40000 (second chunk)", ArchiveWriter().Module(40000).File("A", "a").bytes(), ARCFORM_SFX,
       LAYOUT_CURRENT, 40000, 0},
      {"sfx at 130000 (fourth chunk)", ArchiveWriter().Module(130000).File("A", "a").bytes(), ARCFORM_SFX,
       LAYOUT_CURRENT, 130000, 0},
      {"sfx at 32782 (header byte past the first chunk: found in the overlap)",
       ArchiveWriter().Module(32782).File("A", "a").bytes(), ARCFORM_SFX, LAYOUT_CURRENT, 32782, 0},
      {"sfx at 130989 (the last offset found)", ArchiveWriter().Module(130989).File("A", "a").bytes(),
       ARCFORM_SFX, LAYOUT_CURRENT, 130989, 0},
      {"sfx at 130990 (header byte beyond the fourth chunk)", ArchiveWriter().Module(130990).File("A", "a").bytes(),
       ARCFORM_NONE, LAYOUT_UNKNOWN, 0, 0},
      {"sfx at 131000 (just beyond)", ArchiveWriter().Module(131000).File("A", "a").bytes(), ARCFORM_NONE,
       LAYOUT_UNKNOWN, 0, 0},
      {"sfx at 200000 (beyond the search)", ArchiveWriter().Module(200000).File("A", "a").bytes(), ARCFORM_NONE,
       LAYOUT_UNKNOWN, 0, 0},
      {"sfx volume", ArchiveWriter(ARC_VOLUME).Module(5000).File("A", "a").bytes(), ARCFORM_VOLUME, LAYOUT_CURRENT,
       5000, 0},
      {"false marker in module", false_marker, ARCFORM_NONE, LAYOUT_UNKNOWN, 0, 0},
      {"old", OldArchiveWriter().File("A", "a").bytes(), ARCFORM_PLAIN, LAYOUT_OLD, 0, 0},
      {"old volume", OldArchiveWriter(ARC_VOLUME).File("A", "a").bytes(), ARCFORM_VOLUME, LAYOUT_OLD, 0, 0},
      {"old behind tagged module", OldArchiveWriter().Module(3000, true).File("A", "a").bytes(), ARCFORM_SFX,
       LAYOUT_OLD, 3000, 0},
      {"old behind untagged module", OldArchiveWriter().Module(3000, false).File("A", "a").bytes(), ARCFORM_NONE,
       LAYOUT_UNKNOWN, 0, 0},
      {"current behind tagged module", ArchiveWriter().Module(3000, true).File("A", "a").bytes(), ARCFORM_SFX,
       LAYOUT_CURRENT, 3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open("T.ZOK", c.bytes);
    EXPECT_EQ(IsArchive(), c.form);
    EXPECT_EQ(arc.layout, c.layout);
    EXPECT_EQ(arc.sfx_offset, c.sfx_offset);
    EXPECT_EQ(arc.other_format, c.other_format);
    // -1 means that the position is not checked, as for a file of no known form. Another format
    // must be left at 0 for its own reader. A current archive is left behind the marker and the
    // fixed main header, counted from sfx_offset: for the module of 100 bytes that is 100 +
    // MARKER_SIZE + MAIN_HEADER_SIZE. The old layout has no separate marker, so its main header
    // alone is added.
    int64_t expected_pos = -1;
    if (c.other_format != OTHER_NONE) expected_pos = 0;
    if (c.form != ARCFORM_NONE && c.layout == LAYOUT_CURRENT) expected_pos = c.sfx_offset + MARKER_SIZE + MAIN_HEADER_SIZE;
    if (c.form != ARCFORM_NONE && c.layout == LAYOUT_OLD) expected_pos = c.sfx_offset + OLD_MAIN_HEADER_SIZE;
    if (expected_pos >= 0) {
      EXPECT_EQ(DosTell(arc.archive_handle), expected_pos);
    }
  }
}

// not_first_volume depends on the first member: FILE_CONT_PREV on it means that its data began in
// an earlier volume. IsArchive has to look past the main header to learn this and must then put
// the file position back, since SkipMainComment and ReadHeader carry on from there.
TEST_F(ReaderTest, DerivedFlagsAndFirstVolume) {
  ArchiveWriter second(ARC_VOLUME | ARC_SOLID | ARC_LOCKED, "comment");
  second.File("PART", "xyz", {.flags = FILE_CONT_PREV});
  Open("V.Z00", second.bytes());
  EXPECT_EQ(IsArchive(), ARCFORM_VOLUME);
  EXPECT_TRUE(arc.arc_solid);
  EXPECT_TRUE(arc.arc_locked);
  EXPECT_TRUE(arc.arc_has_comment);
  EXPECT_FALSE(arc.arc_has_av);
  EXPECT_TRUE(arc.not_first_volume);
  // The position is still right after the fixed main header.
  EXPECT_EQ(DosTell(arc.archive_handle), MARKER_SIZE + MAIN_HEADER_SIZE);

  // A member that goes on in the next volume does not make this a later volume. The second Open
  // also shows that the flag from the archive before is cleared.
  Open("V.ZOK", ArchiveWriter(ARC_VOLUME).File("PART", "x", {.flags = FILE_CONT_NEXT}).bytes());
  EXPECT_EQ(IsArchive(), ARCFORM_VOLUME);
  EXPECT_FALSE(arc.not_first_volume);
}

TEST_F(ReaderTest, BrokenMainHeaderIsReportedAndTheWalkGoesOn) {
  Open("B.ZOK", ArchiveWriter().BreakMainCrc().File("A.TXT", "a").bytes());
  // A bad check value in the main header is a message and a flag, not a refusal: the form is still
  // returned and the members can be read.
  std::string out = Captured([] { EXPECT_EQ(IsArchive(), ARCFORM_PLAIN); });
  EXPECT_NE(out.find("Archive header broken"), std::string::npos);
  EXPECT_TRUE(arc.main_header_broken);
  // IsArchive stops right after the fixed main header. SkipMainComment has to run before the first
  // ReadHeader, or an archive comment would be read as a block.
  SkipMainComment();
  EXPECT_GT(ReadHeader(BLOCK_FILE), 0);
  EXPECT_STREQ(arc.file_name, "A.TXT");
}

// OpenArchiveOrDie ends the process, so EXPECT_EXIT runs each statement in a child process and
// looks at its exit code: 2 for a file that is no archive, 3 for a broken main header. The files
// are written beforehand, so the child finds them.
TEST_F(ReaderTest, OpenArchiveOrDieExitCodes) {
  WriteFileBytes("NOT.ZOK", Bytes(100, 'x'));
  WriteFileBytes("BAD.ZOK", ArchiveWriter().BreakMainCrc().bytes());
  EXPECT_EXIT(
      {
        OpenExisting("NOT.ZOK");
        OpenArchiveOrDie();
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(
      {
        OpenExisting("BAD.ZOK");
        OpenArchiveOrDie();
      },
      ::testing::ExitedWithCode(3), "");
}

// Walks the archive with ReadHeader(BLOCK_FILE), collecting the names.
std::string WalkNames(std::string* output = nullptr) {
  // Needs an archive that IsArchive has just accepted, with the file still behind the main header.
  // A broken header is marked and the walk goes on; 0 or a negative result ends it. The printed
  // text goes to output, or is dropped when that is null.
  std::string names;
  std::string out = Captured([&] {
    SkipMainComment();
    while (ReadHeader(BLOCK_FILE) > 0) {
      names += arc.file_name;
      names += arc.file_header_broken ? "(broken)" : "";
      names += ";";
      // ReadHeader leaves the file behind the header, at the packed data. Without this seek the
      // next call would take the data for a block.
      SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    }
  });
  if (output) *output = out;
  return names;
}

TEST_F(ReaderTest, WalkSkipsSubBlocksAndUnknownTypesSilently) {
  ArchiveWriter w(0, "archive comment");
  w.File("ONE", "1");
  w.Block(BLOCK_SUB, BLOCK_HAS_DATA, "sub", "sub data");
  w.Block(0x7F, 0, "no data");
  // The 5000 bytes of data belong to a type the reader does not know, so TWO is found only if the
  // size of the data is added to the size of the header.
  w.Block(0x42, BLOCK_HAS_DATA | BLOCK_DROP_ON_UPDATE, "", std::string(5000, 'u'));
  w.Block(BLOCK_AV, BLOCK_DROP_ON_UPDATE, "1234567");
  w.File("TWO", "2");
  Open("W.ZOK", w.bytes());
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  std::string out;
  EXPECT_EQ(WalkNames(&out), "ONE;TWO;");
  EXPECT_EQ(out, "");
}

// ONE must be returned in each case and the walk must then end. A broken size stops it without a
// message, while a header cut off by the end of the file gives one.
TEST_F(ReaderTest, WalkStopsAtBrokenBlocks) {
  struct Case {
    const char* what;
    Bytes block;
    const char* names;
    bool message;
  };
  // A prefix with head_size 5; one whose add_size wraps the position around; a header cut
  // short by the end of the file; a FileHeader cut inside its fixed part.
  Bytes size5 = {0, 0, 0x7A, 0, 0, 5, 0};
  // The flags 0x8000 announce a 4-byte add_size behind the 7-byte prefix, which makes the
  // head_size of 11. The add_size is 0xFFFFFFF5, and a 32-bit sum with 11 is 0: the next block
  // would be this one again and the walk would never end.
  Bytes wrap = {0, 0, 0x7A, 0x00, 0x80, 11, 0, 0xF5, 0xFF, 0xFF, 0xFF};  // 11 + add_size = 2^32
  // Wrapped to a position beyond the start: still past the 32-bit positions.
  Bytes wrap_beyond = {0, 0, 0x7A, 0x00, 0x80, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes cut = {0, 0, 0x7A};
  // The header claims 40 bytes and only 13 are there.
  Bytes cut_file = {0, 0, 0x74, 0x00, 0x80, 40, 0, 1, 0, 0, 0, 1, 0};
  const Case cases[] = {
      {"head_size 5", size5, "ONE;", false},
      {"wrapped size", wrap, "ONE;", false},
      {"wrapped beyond the start", wrap_beyond, "ONE;", false},
      {"header cut short", cut, "ONE;", true},
      {"file header cut short", cut_file, "ONE;", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    w.File("ONE", "1").Raw(c.block).File("TWO", "2");
    Bytes b = w.bytes();
    // TWO takes 32 bytes of fixed header, 3 of name and 1 of data. It has to go in these two
    // cases, or its bytes would fill up the cut header. In the others it stays, to show that the
    // walk does not reach a good block behind a bad size.
    if (c.block == cut || c.block == cut_file) b.resize(b.size() - (32 + 3 + 1));  // drop TWO
    Open("S.ZOK", b);
    ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
    std::string out;
    EXPECT_EQ(WalkNames(&out), c.names);
    EXPECT_EQ(out.find("Unexpected end of archive") != std::string::npos, c.message) << out;
  }
}

TEST_F(ReaderTest, TruncatedDataGivesUnexpectedEndOnTheNextRead) {
  ArchiveWriter w;
  w.File("WHOLE", "0123456789").File("CUT", std::string(100, 'c'));
  Bytes b = w.bytes();
  // The 30 bytes come off the 100 data bytes of CUT. Its header is whole, so the walk still
  // returns it, but next_block_pos now lies 30 bytes past the end, and the next ReadHeader reports
  // that.
  b.resize(b.size() - 30);
  Open("T.ZOK", b);
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  std::string out;
  EXPECT_EQ(WalkNames(&out), "WHOLE;CUT;");
  EXPECT_EQ(out, "\n Unexpected end of archive");
  EXPECT_TRUE(arc.unexpected_end);

  // An archive that ends exactly after its last block ends quietly.
  Open("U.ZOK", w.bytes());
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  EXPECT_EQ(WalkNames(&out), "WHOLE;CUT;");
  EXPECT_EQ(out, "");
}

// The check value fails, but the sizes in the header are still used, which is how NEXT is found.
// The caller has to look at file_header_broken, since the return value is positive as for a good
// header.
TEST_F(ReaderTest, BrokenFileHeaderIsReportedAndReturned) {
  ArchiveWriter w;
  w.File("GOOD", "g").File("BAD", "b", {.break_header_crc = true}).File("NEXT", "n");
  Open("B.ZOK", w.bytes());
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  std::string out;
  EXPECT_EQ(WalkNames(&out), "GOOD;BAD(broken);NEXT;");
  EXPECT_EQ(out, "\n BAD: file header broken\n");
}

TEST_F(ReaderTest, HeaderFaultsAreLogged) {
  // Logging is off again after the test, because setup is global and later tests with faulty
  // archives would write to a log as well.
  setup.log_errors = 1;
  std::snprintf(frame.log_path, sizeof frame.log_path, "%s/ZOK.LOG", dir_.c_str());
  ArchiveWriter w;
  w.File("DIR\\BAD.TXT", "b", {.break_header_crc = true}).File("CUT", std::string(50, 'c'));
  Bytes b = w.BreakMainCrc().bytes();
  // Ten of the 50 data bytes of CUT are missing, which gives the third fault after the main header
  // and the file header.
  b.resize(b.size() - 10);
  Open("LOGGED.ZOK", b);
  Captured([] { IsArchive(); });
  WalkNames();
  setup.log_errors = 0;
  std::ifstream f(frame.log_path, std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // One header line for the archive, then the three entries in order.
  EXPECT_EQ(log.find("archive LOGGED.ZOK\r\n"), log.rfind("archive LOGGED.ZOK\r\n")) << log;
  size_t main_at = log.find("  Archive header broken");
  // The name has 11 characters, so the padding to 12 and the separating space make two spaces
  // before the message.
  size_t file_at = log.find("  DIR\\BAD.TXT  file header broken");  // the member name in 12 columns
  size_t end_at = log.find("  Unexpected end of archive");
  EXPECT_NE(main_at, std::string::npos) << log;
  EXPECT_NE(file_at, std::string::npos) << log;
  EXPECT_NE(end_at, std::string::npos) << log;
  EXPECT_LT(main_at, file_at);
  EXPECT_LT(file_at, end_at);
}

TEST_F(ReaderTest, LongNamesAreCutTo259BytesAndCheckedAsRead) {
  // Written with name_size 259: valid. With 300 the in-memory size is cut to 259 before
  // the check, so the stored check value (over 300 bytes) does not match.
  std::string n259(259, 'N'), n300(300, 'L');
  ArchiveWriter w;
  w.File(n259, "x").File(n300, "y");
  Open("L.ZOK", w.bytes());
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  std::string out;
  Captured([&] {
    SkipMainComment();
    // A failed ASSERT inside the lambda leaves the lambda, not the test.
    ASSERT_EQ(ReadHeader(BLOCK_FILE), 32 + 259);
    EXPECT_FALSE(arc.file_header_broken);
    EXPECT_EQ(std::string(arc.file_name), n259);
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    // The result counts the name as cut, 32 + 259 = 291, although the header takes 32 + 300 = 332
    // bytes in the file. A caller must not use it to find the next block.
    ASSERT_EQ(ReadHeader(BLOCK_FILE), 32 + 259);
    EXPECT_TRUE(arc.file_header_broken);
    EXPECT_EQ(std::string(arc.file_name), std::string(259, 'L'));
    // The next block is still found through head_size.
    SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
    EXPECT_EQ(ReadHeader(BLOCK_FILE), 0);
  });
}

TEST_F(ReaderTest, HeadersAreNormalisedOnReading) {
  struct Case {
    const char* what;
    EntryOptions o;
    const char* stored;
    const char* name;
    uint32_t attr;
    bool dir;
  };
  // The Unix modes are replaced by DOS attributes: 0x81A4 is octal 100644, a regular file, and
  // becomes 0x20; 0x41ED is octal 40755, a directory, and becomes 0x10. The last two rows differ
  // in unp_ver: at 15 the attribute 0x10 makes the entry a directory, at 20 the flags decide and
  // the attribute does not.
  const Case cases[] = {
      {"unix file", {.attr = 0x81A4, .host_os = 3}, "BIN/TOOL", "BIN\\TOOL", 0x20, false},
      {"unix directory", {.attr = 0x41ED, .flags = FILE_DICT_DIR, .host_os = 3}, "BIN", "BIN", 0x10, true},
      {"win file keeps its attributes", {.attr = 0x27, .host_os = 2}, "A", "A", 0x27, false},
      {"old version directory", {.attr = 0x10, .unp_ver = 15}, "D", "D", 0x10, true},
      {"new version keeps its code", {.attr = 0x10, .unp_ver = 20}, "E", "E", 0x10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open("N.ZOK", ArchiveWriter().File(c.stored, "", c.o).bytes());
    ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
    SkipMainComment();
    ASSERT_GT(ReadHeader(BLOCK_FILE), 0);
    // The name and attributes have been changed in memory by now, so the check value has to be
    // taken over the header as it was stored.
    EXPECT_FALSE(arc.file_header_broken);
    EXPECT_STREQ(arc.file_name, c.name);
    EXPECT_EQ(arc.file_header.file_attr, c.attr);
    EXPECT_EQ(IsDirectoryEntry(arc.file_header.head_flags), c.dir);
  }
}

TEST_F(ReaderTest, OldLayoutEntriesAndTheirRules) {
  OldArchiveWriter w(0, "old archive comment");
  // The last two numbers are the stored version and method. Version 2 is read back as 13 and
  // version 1 as 10, and method 3 becomes the character '3', so later code sees the same values as
  // for the current layout.
  w.File("V13.TXT", "thirteen", 0x20, 2, 3);
  w.File("V10.TXT", "ten", 0x20, 1, 0, "its comment");
  w.File("OLDDIR", "", 0x10, 2, 0);
  Bytes good = w.bytes();
  Open("O.ZOK", good);
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  EXPECT_EQ(arc.main_fixed_size, OLD_MAIN_HEADER_SIZE);
  SkipMainComment();
  // An old entry has 21 fixed bytes, and "V13.TXT" adds 7.
  ASSERT_EQ(ReadHeader(BLOCK_FILE), 21 + 7);
  EXPECT_EQ(arc.file_header.unp_ver, 13);
  EXPECT_EQ(arc.file_header.method, '3');
  EXPECT_EQ(arc.file_header.file_crc, OldChecksum(0, "thirteen", 8));
  EXPECT_TRUE(arc.file_header.head_flags & BLOCK_HAS_DATA);
  SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  ASSERT_GT(ReadHeader(BLOCK_FILE), 0);
  EXPECT_EQ(arc.file_header.unp_ver, 10);
  EXPECT_TRUE(arc.file_header.head_flags & FILE_COMMENT);
  SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  ASSERT_GT(ReadHeader(BLOCK_FILE), 0);
  // The entry was written with attribute 0x10; the reader turns that into the directory code of
  // the current flags.
  EXPECT_TRUE(IsDirectoryEntry(arc.file_header.head_flags));
  SafeSeek(arc.archive_handle, arc.next_block_pos, DOS_SEEK_SET);
  EXPECT_EQ(ReadHeader(BLOCK_FILE), 0);

  // Each rule that rejects an old entry.
  struct Bad {
    const char* what;
    int offset;
    uint8_t value;
  };
  // Offsets count from the start of the first entry, whose right header size is 21 + 7 = 28. A
  // size of 21 leaves no room for the name and 29 is one too many, so the size must match the name
  // length exactly.
  const Bad bads[] = {{"method 8", 20, 8}, {"name length 0", 19, 0}, {"name length 81", 19, 81},
                      {"version 0", 18, 0}, {"version 21", 18, 21}, {"header size 21", 10, 21},
                      {"header size off by one", 10, 29}};
  // The archive comment stands between the main header and the first entry: a 2-byte length and 19
  // characters.
  size_t first = OLD_MAIN_HEADER_SIZE + 2 + std::strlen("old archive comment");
  for (const auto& b : bads) {
    SCOPED_TRACE(b.what);
    // A fresh copy for each case, so that exactly one byte is wrong. The rejected entry gives 0,
    // the same result as the end of the archive.
    Bytes bytes = good;
    bytes[first + b.offset] = b.value;
    Open("O.ZOK", bytes);
    ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
    SkipMainComment();
    EXPECT_EQ(ReadHeader(BLOCK_FILE), 0);
  }
}

TEST_F(ReaderTest, ReadHeaderOfAnyTypeLeavesTheFileAtTheBlock) {
  ArchiveWriter w;
  w.Block(0x7A, 0, "zz").File("F", "data");
  Open("A.ZOK", w.bytes());
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  SkipMainComment();
  int64_t start = DosTell(arc.archive_handle);
  // Type 0 accepts whatever block comes next and puts the file back at its start. A caller can
  // thus look at the type and then read the same block again.
  EXPECT_GT(ReadHeader(0), 0);
  EXPECT_EQ(arc.block.head_type, 0x7A);
  EXPECT_EQ(DosTell(arc.archive_handle), start);
  // The block is 9 bytes long: the 7-byte prefix and "zz", with no data behind it.
  EXPECT_EQ(arc.next_block_pos, start + 9);
  // Asking for a FileHeader skips the unknown block.
  EXPECT_EQ(ReadHeader(BLOCK_FILE), 33);
  EXPECT_EQ(arc.block_pos, start + 9);
  // Asked for a FileHeader, ReadHeader leaves the file behind the header instead, at the first
  // data byte: 9 bytes for the skipped block and 32 + 1 for the header of F.
  EXPECT_EQ(DosTell(arc.archive_handle), start + 9 + 33);
}

}  // namespace
}  // namespace zoktest
