// method20_stream.h - test helpers for hand-built method 2.0 streams: a tiny bit writer,
// table blocks with simple fixed code lengths, a flat reference of what a stream of
// literals and matches must decode to, and in-memory decoder callbacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/decompress20.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"

// Writes bits most significant first.
struct TestBitWriter {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int used = 0;  // bits in acc
  void Put(int n, uint32_t value) {
    for (int i = n - 1; i >= 0; i--) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++used == 8) {
        bytes.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        used = 0;
      }
    }
  }
  // Completes the last byte with zeros and adds `pad` zero bytes (the decoder peeks ahead).
  std::vector<uint8_t> Finish(int pad = 8) {
    if (used) Put(8 - used, 0);
    std::vector<uint8_t> out = bytes;
    out.insert(out.end(), static_cast<size_t>(pad), 0);
    return out;
  }
};

// Canonical codes of a set of lengths, as the format assigns them.
inline std::vector<uint32_t> CanonicalCodes(const uint8_t* lengths, int n) {
  uint32_t count[17] = {}, next[17] = {};
  for (int i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  for (int d = 1; d < 16; d++) next[d + 1] = (next[d] + count[d]) * 2;
  std::vector<uint32_t> codes(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    if (lengths[i]) codes[static_cast<size_t>(i)] = next[lengths[i]]++;
  return codes;
}

// A table block: the header bits, then every length as a pre-code delta against
// `previous` (all 19 pre-code symbols have 5-bit codes, so pre-code symbol v is v).
struct TableBlock {
  bool audio = false;
  bool keep_old = false;  // bit 14
  int channels = 1;
  std::vector<uint8_t> lengths;  // 374, or 257 per channel
};

inline void WriteTables(TestBitWriter& w, const TableBlock& t, const uint8_t* previous) {
  w.Put(1, t.audio);                        // audio flag
  w.Put(1, t.keep_old);                     // keep the old lengths
  if (t.audio) w.Put(2, static_cast<uint32_t>(t.channels - 1));  // channel count - 1
  for (int i = 0; i < PRECODE_SYMBOLS; i++) w.Put(4, 5);         // pre-code lengths: all 5
  for (size_t i = 0; i < t.lengths.size(); i++) {
    uint8_t old = t.keep_old && previous ? previous[i] : 0;
    w.Put(5, (t.lengths[i] - old) & 15);    // pre-code symbol: length delta
  }
}

// LZ tables where every main symbol has a 9-bit code (code = symbol), every distance
// symbol a 6-bit code and every repeat-length symbol a 5-bit one.
inline TableBlock FlatLzTables(uint8_t main_len = 9, uint8_t dist_len = 6, uint8_t rep_len = 5) {
  TableBlock t;
  t.lengths.assign(LZ_TABLE_SIZE, 0);
  for (int i = 0; i < MAIN_SYMBOLS; i++) t.lengths[i] = main_len;
  for (int i = 0; i < DIST_SYMBOLS; i++) t.lengths[MAIN_SYMBOLS + i] = dist_len;
  for (int i = 0; i < REPEAT_SYMBOLS; i++) t.lengths[MAIN_SYMBOLS + DIST_SYMBOLS + i] = rep_len;
  return t;
}

// Audio tables: channel c's symbols all have code length lens[c] (code = symbol).
inline TableBlock FlatAudioTables(int channels, const std::vector<uint8_t>& lens) {
  TableBlock t;
  t.audio = true;
  t.channels = channels;
  t.lengths.assign(static_cast<size_t>(AUDIO_SYMBOLS * channels), 0);
  for (int c = 0; c < channels; c++)
    for (int i = 0; i < AUDIO_SYMBOLS; i++) t.lengths[static_cast<size_t>(c * AUDIO_SYMBOLS + i)] = lens[static_cast<size_t>(c)];
  return t;
}

// Writes LZ symbols under FlatLzTables(9, 6, 5) codes.
struct LzWriter {
  TestBitWriter& w;
  int main_bits = 9, dist_bits = 6, rep_bits = 5;
  void Literal(uint8_t b) { w.Put(main_bits, b); }
  // A length-code match: length symbol i with its extra value, distance symbol d with its extra.
  void Match(int length_sym, uint32_t length_extra, int dist_sym, uint32_t dist_extra) {
    w.Put(main_bits, static_cast<uint32_t>(SYM_LENGTH + length_sym));
    w.Put(LengthExtra[length_sym], length_extra);
    w.Put(dist_bits, static_cast<uint32_t>(dist_sym));
    w.Put(DistExtra[dist_sym], dist_extra);
  }
  // Picks the codes of a match by its stored length value (length - 3) and distance.
  void MatchValue(uint32_t length_value, uint32_t dist) {
    int i = 27;
    while (LengthBase[i] > length_value) i--;
    int d = DIST_SYMBOLS - 1;
    while (DistBase[d] > dist - 1) d--;
    Match(i, length_value - LengthBase[i], d, dist - 1 - DistBase[d]);
  }
  void RepeatLast() { w.Put(main_bits, SYM_REPEAT_LAST); }
  void OldDist(int k, uint32_t length_value) {  // k = 0 most recent; length_value = length - 2
    w.Put(main_bits, static_cast<uint32_t>(SYM_OLD_DIST + k));
    int r = 27;
    while (LengthBase[r] > length_value) r--;
    w.Put(rep_bits, static_cast<uint32_t>(r));
    w.Put(LengthExtra[r], length_value - LengthBase[r]);
  }
  void Short(uint32_t dist) {  // length 2, distance 1..256
    int i = 7;
    while (ShortDistBase[i] > dist - 1) i--;
    w.Put(main_bits, static_cast<uint32_t>(SYM_SHORT + i));
    w.Put(ShortDistExtra[i], dist - 1 - ShortDistBase[i]);
  }
  void NewTable() { w.Put(main_bits, SYM_NEW_TABLE); }
};

// The flat reference: bytes before the start read as zeros, as from a cleared window.
struct FlatReference {
  std::vector<uint8_t> out;
  size_t prefix;
  explicit FlatReference(size_t zeros) : out(zeros, 0), prefix(zeros) {}
  void Literal(uint8_t b) { out.push_back(b); }
  void Copy(uint32_t dist, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) out.push_back(out[out.size() - dist]);
  }
  std::vector<uint8_t> Data() const { return {out.begin() + static_cast<long>(prefix), out.end()}; }
};

// In-memory packed input and decoded output for the decoders.
struct MemoryCodecIo {
  static inline std::vector<uint8_t> input;
  static inline size_t read_pos = 0;
  static inline std::vector<uint8_t> output;
  static inline std::vector<int> write_sizes;
  static inline void (*on_write)() = nullptr;

  static int Read(uint8_t* buffer, int count) {
    size_t n = std::min(static_cast<size_t>(count), input.size() - read_pos);
    if (n > 0) std::memcpy(buffer, input.data() + read_pos, n);
    read_pos += n;
    return static_cast<int>(n);
  }
  static int Write(const uint8_t* buffer, int count) {
    output.insert(output.end(), buffer, buffer + count);
    write_sizes.push_back(count);
    if (on_write) on_write();
    return count;
  }
  static void Install(const std::vector<uint8_t>& packed) {
    input = packed;
    read_pos = 0;
    output.clear();
    write_sizes.clear();
    on_write = nullptr;
    decode_io.read_packed = Read;
    decode_io.write_unpacked = Write;
    stream.pause_after_flush = false;
  }
  // A new file's packed data in a solid sequence: output and hooks stay.
  static void NextFile(const std::vector<uint8_t>& packed) {
    input = packed;
    read_pos = 0;
  }
};
