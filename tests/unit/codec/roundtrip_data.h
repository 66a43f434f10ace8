// roundtrip_data.h - generated inputs for the compressor's tests: text-like, random,
// runs, structured binary and synthetic multi-channel sound, all from a fixed seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace roundtrip {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(r.Next());
  return v;
}

// Words from a small vocabulary: many matches of all lengths and distances.
inline std::vector<uint8_t> TextLike(size_t n, uint64_t seed) {
  static const char* words[] = {"the ", "archive ", "window ", "match ", "of ", "and ", "compress ",
                                "to ", "a ", "Huffman ", "table\n", "solid ", "distance ", "length ",
                                "in ", "is ", "block, ", "file. ", "DOS ", "0123 "};
  Rng r(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[r.Next() % 20];
    while (*w && v.size() < n) v.push_back(static_cast<uint8_t>(*w++));
  }
  return v;
}

// Records with counters and repeated fields: long matches at far and old distances.
inline std::vector<uint8_t> Structured(size_t n, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> v;
  uint32_t i = 0;
  while (v.size() < n) {
    uint8_t rec[24] = {'R', 'E', 'C', static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0};
    for (int k = 8; k < 24; k++) rec[k] = (r.Next() % 8 == 0) ? static_cast<uint8_t>(r.Next()) : k;
    for (int k = 0; k < 24 && v.size() < n; k++) v.push_back(rec[k]);
    i++;
  }
  return v;
}

// Interleaved 8-bit channels of slowly changing tones with a little noise.
inline std::vector<uint8_t> Sound(size_t n, int channels, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    int c = static_cast<int>(i % channels);
    double t = static_cast<double>(i / channels);
    double x = 60 * std::sin(t * (0.03 + 0.011 * c)) + 30 * std::sin(t * 0.0071 * (c + 1));
    v[i] = static_cast<uint8_t>(128 + static_cast<int>(x) + static_cast<int>(r.Next() % 5) - 2);
  }
  return v;
}

// Bytes in which no two-byte sequence occurs twice, nor any of the pairs of avoid: no
// match of any length can be found in them (n at most a few thousand).
inline std::vector<uint8_t> NoRepeats(size_t n, uint64_t seed, const std::vector<uint8_t>& avoid = {}) {
  std::vector<bool> seen(65536);
  for (size_t i = 0; i + 1 < avoid.size(); i++) seen[avoid[i] << 8 | avoid[i + 1]] = true;
  Rng r(seed);
  std::vector<uint8_t> v;
  uint8_t prev = static_cast<uint8_t>(r.Next());
  v.push_back(prev);
  while (v.size() < n) {
    uint8_t b = static_cast<uint8_t>(r.Next());
    while (seen[prev << 8 | b]) b++;
    seen[prev << 8 | b] = true;
    v.push_back(b);
    prev = b;
  }
  return v;
}

inline std::vector<uint8_t> RunOf(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

}  // namespace roundtrip
