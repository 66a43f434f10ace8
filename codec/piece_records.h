// piece_records.h - the records of the parse in pieces (codec/parallel_parse.cpp) and where
// two of them meet.
//
// A record is the sequence of a parse's decisions from its start position: RUN_FLAG | n
// for n one-byte steps (literals, audio bytes), B << 16 | D for a match. Two parses that
// start a token at the same position with the same last match distance go on alike (the
// decisions depend on nothing else but the data); a speculative parse's first distance is
// a guess, and until its first match it is only as good as the decisions that looked at
// the guess.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace piece_records {

constexpr uint32_t RUN_FLAG = 0x80000000u;

// A decision made with the guessed last distance: it holds for every true distance but
// dist, unless tie (then it may hold for none).
struct GuessUse {
  uint64_t pos;
  uint32_t dist;
  bool tie;
};

// A place in a record: entry i, off literals into it, at position pos, with the distance
// of the last match before it.
struct Cursor {
  const std::vector<uint32_t>* rec = nullptr;
  size_t i = 0;
  uint32_t off = 0;
  uint64_t pos = 0;
  uint32_t last_dist = 0;
  // Of a speculative record: up to its first match its last distance is a guess; the
  // decisions that looked at it there.
  uint64_t first_match = 0;
  const std::vector<GuessUse>* uses = nullptr;

  bool AtEnd() const { return i >= rec->size(); }
  uint32_t Entry() const { return (*rec)[i]; }
  bool IsRun() const { return (Entry() & RUN_FLAG) != 0; }
  uint64_t SpanEnd() const {
    uint32_t e = Entry();
    return e & RUN_FLAG ? pos + ((e & ~RUN_FLAG) - off) : pos + (e >> 16);
  }
  void NextEntry() {
    uint32_t e = Entry();
    if (e & RUN_FLAG) {
      pos += (e & ~RUN_FLAG) - off;
    } else {
      pos += e >> 16;
      last_dist = e & 0xFFFF;
    }
    i++;
    off = 0;
  }
  // One decision: length (1 for a literal) and distance.
  void Take(uint32_t* B, uint32_t* D) {
    uint32_t e = Entry();
    if (e & RUN_FLAG) {
      *B = 1;
      *D = 0;
      pos++;
      if (++off == (e & ~RUN_FLAG)) {
        i++;
        off = 0;
      }
    } else {
      *B = e >> 16;
      *D = e & 0xFFFF;
      last_dist = *D;
      pos += *B;
      i++;
    }
  }
  void MoveTo(uint64_t p) {  // p inside the current entry, a token start
    if (IsRun()) off += static_cast<uint32_t>(p - pos);
    pos = p;
  }
};

constexpr uint64_t NO_MEETING = ~0ull;

// Can the truth, at a token start p with last distance dist, go on with b's record from
// p? b must start a token at p with the same distance, or with its guess unused since
// (uses_last_dist false: the parse never looks at the distance, levels below 3).
inline bool Compatible(bool uses_last_dist, const Cursor& b, uint64_t p, uint32_t dist) {
  if (!uses_last_dist || b.last_dist == dist) return true;
  if (p > b.first_match) return false;
  for (const GuessUse& u : *b.uses)
    if (u.pos >= p && (u.tie || u.dist == dist)) return false;
  return true;
}

// The first position where both records start a token and b can go on from the truth a
// (Compatible); a and b are moved there. false: none before one of them ends.
inline bool FindMeet(bool uses_last_dist, Cursor& a, Cursor& b) {
  while (!a.AtEnd() && !b.AtEnd()) {
    uint64_t a0 = a.pos, a1 = a.SpanEnd(), b0 = b.pos, b1 = b.SpanEnd();
    uint64_t lo = NO_MEETING, hi = 0;  // token starts of both: [lo, hi)
    if (a.IsRun() && b.IsRun()) {
      lo = std::max(a0, b0);
      hi = std::min(a1, b1);
    } else if (a.IsRun()) {
      if (b0 >= a0 && b0 < a1) lo = b0, hi = b0 + 1;
    } else if (b.IsRun()) {
      if (a0 >= b0 && a0 < b1) lo = a0, hi = a0 + 1;
    } else if (a0 == b0) {
      lo = a0, hi = a0 + 1;
    }
    if (lo < hi) {
      uint64_t m = NO_MEETING;
      if (Compatible(uses_last_dist, b, lo, a.last_dist)) {
        m = lo;
      } else if (b.pos <= b.first_match && a.last_dist != b.last_dist) {
        // Past the guess's last use that rules this distance out.
        uint64_t from = lo;
        for (const GuessUse& u : *b.uses)
          if (u.pos >= lo && (u.tie || u.dist == a.last_dist)) from = std::max(from, u.pos + 1);
        if (from < hi && Compatible(uses_last_dist, b, from, a.last_dist)) m = from;
      }
      if (m != NO_MEETING) {
        a.MoveTo(m);
        b.MoveTo(m);
        return true;
      }
    }
    if (a1 <= b1) a.NextEntry();
    else b.NextEntry();
  }
  return false;
}

}  // namespace piece_records
