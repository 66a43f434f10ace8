// encode15.h - a test-side method 1.5 encoder, written from the format's description of
// the decoder (the program itself never writes the method): it keeps its own copy of the
// adaptive model and turns a greedy LZ parse into the bit stream the decoder reads.
//
// It emits every form the format has: literals (also in literal mode, with the escape
// copy and the escape out), short matches (both prefix sets, repeats of the last match,
// the four old distances, the far form, toggle flips), and long matches with all three
// length codes. With `vary` set, a seeded random choice among the forms that can carry a
// match (and occasional toggle flips and literal-mode exits) drives the decoder through
// every branch; without it the parse is greedy and the forms are chosen by a fixed order.
//
// One Encoder15 object is one solid stream: each EncodeFile continues the model (and the
// history) of the previous file, as the decoder does with solid set; Reset starts anew.
#pragma once

#include <cstdint>
#include <vector>

namespace zoktest {

struct Encode15Options {
  bool vary = false;       // random choices among the possible forms
  uint32_t seed = 1;
  int chain_limit = 32;    // positions tried per match search
};

// How often each form was emitted (tests check that a stream reaches them all).
struct Encode15Stats {
  uint64_t literals = 0, literal_mode_literals = 0, literal_mode_entries = 0, escape_copies = 0, escape_exits = 0;
  uint64_t short_matches = 0, short_set_b = 0, repeats = 0, one_bit_repeats = 0, old_dist_matches = 0;
  uint64_t far_matches = 0, toggle_flips = 0, far_limit_raised = 0;
  uint64_t long_matches = 0, long_len_unary = 0, long_len_code1 = 0, long_len_code2 = 0;
  uint64_t byte_resets = 0, long_resets = 0, flag_resets = 0;
};

class Encoder15 {
 public:
  explicit Encoder15(const Encode15Options& options = {});
  ~Encoder15();
  Encoder15(const Encoder15&) = delete;
  Encoder15& operator=(const Encoder15&) = delete;

  // The packed stream of one file (empty for an empty file).
  std::vector<uint8_t> EncodeFile(const std::vector<uint8_t>& data);
  void Reset();
  const Encode15Stats& stats() const;

 private:
  struct Impl;
  Impl* impl_;
};

// One file packed on its own (a fresh model).
std::vector<uint8_t> Encode15(const std::vector<uint8_t>& data, const Encode15Options& options = {});

}  // namespace zoktest
