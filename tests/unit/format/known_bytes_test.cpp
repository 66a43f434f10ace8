// known_bytes_test.cpp - every block written and read against bytes laid out by hand.
//
// The expected bytes (check values included) were computed outside this program from
// the block layouts, so a field at a wrong offset, a wrong size or a check value over
// the wrong bytes shows here even when the writer and the reader agree with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "format_test_util.h"

namespace zoktest {
namespace {

// 1994-06-15 13:45:20.
constexpr uint32_t kTime = 0x1CCF6DAA;

// MainHeader: ARC_LOCKED | ARC_SOLID, reserved1 0x1234, av_pos 0x00ABCDEF.
const Bytes kMain = {0x47, 0xC0, 0x73, 0x0C, 0x00, 0x0D, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x00};
// FileHeader of DIR\A.TXT holding "alpha": FILE_SOLID, method '3', attributes 0x21.
const Bytes kFile = {0x9A, 0x3C, 0x74, 0x10, 0x80, 0x29, 0x00,  // check, type, flags 0x8010, size 41
                     0x05, 0x00, 0x00, 0x00,                    // pack_size
                     0x05, 0x00, 0x00, 0x00,                    // unp_size
                     0x00,                                      // host_os
                     0x6A, 0x39, 0xE0, 0xD0,                    // file_crc of "alpha"
                     0xAA, 0x6D, 0xCF, 0x1C,                    // file_time
                     0x14, 0x33,                                // unp_ver 20, method '3'
                     0x09, 0x00,                                // name_size
                     0x21, 0x00, 0x00, 0x00,                    // file_attr
                     'D',  'I',  'R',  '\\', 'A',  '.',  'T',  'X',  'T'};
// CommentHeader of the stored text "hi".
const Bytes kComment = {0x0F, 0x33, 0x75, 0x00, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x0F, 0x30, 0xAC, 0x2A};
// AvHeader with 3 data bytes, stored, av_crc 0xA1B2C3D4.
const Bytes kAv = {0x48, 0x64, 0x76, 0x00, 0x40, 0x11, 0x00, 0x14, 0x30, 0x14, 0xD4, 0xC3, 0xB2, 0xA1};
// ProtectHeader over 3 sectors with 1 parity sector.
const Bytes kProtect = {0x19, 0x4B, 0x78, 0x00, 0xC0, 0x1A, 0x00, 0x06, 0x02, 0x00, 0x00, 0x14, 0x01,
                        0x00, 0x03, 0x00, 0x00, 0x00, 'P',  'r',  'o',  't',  'e',  'c',  't',  '!'};

class KnownBytesTest : public ScratchTest {};

Bytes FileBytes(const char* name) {
  Bytes b(static_cast<size_t>(DosFileSize(name)));
  int h = DosOpen(name, DOS_READ);
  DosRead(h, b.data(), b.size());
  DosClose(h);
  return b;
}

TEST_F(KnownBytesTest, WriteHeaderLaysOutEveryBlock) {
  const struct {
    const char* what;
    int type;
    std::function<void()> fill;
    Bytes expected;
  } cases[] = {
      {"marker", BLOCK_MARKER, [] {}, Bytes{'Z', 'o', 'k', '!', 0x1A, 0x07, 0x00}},
      {"main", BLOCK_MAIN,
       [] {
         arc.main_header = MainHeader{};
         arc.main_header.head_flags = ARC_LOCKED | ARC_SOLID;
         arc.main_header.reserved1 = 0x1234;
         arc.main_header.av_pos = 0x00ABCDEF;
       },
       kMain},
      {"file", BLOCK_FILE,
       [] {
         FileHeader& h = arc.file_header;
         h = FileHeader{};
         h.head_flags = BLOCK_HAS_DATA | FILE_SOLID;
         h.head_size = 41;
         h.pack_size = h.unp_size = 5;
         h.file_crc = 0xD0E0396A;
         h.file_time = kTime;
         h.method = '3';
         h.name_size = 9;
         h.file_attr = 0x21;
         std::strcpy(arc.file_name, "DIR/A.TXT");  // '/' is written as '\'
       },
       kFile},
      {"comment", BLOCK_COMMENT,
       [] {
         arc.comment_header = CommentHeader{};
         arc.comment_header.head_size = 15;
         arc.comment_header.unp_size = 2;
         arc.comment_header.comm_crc = 0x2AAC;
       },
       kComment},
      {"av", BLOCK_AV,
       [] {
         arc.av_header = AvHeader{};
         arc.av_header.head_size = 17;
         arc.av_header.av_crc = 0xA1B2C3D4;
       },
       kAv},
      {"protect", BLOCK_PROTECT,
       [] {
         arc.protect_header = ProtectHeader{};
         arc.protect_header.add_size = 2 * 3 + 512;
         arc.protect_header.rec_sectors = 1;
         arc.protect_header.total_blocks = 3;
       },
       kProtect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    int out = DosCreate("BLOCK.BIN", 0);
    ASSERT_GT(out, 4);
    WriteHeader(c.type, out);
    DosClose(out);
    EXPECT_EQ(FileBytes("BLOCK.BIN"), c.expected);
  }
}

TEST_F(KnownBytesTest, ReaderTakesEveryFieldFromItsOffset) {
  const Bytes parts[] = {{'Z', 'o', 'k', '!', 0x1A, 0x07, 0x00},
                         kMain,
                         kFile,
                         {'a', 'l', 'p', 'h', 'a'},
                         kComment,
                         {'h', 'i'},
                         kAv,
                         {1, 2, 3},
                         kProtect,
                         Bytes(2 * 3 + 512, 0)};
  Bytes archive;
  archive.reserve(1024);
  for (const Bytes& part : parts) archive.insert(archive.end(), part.begin(), part.end());
  Open("KNOWN.ZOK", archive);

  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  EXPECT_FALSE(arc.main_header_broken);
  EXPECT_TRUE(arc.arc_locked && arc.arc_solid);
  EXPECT_EQ(arc.main_header.reserved1, 0x1234);
  EXPECT_EQ(arc.main_header.av_pos, 0x00ABCDEFu);
  SkipMainComment();
  ASSERT_EQ(ReadHeader(BLOCK_FILE), 41);
  const FileHeader& h = arc.file_header;
  EXPECT_FALSE(arc.file_header_broken);
  EXPECT_EQ(h.head_flags, BLOCK_HAS_DATA | FILE_SOLID);
  EXPECT_EQ(h.pack_size, 5u);
  EXPECT_EQ(h.unp_size, 5u);
  EXPECT_EQ(h.file_crc, 0xD0E0396Au);
  EXPECT_EQ(h.file_time, kTime);
  EXPECT_EQ(h.unp_ver, 20);
  EXPECT_EQ(h.method, '3');
  EXPECT_EQ(h.file_attr, 0x21u);
  EXPECT_STREQ(arc.file_name, "DIR\\A.TXT");
  EXPECT_EQ(arc.next_block_pos, 7u + 13 + 41 + 5);

  const struct {
    int type;
    uint32_t pos;
  } blocks[] = {{BLOCK_COMMENT, 66}, {BLOCK_AV, 66 + 15}, {BLOCK_PROTECT, 66 + 15 + 17}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.type);
    SkipMainComment();
    ASSERT_GT(ReadHeader(b.type), 0);
    EXPECT_EQ(arc.block_pos, b.pos);
    EXPECT_EQ(CheckHeaderCrc(b.type), 1);
  }
  EXPECT_EQ(arc.protect_header.total_blocks, 3u);
  EXPECT_EQ(arc.protect_header.rec_sectors, 1);
  EXPECT_EQ(arc.next_block_pos, archive.size());
  EXPECT_EQ(arc.av_header.av_crc, 0xA1B2C3D4u);
  EXPECT_EQ(arc.comment_header.comm_crc, 0x2AAC);
}

// An old-layout archive: "ZQ~^", head_size 7, flags solid; one entry of 21 bytes.
TEST_F(KnownBytesTest, OldLayoutEntryFieldsMapAsDocumented) {
  Bytes old = {'Z', 'Q', '~', '^', 0x07, 0x00, 0x08,
               0x03, 0x00, 0x00, 0x00,  // packed size
               0x04, 0x00, 0x00, 0x00,  // unpacked size
               0x34, 0x12,              // 16-bit checksum
               0x1A, 0x00,              // header size 21 + 5
               0xAA, 0x6D, 0xCF, 0x1C,  // date and time
               0x21,                    // attributes
               0x00,                    // flags
               0x02,                    // version 1.3
               0x05,                    // name length
               0x01,                    // method 1
               'A',  '.',  'T',  'X',  'T', 'a', 'b', 'c'};
  Open("OLD.ZOK", old);
  ASSERT_EQ(IsArchive(), ARCFORM_PLAIN);
  EXPECT_EQ(arc.layout, LAYOUT_OLD);
  EXPECT_TRUE(arc.arc_solid);
  SkipMainComment();
  ASSERT_EQ(ReadHeader(BLOCK_FILE), 26);
  const FileHeader& h = arc.file_header;
  EXPECT_EQ(h.head_type, BLOCK_FILE);
  EXPECT_EQ(h.head_flags, BLOCK_HAS_DATA);
  EXPECT_EQ(h.head_size, 26);
  EXPECT_EQ(h.pack_size, 3u);
  EXPECT_EQ(h.unp_size, 4u);
  EXPECT_EQ(h.file_crc, 0x1234u);
  EXPECT_EQ(h.file_time, kTime);
  EXPECT_EQ(h.file_attr, 0x21u);
  EXPECT_EQ(h.unp_ver, 13);
  EXPECT_EQ(h.method, '1');
  EXPECT_EQ(h.host_os, HOST_DOS);
  EXPECT_STREQ(arc.file_name, "A.TXT");
  EXPECT_EQ(arc.next_block_pos, old.size());
}

}  // namespace
}  // namespace zoktest
