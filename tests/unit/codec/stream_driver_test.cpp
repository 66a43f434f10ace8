// stream_driver_test.cpp - the codec drivers: enciphering with padding, reading across
// volumes, test-mode output and the analysis hand-over from a paused decoder.
#include "codec/stream_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "platform/platform.h"
#include "tests/support/archive_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/codec/method20_stream.h"

namespace {

std::vector<uint8_t> written;
long CaptureArchive(const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  written.insert(written.end(), p, p + count);
  return static_cast<long>(count);
}

class StreamDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    InitCrcTable();
    stream = StreamState();
    cipher.cipher_version = 0;
    written.clear();
    decode_io = {ReadPacked, WriteUnpacked};
  }
  void TearDown() override {
    stream = StreamState();
    cipher.cipher_version = 0;
  }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 13 + 1);
  return v;
}

TEST_F(StreamDriverTest, EncipheredSeventeenBytesAreWrittenAsThirtyTwo) {
  std::vector<uint8_t> plain = Pattern(17), buffer = plain;
  buffer.resize(32, 0xEE);  // room for the padding
  stream.write_archive = CaptureArchive;
  SetPasswordKey("pw");
  cipher.cipher_version = CIPHER_BLOCK;
  EXPECT_EQ(WritePacked(buffer.data(), 17), 32);
  ASSERT_EQ(written.size(), 32u);
  EXPECT_EQ(stream.packed_written, 32u);

  SetPasswordKey("pw");
  stream.unpack_source = written.data();
  stream.unpack_source_count = 32;
  stream.packed_left = 32;
  std::vector<uint8_t> back(32);
  EXPECT_EQ(ReadPacked(back.data(), 32), 32);
  std::vector<uint8_t> expected(32, 0);  // the data, then zero padding
  std::memcpy(expected.data(), plain.data(), plain.size());
  EXPECT_EQ(back, expected);
}

// Two volumes hold 20 and 44 bytes of one file: the reader must decipher exactly as if
// they were contiguous, even though the cut is inside a 16-byte block.
std::vector<uint8_t> volume_bytes;
int volumes_opened = 0;
bool OpenSecondVolume() {
  if (volumes_opened++ > 0) return false;
  stream.unpack_source = volume_bytes.data() + 20;
  stream.unpack_source_count = 44;
  stream.packed_left = 44;
  return true;
}

TEST_F(StreamDriverTest, FileSplitAcrossVolumesReadsAsContiguous) {
  std::vector<uint8_t> plain = Pattern(64);
  volume_bytes = plain;
  stream.write_archive = CaptureArchive;
  SetPasswordKey("volumes");
  cipher.cipher_version = CIPHER_BLOCK;
  WritePacked(volume_bytes.data(), 64);
  volume_bytes = written;

  for (int first_read : {64, 32, 16}) {
    SCOPED_TRACE(first_read);
    SetPasswordKey("volumes");
    volumes_opened = 0;
    stream.unpack_source = volume_bytes.data();
    stream.unpack_source_count = 20;
    stream.packed_left = 20;
    stream.next_volume = OpenSecondVolume;
    std::vector<uint8_t> back(64);
    int got = ReadPacked(back.data(), first_read);
    got += ReadPacked(back.data() + got, 64 - got);
    EXPECT_EQ(got, 64);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(ReadPacked(back.data(), 16), 0);  // no third volume
  }
}

int progress_calls = 0;
void CountProgress(int, uint32_t) { progress_calls++; }

