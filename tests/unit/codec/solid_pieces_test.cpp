// solid_pieces_test.cpp - a large file of a solid stream packed in pieces
// (Compress20PiecesSolid) against Compress20 on the same stream: the same tokens, and the
// same compressor state, window and match tables left for the next file, which is then
// packed alike too. The large file starts at window positions that test the first read
// of a continued file (a few bytes up to the next 2 KB boundary, with the file's first
// bytes packed just before, so that its first token is a match as long as that read).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/compress20.h"
#include "codec/parallel_parse.h"
#include "tests/unit/codec/roundtrip_data.h"

using namespace roundtrip;

namespace {

constexpr size_t PIECE = 65536;

struct Memory {
  std::vector<uint8_t> window = std::vector<uint8_t>(65536);
  std::vector<uint16_t> links = std::vector<uint16_t>(2 * CHAIN_TABLE_ENTRIES);
  std::vector<uint16_t> heads = std::vector<uint16_t>(32768);
  std::vector<uint8_t> tokens = std::vector<uint8_t>(TOKEN_BUFFER_BYTES + 64);
};

// The current source and the tokens encoded so far (the callbacks take no context).
const std::vector<uint8_t>* source = nullptr;
size_t source_at = 0;
std::vector<uint8_t> encoded;

int ReadSource(uint8_t* buffer, int count) {
  size_t n = std::min<size_t>(static_cast<size_t>(count), source->size() - source_at);
  if (n > 0) std::memcpy(buffer, source->data() + source_at, n);
  source_at += n;
  return static_cast<int>(n);
}

int Encode() {
  encoded.insert(encoded.end(), compress20.token_buffer, compress20.token_buffer + compress20.token_fill);
  encoded.push_back(0xEE);  // where each block ends
  compress20.token_fill = 0;
  return 0;
}

long ReadAt(void* context, uint8_t* buffer, size_t count, int64_t offset) {
  const auto& data = *static_cast<const std::vector<uint8_t>*>(context);
  size_t at = static_cast<size_t>(offset);
  size_t n = at < data.size() ? std::min(count, data.size() - at) : 0;
  if (n > 0) std::memcpy(buffer, data.data() + at, n);
  return static_cast<long>(n);
}
std::vector<uint8_t> read_back;  // every read the pieces' replay hands over, in order
bool OnRead(void*, const uint8_t* data, int count) {
  read_back.insert(read_back.end(), data, data + count);
  return true;
}
bool NotCancelled(void*) { return false; }

struct Outcome {
  std::vector<uint8_t> tokens, window;
  std::vector<uint16_t> links, heads;
  Compress20State state;
};

// Packs the files as one solid stream (the first not solid); the file `in_pieces` with
// Compress20PiecesSolid, the others with Compress20.
Outcome PackStream(const std::vector<std::vector<uint8_t>>& files, int level, int in_pieces) {
  Memory m;
  compress20 = Compress20State{};
  window_flags = WindowFlags{};
  encoded.clear();
  read_back.clear();
  for (size_t i = 0; i < files.size(); i++) {
    source = &files[i];
    source_at = 0;
    bool solid = i > 0;
    int r;
    if (static_cast<int>(i) == in_pieces) {
      PieceSource src{ReadAt, OnRead, NotCancelled, const_cast<std::vector<uint8_t>*>(&files[i]), 0, 4};
      r = Compress20PiecesSolid(m.window.data(), m.links.data(), m.links.data() + CHAIN_TABLE_ENTRIES,
                                m.heads.data(), 0xFF, Encode, solid, LevelChainLimit[level], m.tokens.data(), src);
      EXPECT_GE(LastPieceStats().pieces, 3u);
      EXPECT_EQ(read_back, files[i]);
    } else {
      r = Compress20(m.window.data(), m.links.data(), m.links.data() + CHAIN_TABLE_ENTRIES, m.heads.data(), 0xFF,
                     ReadSource, Encode, solid, LevelChainLimit[level], m.tokens.data());
    }
    EXPECT_EQ(r, 0);
  }
  Encode();
  Outcome out;
  out.tokens = encoded;
  out.window = m.window;
  out.links = m.links;
  out.heads = m.heads;
  out.state = compress20;
  return out;
}

TEST(SolidPieces, SameTokensAndStateAsOneThread) {
  setenv("ZOK_PIECE_SIZE", std::to_string(PIECE).c_str(), 1);
  // A file's first two positions hash with the bytes of 64 KB before still in the window
  // after them. Where the stream repeats with a short period, the file boundary one period
  // before hashed alike, so the large file's first token finds a match there as long as
  // its first read allows; in text, not.
  std::vector<uint8_t> period = TextLike(10007, 99), periodic;
  while (periodic.size() < 700000) periodic.insert(periodic.end(), period.begin(), period.end());
  const std::vector<uint8_t> text = TextLike(6 * PIECE, 2024);
  for (const std::vector<uint8_t>* data : {&text, const_cast<const std::vector<uint8_t>*>(&periodic)})
    // Bytes from the large file's start to the next 2 KB boundary; 0: it starts on one.
    for (int rem : {0, 1, 2, 6, 7, 258, 259, 1500})
      for (int level : {1, 5}) {
        SCOPED_TRACE(std::string(data == &text ? "text" : "periodic") + " rem " + std::to_string(rem) + " level " +
                     std::to_string(level));
        size_t start = 100000;
        while (start % 2048 != (2048 - static_cast<size_t>(rem)) % 2048) start++;
        const size_t split = start - 3 * period.size();
        auto cut = [&](size_t from, size_t to) { return std::vector<uint8_t>(data->begin() + from, data->begin() + to); };
        std::vector<uint8_t> after = TextLike(30000, 7);
        after.insert(after.end(), data->begin() + start + 1000, data->begin() + start + 9000);  // matches back
        std::vector<std::vector<uint8_t>> files = {cut(0, split), cut(split, start), {}, cut(start, start + 4 * PIECE + 5000),
                                                   after};
        Outcome one = PackStream(files, level, -1);
        Outcome pieces = PackStream(files, level, 3);
        EXPECT_TRUE(pieces.tokens == one.tokens);
        EXPECT_TRUE(pieces.window == one.window);
        EXPECT_TRUE(pieces.links == one.links);
        EXPECT_TRUE(pieces.heads == one.heads);
        EXPECT_EQ(0, std::memcmp(pieces.state.pair_table, one.state.pair_table, sizeof one.state.pair_table));
        EXPECT_EQ(pieces.state.hash, one.state.hash);
        EXPECT_EQ(pieces.state.pos, one.state.pos);
        EXPECT_EQ(pieces.state.last_dist, one.state.last_dist);
        EXPECT_EQ(0, std::memcmp(pieces.state.old_dist, one.state.old_dist, sizeof one.state.old_dist));
      }
}

}  // namespace
