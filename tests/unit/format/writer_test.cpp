// writer_test.cpp - block layouts, writing headers, copying leading blocks, refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "format_test_util.h"

namespace zoktest {
namespace {

// The bytes within each wide field differ, so a wrong byte order or offset shows: pack_size
// 0x44332211 must be stored as 11 22 33 44.
TEST(BlockLayout, FileHeaderFieldsSitAtTheirOffsets) {
  FileHeader h;
  h.head_crc = 0x1122;
  h.head_flags = 0x8014;
  h.head_size = 0x0026;
  h.pack_size = 0x44332211;
  h.unp_size = 0x88776655;
  h.host_os = 3;
  h.file_crc = 0xCCBBAA99;
  h.file_time = 0x1A2B3C4D;
  h.unp_ver = 20;
  h.method = '3';
  h.name_size = 6;
  h.file_attr = 0x20;
  uint8_t b[FILE_HEADER_SIZE];
  BuildFileHeader(h, b);
  // The type byte 0x74 is not assigned above; it has to come with the FileHeader or from
  // BuildFileHeader.
  const uint8_t expected[FILE_HEADER_SIZE] = {0x22, 0x11, 0x74, 0x14, 0x80, 0x26, 0x00,  // BlockHeader
                                              0x11, 0x22, 0x33, 0x44,                    // pack_size
                                              0x55, 0x66, 0x77, 0x88,                    // unp_size
                                              3,                                         // host_os
                                              0x99, 0xAA, 0xBB, 0xCC,                    // file_crc
                                              0x4D, 0x3C, 0x2B, 0x1A,                    // file_time
                                              20,   '3',                                 // unp_ver, method
                                              6,    0,                                   // name_size
                                              0x20, 0,    0,    0};                      // file_attr
  EXPECT_EQ(0, std::memcmp(b, expected, sizeof b));
  // Building again from the parsed copy and comparing bytes catches a field lost on the way in or
  // out, without naming the members one by one.
  FileHeader back;
  ParseFileHeader(b, &back);
  uint8_t again[FILE_HEADER_SIZE];
  BuildFileHeader(back, again);
  EXPECT_EQ(0, std::memcmp(b, again, sizeof b));
}

TEST(BlockLayout, OtherBlocksRoundTripThroughTheirBytes) {
  MainHeader m;
  m.head_flags = ARC_SOLID | ARC_AV;
  m.reserved1 = 0xBEEF;
  m.av_pos = 0x01020304;
  uint8_t mb[MAIN_HEADER_SIZE];
  BuildMainHeader(m, mb);
  EXPECT_EQ(mb[2], 0x73);
  // Offset 9 is the 7 bytes common to all blocks plus the two of reserved1.
  EXPECT_EQ(GetLe32(mb + 9), 0x01020304u);
  MainHeader m2;
  ParseMainHeader(mb, &m2);
  EXPECT_EQ(m2.reserved1, 0xBEEF);
  EXPECT_EQ(m2.head_flags, ARC_SOLID | ARC_AV);

  ProtectHeader p;
  // Two bytes for each of the 100 blocks, then two recovery sectors of 512 bytes: 200 + 1024 =
  // 1224.
  p.add_size = 2 * 100 + 512 * 2;
  p.rec_sectors = 2;
  p.total_blocks = 100;
  uint8_t pb[PROTECT_HEADER_SIZE];
  BuildProtectHeader(p, pb);
  // The flags are not set above either, yet they must be in the stored header.
  EXPECT_EQ(GetLe16(pb + 3), 0xC000);
  EXPECT_EQ(0, std::memcmp(pb + 18, "Protect!", 8));
  ProtectHeader p2;
  ParseProtectHeader(pb, &p2);
  EXPECT_EQ(p2.total_blocks, 100u);
  // A parsed header must give the same check as the one it was built from, or a block just written
  // would read back as broken.
  EXPECT_EQ(ProtectHeaderCrc(p2), ProtectHeaderCrc(p));

  AvHeader a;
  a.av_crc = 0xA1B2C3D4;
  uint8_t ab[AV_HEADER_SIZE];
  BuildAvHeader(a, ab);
  EXPECT_EQ(GetLe32(ab + 10), 0xA1B2C3D4u);
  EXPECT_EQ(GetLe16(ab + 3), BLOCK_DROP_ON_UPDATE);
}

TEST(BlockLayout, HeaderCheckCoversTheDocumentedBytes) {
  // Crc32 works from the table filled here, so this comes before the first check.
  InitCrcTable();
  MainHeader m;
  m.head_flags = ARC_LOCKED;
  uint8_t b[MAIN_HEADER_SIZE];
  BuildMainHeader(m, b);
  // The check is the low 16 bits of the inverted CRC-32. It starts at byte 2, behind head_crc, and
  // covers the other 11 of the header's 13 bytes.
  EXPECT_EQ(MainHeaderCrc(m), static_cast<uint16_t>(~Crc32(0xFFFFFFFF, b + 2, 11)));
  // head_crc itself is not covered.
  MainHeader m2 = m;
  m2.head_crc = 0x1234;
  EXPECT_EQ(MainHeaderCrc(m2), MainHeaderCrc(m));

  FileHeader f;
  f.name_size = 3;
  uint8_t fb[FILE_HEADER_SIZE];
  BuildFileHeader(f, fb);
  // 30 bytes are the 32 of the fixed header less head_crc. The name runs through the same CRC
  // after them, so a changed name breaks the check too.
  uint32_t crc = Crc32(0xFFFFFFFF, fb + 2, 30);
  crc = Crc32(crc, "ABC", 3);
  EXPECT_EQ(FileHeaderCrc(f, "ABC"), static_cast<uint16_t>(~crc));
}

class WriterTest : public ScratchTest {};

// WriteHeader takes its values from the global arc, so each header is filled in there before its
// call. The blocks go out in the order a reader expects: marker, MainHeader, file header, data.
TEST_F(WriterTest, WrittenHeadersReadBackValid) {
  int out = DosCreate("NEW.ZOK", 0);
  ASSERT_GT(out, 4);
  arc.main_header = MainHeader{};
  arc.main_header.head_flags = ARC_SOLID;
  WriteHeader(BLOCK_MARKER, out);
  WriteHeader(BLOCK_MAIN, out);
  arc.file_header = FileHeader{};
  // WriteHeader turns the slashes into backslashes, both in the file and in arc.file_name itself,
  // as the check after closing shows.
  std::strcpy(arc.file_name, "DIR/SUB/FILE.TXT");
  arc.file_header.name_size = static_cast<uint16_t>(std::strlen(arc.file_name));
  // The name is stored as part of the header, so head_size has to count it; otherwise a reader
  // would look for the data too early.
  arc.file_header.head_size = static_cast<uint16_t>(FILE_HEADER_SIZE + arc.file_header.name_size);
  arc.file_header.pack_size = 4;
  arc.file_header.unp_size = 4;
  arc.file_header.file_crc = DataCrc("data");
  WriteHeader(BLOCK_FILE, out);
  SafeWrite(out, "data", 4);
  DosClose(out);
  EXPECT_STREQ(arc.file_name, "DIR\\SUB\\FILE.TXT");

  OpenExisting("NEW.ZOK");
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  EXPECT_FALSE(arc.main_header_broken);
  EXPECT_TRUE(arc.arc_solid);
  SkipMainComment();
  ASSERT_GT(ReadHeader(BLOCK_FILE), 0);
  EXPECT_FALSE(arc.file_header_broken);
  EXPECT_STREQ(arc.file_name, "DIR\\SUB\\FILE.TXT");
  // With a single file, the next block position is the end of the archive, so header and data
  // sizes add up exactly.
  EXPECT_EQ(arc.next_block_pos, DosFileSize("NEW.ZOK"));
}

// Copies the leading blocks of an archive into a new file and returns the types copied.
std::string CopiedTypes(ScratchTest* t, const Bytes& source, int after_file, int* result) {
  // After IsArchive and SkipMainComment the archive stands at the first block behind the
  // MainHeader, where the copying begins.
  t->Open("SRC.ZOK", source);
  EXPECT_EQ(IsArchive(), ARCFORM_PLAIN);
  SkipMainComment();
  int target = DosCreate("DST.BIN", 0);
  *result = CopyLeadingBlocks(arc.archive_handle, target, after_file);
  DosClose(target);
  // Walk what was copied (plain blocks, one after another).
  int h = DosOpen("DST.BIN", DOS_READ);
  std::string types;
  uint8_t prefix[BLOCK_PREFIX_SIZE];
  int64_t pos = 0, size = DosFileSize("DST.BIN");
  while (pos < size) {
    DosSeek(h, pos, DOS_SEEK_SET);
    // A short read at the end of the file would leave bytes of the previous prefix in the buffer.
    std::memset(prefix, 0, sizeof prefix);
    DosRead(h, prefix, sizeof prefix);
    BlockHeader b;
    ParseBlockHeader(prefix, &b);
    // Block types are printable letters, with BLOCK_SUB showing as 'w', so the result reads as a
    // string such as "awc".
    types += static_cast<char>(b.head_type);
    // add_size must be zero for a block without data, or this step would miss the next header.
    pos += b.head_size + b.add_size;
  }
  DosClose(h);
  return types;
}

// A sub-block shares the fate of the block before it: the first stays with 'a', the second goes
// with 'b', data included. The AV and recovery blocks are left out although BLOCK_DROP_ON_UPDATE
// is not set on them here.
TEST_F(WriterTest, CopyLeadingBlocksKeepsWhatARewriteKeeps) {
  ArchiveWriter w;
  w.Block('a', 0, "kept");
  w.Block(BLOCK_SUB, 0, "follows a kept block");
  w.Block('b', BLOCK_DROP_ON_UPDATE, "dropped");
  w.Block(BLOCK_SUB, BLOCK_HAS_DATA, "follows a dropped block", "data");
  w.Block(BLOCK_AV, 0, "1234567");
  w.Block(BLOCK_PROTECT, BLOCK_HAS_DATA, std::string(15, 'p'), "recovery");
  w.Block('c', BLOCK_HAS_DATA, "kept with data", "0123456789");
  w.File("F", "f");
  int result = -1;
  EXPECT_EQ(CopiedTypes(this, w.bytes(), 1, &result), "awc");
  // The walk stops at the first file without copying it. It returns 1 and leaves that header in
  // arc, ready for the caller.
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(arc.file_name, "F");

  // A leading sub-block follows the fate of the block before the walk.
  ArchiveWriter s;
  s.Block(BLOCK_SUB, 0, "first");
  // after_file decides for a sub-block with nothing before it: 0 drops it and 1 copies it. The
  // result is 0 because no file follows.
  EXPECT_EQ(CopiedTypes(this, s.bytes(), 0, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CopiedTypes(this, s.bytes(), 1, &result), "w");
}

TEST_F(WriterTest, CopyLeadingBlocksEndsOnABrokenFileHeader) {
  ArchiveWriter w;
  w.File("BAD", "b", {.break_header_crc = true});
  WriteFileBytes("SRC.ZOK", w.bytes());
  // A broken file header ends the program with code 3. EXPECT_EXIT runs the block in a child
  // process, so the tests themselves go on.
  EXPECT_EXIT(
      {
        OpenExisting("SRC.ZOK");
        IsArchive();
        SkipMainComment();
        int target = DosCreate("DST.BIN", 0);
        CopyLeadingBlocks(arc.archive_handle, target, 1);
      },
      ::testing::ExitedWithCode(3), "");
}

// allow is made of bits: 1 lets a locked archive through and 2 a volume. Each lifts only its own
// refusal, so a locked volume with 1 is still refused as a volume, and the old layout is refused
// even with 3.
TEST_F(WriterTest, CheckModifiableRefusesInOrder) {
  struct Case {
    const char* what;
    Bytes bytes;
    int allow;
    int refused;
    const char* text;
  };
  const Case cases[] = {
      {"plain", ArchiveWriter().bytes(), 0, 0, ""},
      {"old layout", OldArchiveWriter().bytes(), 3, 1, "Cannot modify old format archive"},
      {"locked", ArchiveWriter(ARC_LOCKED).bytes(), 0, 1, "Locked archive"},
      {"locked, allowed", ArchiveWriter(ARC_LOCKED).bytes(), 1, 0, ""},
      {"locked volume, locked allowed", ArchiveWriter(ARC_LOCKED | ARC_VOLUME).bytes(), 1, 1, "Cannot modify volume"},
      {"volume", ArchiveWriter(ARC_VOLUME).bytes(), 0, 1, "Cannot modify volume"},
      {"volume, allowed", ArchiveWriter(ARC_VOLUME).bytes(), 2, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open("M.ZOK", c.bytes);
    ASSERT_NE(IsArchive(), ARCFORM_NONE);
    // Neither answer is -1, so a value that was never set cannot pass.
    int refused = -1;
    std::string out = Captured([&] { refused = CheckModifiable(c.allow); });
    EXPECT_EQ(refused, c.refused);
    if (c.refused) EXPECT_NE(out.find(c.text), std::string::npos) << out;
    else EXPECT_EQ(out, "");
  }
}

TEST_F(WriterTest, CopySfxModuleCopiesTheModuleOnly) {
  Bytes b = ArchiveWriter().Module(2345).File("A", "a").bytes();
  Open("S.EXE", b);
  ASSERT_EQ(IsArchive(), ARCFORM_SFX);
  // Copying the module moves the read position, and a caller about to read the next header needs
  // it put back.
  int64_t pos = DosTell(arc.archive_handle);
  int out = DosCreate("COPY.BIN", 0);
  CopySfxModule(out);
  DosClose(out);
  EXPECT_EQ(DosTell(arc.archive_handle), pos);
  // Exactly the module's bytes: neither the marker nor the blocks behind it may follow.
  EXPECT_EQ(DosFileSize("COPY.BIN"), 2345);
}

}  // namespace
}  // namespace zoktest