TEST_F(StreamDriverTest, TestModeChecksWithoutWriting) {
  std::vector<uint8_t> data = Pattern(1000);
  uint32_t crc[3];
  int calls[3];
  for (int mode : {OUTPUT_TEST, OUTPUT_QUIET}) {
    stream.output_mode = mode;
    stream.file_handle = -1;  // a write would fail
    stream.unpacked_crc = 0xFFFFFFFFu;
    stream.progress = CountProgress;
    progress_calls = 0;
    EXPECT_EQ(WriteUnpacked(data.data(), 600), 600);
    EXPECT_EQ(WriteUnpacked(data.data() + 600, 400), 400);
    crc[mode] = stream.unpacked_crc;
    calls[mode] = progress_calls;
  }
  EXPECT_EQ(crc[OUTPUT_TEST], Crc32(0xFFFFFFFFu, data.data(), data.size()));
  EXPECT_EQ(crc[OUTPUT_QUIET], crc[OUTPUT_TEST]);
  EXPECT_EQ(calls[OUTPUT_TEST], 2);
  EXPECT_EQ(calls[OUTPUT_QUIET], 0);
}

TEST_F(StreamDriverTest, PausedDecoderFeedsTheCompressorInPieces) {
  // An old file of 150,000 literals (three flushes) is served to ReadSource.
  TestBitWriter w;
  WriteTables(w, FlatLzTables(), nullptr);
  LzWriter lz{w};
  std::vector<uint8_t> expected;
  for (int i = 0; i < 150000; i++) {
    uint8_t b = static_cast<uint8_t>(i ^ (i >> 9));
    lz.Literal(b);
    expected.push_back(b);
  }
  std::vector<uint8_t> packed = w.Finish();
  std::vector<uint8_t> window(WINDOW_SIZE), input(DECODE_INPUT_BYTES);
  stream.window = window.data();
  stream.input = input.data();
  stream.unpack_source = packed.data();
  stream.unpack_source_count = static_cast<uint32_t>(packed.size());
  stream.packed_left = static_cast<int32_t>(packed.size());
  stream.output_mode = OUTPUT_QUIET;
  stream.remaining_size = 150000;
  stream.decoder_feeds = true;
  stream.unpacked_crc = 0xFFFFFFFFu;

  std::vector<uint8_t> got;
  uint8_t buffer[61440];
  for (int n; (n = ReadSource(buffer, 2048 + static_cast<int>(got.size() % 5000))) > 0;)
    got.insert(got.end(), buffer, buffer + n);
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(stream.source_crc, Crc32(0xFFFFFFFFu, expected.data(), expected.size()));
  // The check is computed once, on the compressor's side.
  EXPECT_TRUE(stream.crc_suspended);
  EXPECT_EQ(stream.unpacked_crc, 0xFFFFFFFFu);
}

// A source file is read ahead in large pieces, yet every request gets exactly what a plain
// read would give: the bytes asked for unless the file ends, and the CRC of those bytes.
// A rewind (the store fallback) and the next file (ResetStreamFile, even when its handle
// has the old file's number) never see bytes buffered from before.
TEST_F(StreamDriverTest, SourceFileReadAheadServesExactRequests) {
  std::string dir = zoktest::MakeScratchDir("zok-stream");
  std::vector<uint8_t> first = Pattern(200003), second(70000);
  for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_TRUE(zoktest::WriteFileBytes(dir + "/first", first));
  ASSERT_TRUE(zoktest::WriteFileBytes(dir + "/second", second));
  auto read_all = [](const std::vector<size_t>& asks, size_t expected_size) {
    std::vector<uint8_t> got, buffer(1 << 20);
    for (size_t i = 0;; i++) {
      size_t ask = asks[i % asks.size()];
      int n = ReadSource(buffer.data(), static_cast<int>(ask));
      EXPECT_EQ(static_cast<size_t>(n), std::min(ask, expected_size - got.size())) << "request " << i;
      if (n <= 0) break;
      got.insert(got.end(), buffer.data(), buffer.data() + n);
    }
    EXPECT_EQ(ReadSource(buffer.data(), 10), 0);  // and again at the end
    return got;
  };

  stream.file_handle = DosOpen((dir + "/first").c_str(), DOS_READ);
  ASSERT_GT(stream.file_handle, 0);
  stream.source_crc = 0xFFFFFFFFu;
  EXPECT_TRUE(read_all({1, 2048, 61440, 65536, 100000, 3, 2048}, first.size()) == first);
  EXPECT_EQ(stream.source_total, first.size());
  EXPECT_EQ(stream.source_crc, Crc32(0xFFFFFFFFu, first.data(), first.size()));

  RewindSource();
  EXPECT_TRUE(read_all({1 << 20}, first.size()) == first);
  RewindSource();
  std::vector<uint8_t> head(1000);
  ASSERT_EQ(ReadSource(head.data(), 1000), 1000);  // leaves most of 64 KB buffered
  RewindSource();
  EXPECT_TRUE(read_all({2048}, first.size()) == first);

  RewindSource();
  ASSERT_EQ(ReadSource(head.data(), 1000), 1000);
  DosClose(stream.file_handle);
  stream.file_handle = DosOpen((dir + "/second").c_str(), DOS_READ);
  ResetStreamFile();
  EXPECT_TRUE(read_all({2048}, second.size()) == second);
  DosClose(stream.file_handle);
  std::filesystem::remove_all(dir);
}

