// list_fixtures.cpp - fixture archives for the listing tests, built with the test writer.
#include "list_fixtures.h"

#include <filesystem>

#include "tests/support/archive_writer.h"

namespace zoktest {

namespace {

// Byte i is seed plus (i * 7) % 23, so the text repeats every 23 bytes and stays the same from run
// to run: seed 'a' begins a, h, o, v, f. The listings show sizes and check values taken from these
// bytes, so another formula or seed changes the expected output. Seeds after 'i' also give bytes
// above 127.
std::string Filler(size_t size, char seed) {
  std::string s(size, ' ');
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>(seed + (i * 7) % 23);
  return s;
}

void Put(const std::string& dir, const char* name, const Bytes& bytes) {
  WriteFileBytes((std::filesystem::path(dir) / name).string(), bytes);
}

// Members that show every column rule: ratios, attributes, host, dictionary, version.
Bytes PlainArchive() {
  ArchiveWriter w;
  w.File("README", "Read me first.\r\n");
  w.Directory("DOCS", {.time = DosTime(2001, 2, 3, 4, 5, 6)});
  // README is stored in the root, in DOCS and in SRC, so the cases with the plain mask README show
  // which directories it reaches when listing. 23:59:58 is the latest time of day that DOS time,
  // counting seconds in twos, can hold.
  w.File("DOCS\\README", Filler(300, 'a'), {.time = DosTime(1999, 12, 31, 23, 59, 58)});
  w.File("SRC/README", "slash in the stored name\r\n", {.attr = 0x27});
  // With both sizes zero, the ratio has no unpacked size to divide by.
  w.File("EMPTY.TXT", "", {.attr = 0x01});
  // Packed larger than the file: the ratio is capped at 100%.
  w.File("GROWN.BIN", "", {.method = '1', .use_packed = true, .packed = Filler(40, 'k'), .use_crc = true,
                           .crc = 0x0BADF00D, .use_unp_size = true, .unp_size = 25});
  // Above 10,000 packed bytes the ratio is taken on hundredths: 123/300 -> 41%.
  w.File("BIG.DAT", "", {.flags = 0x80, .method = '5', .use_packed = true, .packed = Filler(12345, 'b'),
                         .use_crc = true, .crc = 0xDEADBEEF, .use_unp_size = true, .unp_size = 30000});
  w.File("SECRET.DOC", Filler(64, 'q'), {.flags = 0x04 | 0x40, .method = '3'});
  w.File("UNIX.SH", "#!/bin/sh\n", {.attr = 0x81A4, .host_os = 3});
  w.File("OLD15.TXT", "method one and a half", {.unp_ver = 15, .method = '2'});
  w.File("LABEL", "", {.attr = 0x08});
  w.File("NOTES.TXT", "with a comment", {.comment = "A stored file comment."});
  return w.bytes();
}

// 0x08 marks the archive as solid and 0x10 a member that continues the dictionary of the one
// before. A.TXT goes without 0x10 because nothing precedes it.
Bytes SolidArchive() {
  ArchiveWriter w(0x08);
  w.File("A.TXT", Filler(100, 'a'));
  w.File("B.TXT", Filler(200, 'b'), {.flags = 0x10});
  w.File("C.TXT", Filler(300, 'c'), {.flags = 0x10});
  return w.bytes();
}

// Sub-blocks and blocks of unknown types between the entries are passed over silently.
Bytes BlocksArchive() {
  ArchiveWriter w(0, "Archive comment text");
  w.File("FIRST.TXT", Filler(50, 'f'));
  // Flag 0x8000 says that data follows the header, so the walk has to add the 33 bytes to the
  // header size to reach the next block. The 0x7A and 0x76 blocks lack the flag and end with their
  // header.
  w.Block(0x77, 0x8000, "sub", Filler(33, 's'));
  w.Block(0x7A, 0x0000, "unknown block body");
  w.Block(0x7B, 0xC000, "", Filler(1000, 'u'));
  w.File("SECOND.TXT", Filler(70, 'g'));
  w.Block(0x76, 0x4000, Filler(7, 'v'), "");
  return w.bytes();
}

// The entry with the spoiled check stands between two good ones, so the listing also shows what
// becomes of the entries after it.
Bytes BrokenArchive() {
  ArchiveWriter w;
  w.File("GOOD.TXT", Filler(10, 'g'));
  w.File("BAD.TXT", Filler(20, 'b'), {.break_header_crc = true});
  w.File("AFTER.TXT", Filler(30, 'a'));
  return w.bytes();
}

// A block with head_size 5 ends the walk as if the archive ended there.
Bytes ShortBlockArchive() {
  ArchiveWriter w;
  w.File("ONLY.TXT", Filler(10, 'o'));
  // Low byte first, this reads as check 0, type 0x74, flags 0x8000, head_size 5 and a data size of
  // 16. The fields up to head_size already take 7 bytes, so a size of 5 cannot be a real header.
  w.Raw(Bytes{0x00, 0x00, 0x74, 0x00, 0x80, 0x05, 0x00, 0x10, 0x00, 0x00, 0x00});
  // A sound entry in itself; its name in the output would mean that the walk went on past the
  // short block.
  w.File("HIDDEN.TXT", Filler(10, 'h'));
  return w.bytes();
}

// Names with control characters (an escape sequence, a bell, a carriage return) are
// printed with '_' in their place, also in the broken-header message.
Bytes ControlCharArchive() {
  ArchiveWriter w;
  // A hex escape in a literal takes in every hex digit after it. Here '[', ']' and '.' end the
  // escapes; a letter from A to F in their place would become part of the character.
  w.File("DIR\x1b[2J\\EVIL\x1b]0;X\x07.TXT", Filler(5, 'e'));
  w.File("BAD\r.TXT", Filler(5, 'b'), {.break_header_crc = true});
  return w.bytes();
}

// The last entry announces more data than the file holds.
Bytes TruncatedArchive() {
  ArchiveWriter w;
  w.File("WHOLE.TXT", Filler(40, 'w'));
  w.File("CUT.TXT", Filler(500, 'c'));
  Bytes b = w.bytes();
  // CUT.TXT is the last entry, so the cut takes 200 of its 500 data bytes and leaves its header
  // whole. A cut of more than 500 would damage the header and test something else.
  b.resize(b.size() - 200);
  return b;
}

Bytes SfxArchive(size_t module_size, bool solid) {
  ArchiveWriter w(solid ? 0x08 : 0);
  w.Module(module_size);
  w.File("SETUP.INI", Filler(80, 's'));
  return w.bytes();
}

Bytes OldArchive(size_t module_size, bool tag) {
  OldArchiveWriter w(0, "old comment");
  // A module_size of 0 means a bare archive, and tag then has no effect.
  if (module_size) w.Module(module_size, tag);
  w.File("OLDFILE.TXT", Filler(120, 'o'), 0x20, 2, 0);
  w.File("ANCIENT.TXT", Filler(60, 'n'), 0x21, 1, 1);
  w.File("OLDDIR", "", 0x10, 2, 0);
  w.File("WITHCOMM.TXT", Filler(9, 'w'), 0x20, 2, 0, "file comment");
  return w.bytes();
}

// A set of three volumes; BIG.BIN runs through all three.
void VolumeSet(const std::string& dir) {
  // The 3000 bytes are split as 1000 + 1500 + 500. Flag 0x02 stands on a part that continues in
  // the next volume, 0x01 on one continued from the volume before, and the middle part has both
  // (0x03).
  std::string big = Filler(3000, 'B');
  const uint32_t big_crc = DataCrc(big);
  ArchiveWriter v1(0x01);
  v1.File("FIRST.TXT", Filler(100, '1'));
  // Only the last part carries the check value of the whole file; the earlier parts hold
  // 0xFFFFFFFF, so a listing shows which part its value came from.
  v1.File("BIG.BIN", big, {.flags = 0x02, .use_packed = true, .packed = big.substr(0, 1000), .use_crc = true,
                           .crc = 0xFFFFFFFF});
  Put(dir, "VOLSET.ZOK", v1.bytes());
  ArchiveWriter v2(0x01);
  v2.File("BIG.BIN", big, {.flags = 0x03, .use_packed = true, .packed = big.substr(1000, 1500), .use_crc = true,
                           .crc = 0xFFFFFFFF});
  Put(dir, "VOLSET.Z00", v2.bytes());
  ArchiveWriter v3(0x01);
  v3.File("BIG.BIN", big, {.flags = 0x01, .use_packed = true, .packed = big.substr(2500), .use_crc = true,
                           .crc = big_crc});
  v3.File("LAST.TXT", Filler(10, '3'));
  Put(dir, "VOLSET.Z01", v3.bytes());
  // A set whose second volume is missing.
  Put(dir, "LOST.ZOK", v1.bytes());
}

}  // namespace

// ListCases names these files in its command lines, so a file renamed here has to be renamed there
// too.
void WriteListFixtures(const std::string& dir) {
  Put(dir, "PLAIN.ZOK", PlainArchive());
  Put(dir, "SOLID.ZOK", SolidArchive());
  Put(dir, "BLOCKS.ZOK", BlocksArchive());
  Put(dir, "BROKEN.ZOK", BrokenArchive());
  Put(dir, "SHORT.ZOK", ShortBlockArchive());
  Put(dir, "TRUNC.ZOK", TruncatedArchive());
  Put(dir, "CTRL.ZOK", ControlCharArchive());
  Put(dir, "SFX40K.EXE", SfxArchive(40000, true));
  Put(dir, "SFX200K.EXE", SfxArchive(200000, false));
  Put(dir, "OLD.ZOK", OldArchive(0, false));
  Put(dir, "OLDSFX.EXE", OldArchive(30000, true));
  Put(dir, "OLDNOTAG.EXE", OldArchive(30000, false));
  Put(dir, "EMPTY.ZOK", ArchiveWriter().bytes());
  // Sizes of 2 GB and more print as the unsigned 32-bit values they are.
  Put(dir, "HUGE.ZOK", ArchiveWriter()
                           .File("DISK.IMG", "", {.use_packed = true, .packed = Filler(20000, 'i'), .use_crc = true,
                                                  .crc = 0x12345678, .use_unp_size = true, .unp_size = 3000000000u})
                           .File("DISK2.IMG", "", {.use_packed = true, .packed = Filler(10, 'j'), .use_crc = true,
                                                   .crc = 0x9ABCDEF0, .use_unp_size = true, .unp_size = 4000000000u})
                           .bytes());
  Put(dir, "TEXT.ZOK", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
  VolumeSet(dir);
  // The directory has to exist before the four files below are put in it. The mask A*.ZOK takes
  // the three archives; *.ZOK also takes NOTE.ZOK, which is no archive.
  std::filesystem::create_directories(std::filesystem::path(dir) / "MULTI");
  Put(dir, "MULTI/A1.ZOK", SolidArchive());
  Put(dir, "MULTI/A2.ZOK", BrokenArchive());
  Put(dir, "MULTI/A3.ZOK", SfxArchive(20000, true));
  Put(dir, "MULTI/NOTE.ZOK", Bytes{'n', 'o'});
}

// Each case pairs the name of an expected-output file with the arguments of one run. The list is
// built on the first call and lives until the program ends, so callers may keep the reference.
const std::vector<ListCase>& ListCases() {
  static const std::vector<ListCase> cases = {
      {"plain_l.txt", {"l", "PLAIN.ZOK"}},
      {"plain_v.txt", {"v", "PLAIN.ZOK"}},
      {"readme_l.txt", {"l", "PLAIN.ZOK", "README"}},
      {"readme_v.txt", {"v", "PLAIN.ZOK", "README"}},
      {"nomatch_l.txt", {"l", "PLAIN.ZOK", "*.XYZ"}},
      {"solid_l.txt", {"l", "SOLID.ZOK"}},
      {"blocks_v.txt", {"v", "BLOCKS.ZOK"}},
      {"broken_l.txt", {"l", "BROKEN.ZOK"}},
      {"short_l.txt", {"l", "SHORT.ZOK"}},
      {"trunc_l.txt", {"l", "TRUNC.ZOK"}},
      {"ctrl_v.txt", {"v", "CTRL.ZOK"}},
      {"ctrl_l.txt", {"l", "CTRL.ZOK"}},
      {"sfx40k_l.txt", {"l", "SFX40K.EXE"}},
      {"sfx200k_l.txt", {"l", "SFX200K.EXE"}},
      {"old_v.txt", {"v", "OLD.ZOK"}},
      {"oldsfx_l.txt", {"l", "OLDSFX.EXE"}},
      {"oldnotag_l.txt", {"l", "OLDNOTAG.EXE"}},
      {"empty_l.txt", {"l", "EMPTY.ZOK"}},
      {"huge_l.txt", {"l", "HUGE.ZOK"}},
      {"text_l.txt", {"l", "TEXT.ZOK"}},
      {"volset_l.txt", {"l", "VOLSET.ZOK"}},
      {"volset_v_volumes.txt", {"v", "-v", "VOLSET.ZOK"}},
      {"lost_l_volumes.txt", {"l", "-v", "LOST.ZOK"}},
      {"multi_l.txt", {"l", "MULTI\\A*.ZOK"}},
      {"multi_note_l.txt", {"l", "MULTI\\*.ZOK"}},
  };
  return cases;
}

// Climbs from this source file through format and unit to tests, then goes down to
// e2e/golden/list; moving the file to another depth breaks the path. If the compiler was given a
// relative path, the result is relative too and depends on the current directory.
std::string GoldenDir() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "e2e" / "golden" / "list")
      .string();
}

}  // namespace zoktest
