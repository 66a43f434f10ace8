// pending_headers_test.cpp - the header written at a file's end, the store fallback at
// and just past the file's size, and the room of a fresh volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "codec/checksum.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "frame/state.h"
#include "platform/platform.h"
#include "update/codec_link.h"
#include "update/pending_headers.h"

namespace fs = std::filesystem;

namespace {

// Drives the packing boundaries with made-up packed data, so a test can pick the packed size
// freely and look at the header and data that end up in the output file. The code under test works
// on the globals packing, arc and options, so SetUp and PackOne set them afresh before a file is
// run.
class PendingHeaders : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("ZOK_TEST_TMP");
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / ("pending-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    InitCrcTable();
    options = Options{};
    ResetPackingRun();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One file through the boundaries: `packed` bytes of fake packed data for `source`.
  std::string PackOne(const std::string& source, size_t packed, bool solid) {
    std::string src_path = (dir_ / "SOURCE.BIN").string(), out_path = (dir_ / "OUT.BIN").string();
    std::ofstream(src_path, std::ios::binary) << source;
    int in = DosOpen(src_path.c_str(), DOS_READ);
    int out = DosCreate(out_path.c_str(), 0);
    // DOS programs start with handles 0 to 4 already taken, so a file opened here must get a
    // higher one.
    EXPECT_GT(in, 4);
    EXPECT_GT(out, 4);
    ResetPackingRun();
    packing.output_handle = out;
    packing.source_handle = in;
    packing.archive_solid = solid;
    packing.pending_mode = true;
    SetPackSource(in);
    SetCipherVersion(0);
    arc.file_header = FileHeader{};
    arc.file_header.method = '3';
    arc.file_header.name_size = 5;
    // 32 fixed bytes plus the five letters of A.TXT make 37, the offset at which the tests expect
    // the data to begin.
    arc.file_header.head_size = 32 + 5;
    arc.file_header.unp_size = static_cast<uint32_t>(source.size());
    std::snprintf(arc.file_name, sizeof arc.file_name, "A.TXT");
    QueueHeader();
    FileBoundary(BOUNDARY_RESET);
    FileBoundary(BOUNDARY_BEGIN);
    std::vector<uint8_t> buffer(source.size() + 16);
    EXPECT_EQ(ReadSourceData(buffer.data(), source.size()), static_cast<long>(source.size()));
    // The filler has nothing to do with the source, so stored source bytes cannot be mistaken for
    // it. The 16 extra bytes keep the buffer from being empty when the size is 0.
    std::vector<uint8_t> fake(packed + 16, 0xA5);
    EXPECT_EQ(WriteArchiveData(fake.data(), packed), static_cast<long>(packed));
    FileBoundary(BOUNDARY_END);
    FileBoundary(BOUNDARY_CARRY);
    EXPECT_EQ(packing.pending_count, 0);
    DosClose(in);
    DosClose(out);
    std::ifstream f(out_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path dir_;
};

// Nine packed bytes for 14 source bytes stay below the store limit, so the method remains '3' and
// the file is 37 + 9 = 46 bytes long.
TEST_F(PendingHeaders, HeaderCarriesSizesAndCrc) {
  std::string source = "some file data";
  std::string out = PackOne(source, 9, false);
  ASSERT_EQ(out.size(), 37u + 9);
  FileHeader h;
  ParseFileHeader(reinterpret_cast<const uint8_t*>(out.data()), &h);
  EXPECT_EQ(h.pack_size, 9u);
  EXPECT_EQ(h.unp_size, source.size());
  // The stored CRC is the complement of a running value that starts with all bits set.
  EXPECT_EQ(h.file_crc, ~Crc32(0xFFFFFFFFu, source.data(), source.size()));
  EXPECT_EQ(h.method, '3');
  EXPECT_EQ(h.unp_ver, 20);
  EXPECT_EQ(h.head_crc, FileHeaderCrc(h, "A.TXT"));
  EXPECT_EQ(packing.total_unpacked, source.size());
  EXPECT_EQ(packing.total_packed, 9u);
}

TEST_F(PendingHeaders, StoreFallbackOnlyWhenLarger) {
  std::string source(100, 'q');
  struct Case {
    size_t packed;
    bool solid;
    char method;
    // Bytes expected after the header. Equal size, 100 for 100, stays packed; 101 is stored again
    // as 100 source bytes, except in a solid archive, which keeps all 101.
    size_t data_size;
  } cases[] = {{100, false, '3', 100}, {101, false, '0', 100}, {101, true, '3', 101}};
  for (const auto& c : cases) {
    std::string out = PackOne(source, c.packed, c.solid);
    FileHeader h;
    ParseFileHeader(reinterpret_cast<const uint8_t*>(out.data()), &h);
    EXPECT_EQ(h.method, c.method) << c.packed << " solid " << c.solid;
    EXPECT_EQ(h.pack_size, c.data_size);
    EXPECT_EQ(out.size(), 37 + c.data_size);  // the packed attempt is cut off
    EXPECT_EQ(h.file_crc, ~Crc32(0xFFFFFFFFu, source.data(), source.size()));
    if (c.method == '0') {
      EXPECT_EQ(out.substr(37), source);
    }
  }
}

TEST_F(PendingHeaders, VolumeSpace) {
  // The room is the volume size less the sfx part, 20 bytes and the av reserve: 1457664 - 20 - 319
  // = 1457325. With two recovery sectors the reserve is 5694 + 1024 + 26 = 6744. A size of 600
  // would leave 261, so the lower limit of 512 applies.
  struct Case {
    uint32_t size, sfx, av, sectors;
    int32_t expected;
  } cases[] = {
      {1457664, 0, 319, 0, 1457664 - 20 - 319},
      {1457664, 30000, 319, 0, 1457664 - 30000 - 20 - 319},
      {1457664, 0, 0, 2, 1457664 - 20 - (1457664 / 256 + 1024 + 26)},
      {600, 0, 319, 0, 512},
  };
  for (const auto& c : cases) {
    packing.volume_size = c.size;
    packing.reserve_av = c.av;
    packing.recovery_sectors = c.sectors;
    arc.sfx_offset = c.sfx;
    SetVolumeSpace();
    EXPECT_EQ(packing.volume_space, c.expected) << c.size << " " << c.sfx;
  }
  // arc is global and PackOne does not set this field, so it is cleared for tests that run later.
  arc.sfx_offset = 0;
}

}  // namespace