// The whole driver path of an enciphered file: StartCompression reads a memory source
// through ReadSource, the packed data leaves enciphered and padded through WritePacked,
// and StartDecompression reads it back through ReadPacked, which deciphers it; the check
// value of WriteUnpacked must equal the source's.
TEST_F(StreamDriverTest, EncipheredFileThroughBothDrivers) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 100000; i++) data.push_back(static_cast<uint8_t>((i % 251) ^ (i / 3000)));
  std::vector<uint8_t> window(WINDOW_SIZE), tokens(TOKEN_BUFFER_BYTES), input(DECODE_INPUT_BYTES);
  std::vector<uint16_t> chains(2 * CHAIN_TABLE_ENTRIES), heads(32768);
  stream.window = window.data();
  stream.chain_low = chains.data();
  stream.chain_high = chains.data() + CHAIN_TABLE_ENTRIES;
  stream.hash_heads = heads.data();
  stream.hash_mask = 0xFFFF;
  stream.token_buffer = tokens.data();
  stream.input = input.data();
  stream.pack_source = data.data();
  stream.pack_source_count = static_cast<uint32_t>(data.size());
  stream.write_archive = CaptureArchive;
  packed_output.write_packed = WritePacked;
  packed_output.file_boundary = nullptr;
  packed_output.first_pending_flags = nullptr;

  SetPasswordKey("drivers");
  cipher.cipher_version = CIPHER_BLOCK;
  StartCompression(false, LevelChainLimit[3]);
  ASSERT_EQ(EncodeTokens(), 0);
  ASSERT_GE(FinishPackedOutput(), 0);
  EXPECT_EQ(stream.source_total, data.size());
  EXPECT_EQ(stream.source_crc, Crc32(0xFFFFFFFFu, data.data(), data.size()));
  ASSERT_EQ(written.size() % 16, 0u);

  SetPasswordKey("drivers");
  stream.unpack_source = written.data();
  stream.unpack_source_count = static_cast<uint32_t>(written.size());
  stream.packed_left = static_cast<int32_t>(written.size());
  stream.output_mode = OUTPUT_QUIET;
  stream.unpacked_crc = 0xFFFFFFFFu;
  stream.remaining_size = static_cast<int32_t>(data.size());
  StartDecompression(false, true);
  EXPECT_EQ(stream.unpacked_total, data.size());
  EXPECT_EQ(stream.unpacked_crc, stream.source_crc);

  // A wrong password decodes to something else (the CRC test reports it).
  SetPasswordKey("Drivers");
  stream.unpack_source = written.data();
  stream.unpack_source_count = static_cast<uint32_t>(written.size());
  stream.packed_left = static_cast<int32_t>(written.size());
  stream.unpacked_crc = 0xFFFFFFFFu;
  stream.remaining_size = static_cast<int32_t>(data.size());
  StartDecompression(false, true);
  EXPECT_NE(stream.unpacked_crc, stream.source_crc);
  packed_output = {WritePacked, nullptr, nullptr};
}

}  // namespace
