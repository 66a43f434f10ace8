// parallel_parse.cpp - the parse in pieces: the pre-pass (reads, audio analysis, match
// tables and their snapshots), the helper threads' piece parse, the stitching of the
// pieces' records and their replay through Compress20's loop.
//
// Positions here are offsets in the file (64-bit); the coder's own positions are their
// low 16 bits. Compress20 reads the file in a fixed schedule (one read of 61,440 bytes,
// then up to the next 2 KB boundary whenever fewer than 297 bytes are left), so at a
// token starting at x the window has been read up to FillAt(x).
#include "codec/parallel_parse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "codec/compress20_steps.h"
#include "codec/encode_tokens.h"
#include "codec/parallel_encode.h"
#include "codec/piece_records.h"
#include "platform/platform.h"

using namespace compress20_steps;
using namespace piece_records;

namespace {

constexpr uint64_t CHUNK = AUDIO_CHUNK_BYTES;
constexpr uint64_t FIRST_PIECE_MIN = 131072;  // later pieces start where the window has wrapped
constexpr uint32_t INSERT_BATCH = 256;
constexpr uint64_t READ_SLACK = 4096;         // bytes a piece reads past its last token start
constexpr uint64_t NO_END = ~0ull;
// A piece is parsed this far past its end: the next piece's record is met within a few
// hundred bytes as a rule (measured on the corpus); where not, the replay's thread parses
// on from the true state until they meet.
constexpr uint64_t OVERRUN_BYTES = 8192;
// Blocks of tokens that a file's back end has on the helper threads at most.
constexpr int MAX_BLOCKS_AWAY = 12;
// The replay hands its reads to the back end together, at most this many bytes at once.
constexpr size_t READ_BATCH_BYTES = 32768;

// Spare buffers: the pieces' large buffers are used again rather than given back to the
// system and faulted in afresh, which on many threads at once costs more than the work.
template <class T>
struct Spares {
  std::mutex mutex;
  std::vector<std::vector<T>> spare;
  size_t limit;
  explicit Spares(size_t n) : limit(n) {}
  std::vector<T> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (spare.empty()) return {};
    std::vector<T> v = std::move(spare.back());
    spare.pop_back();
    v.clear();
    return v;
  }
  void Give(std::vector<T>& v) {
    if (v.capacity() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (spare.size() < limit) spare.push_back(std::move(v));
  }
};
Spares<uint8_t>& byte_spares = *new Spares<uint8_t>(12);      // never destroyed: helper threads
Spares<uint16_t>& table_spares = *new Spares<uint16_t>(16);   // may outlive the command
Spares<uint32_t>& record_spares = *new Spares<uint32_t>(16);

// The switch list of one read and the mode before it (as TakeSwitches leaves it).
struct ReadInfo {
  int8_t mode = -1;  // the entry at the read's start: -1 none, 0 LZ, 1..4 audio channels
  bool audio_before = false;
  uint8_t channels_before = 1;
};

struct Segment {
  std::vector<uint8_t> bytes = byte_spares.Take();
  std::vector<ReadInfo> reads;  // per 2 KB: the read that starts there
  ~Segment() { byte_spares.Give(bytes); }
};
using SegmentRef = std::shared_ptr<const Segment>;

struct Snapshot {
  std::vector<uint16_t> links = table_spares.Take(), heads = table_spares.Take();
  uint8_t pair[4096];
  uint16_t hash = 0;
  ~Snapshot() {
    table_spares.Give(links);
    table_spares.Give(heads);
  }
};

struct FileParse;

// One parse run: from start (a token start of the true parse, or a guess) with last_dist,
// the tables of snap_pos plus the positions up to start; until a token starts at stop_at.
struct PieceJob {
  std::shared_ptr<FileParse> file;
  uint32_t k = 0;
  uint64_t snap_pos = 0, start = 0, stop_at = NO_END;
  // The true one, or 0 at a speculative start: no match has distance 0, so every decision
  // that looked at the guess ran the lazy evaluation, which is what GuessUse relies on.
  uint32_t last_dist = 0;
  std::shared_ptr<Snapshot> snap;  // null: the file's start
  uint64_t first_seg = 0;
  std::vector<SegmentRef> segs;
  // Results, valid once done:
  std::vector<uint32_t> record = record_spares.Take();  // decisions: RUN_FLAG | n literals, or B << 16 | D
  uint64_t end = 0;                // end of the last token
  uint64_t first_match = NO_END;   // where the first match starts
  std::vector<GuessUse> uses;      // the decisions up to there that looked at the guess
  bool done = false, ok = false;   // guarded by file->mutex
  bool shared = false;             // counted in the shared budget
  size_t held = 0;                 // the memory counted for it
  // A parse from the true state may stop where it meets this speculative record.
  std::shared_ptr<Cursor> target;
  bool met = false;                // it did: target is at the meeting position
  ~PieceJob() { record_spares.Give(record); }
};

// The state a file of a solid stream starts from: the caller's compressor state, window
// and tables as Compress20 finds them.
struct StartState {
  Compress20State state;
  WindowFlags flags;
  uint8_t window[65536];
  std::vector<uint16_t> links, heads;
};

struct FileParse {
  PieceSource src;
  uint64_t piece = 0, first_piece = 0, overrun = 0;
  // Positions are file offsets plus origin, so that every read but the first starts on a
  // 2 KB boundary; the window position of x is (x + wshift) & POS_MASK. A file that starts
  // a window of its own (not solid) has origin 0 and a first read of 61,440 bytes; a file
  // continuing a solid stream starts where the last one ended and first reads up to the
  // next 2 KB boundary (first_end = 2048).
  uint64_t origin = 0, first_end = FIRST_READ_BYTES;
  uint32_t wshift = 0;
  std::shared_ptr<const StartState> start_state;  // a solid continuation: the state before it
  bool keep_tables = false;          // the pre-pass keeps its final tables in final_tables
  std::shared_ptr<Snapshot> final_tables;
  int chain_limit = 0;
  bool uses_last_dist = false;  // the lazy evaluation runs (else the parse ignores it)
  uint8_t hash_mask_high = 0xFF;
  int multimedia = 0;
  std::vector<SwitchEntry> first_list;  // the first read's list (set before segment 0 is published)

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SegmentRef> segments;  // published, for the replay; dropped behind it
  uint64_t published = 0;            // bytes published
  bool eof = false, read_failed = false;
  std::vector<std::shared_ptr<PieceJob>> jobs;  // by piece; dropped once replayed
  std::atomic<bool> cancelled{false};
  size_t held_bytes = 0, peak_bytes = 0;
  PieceStats stats;  // the replay's

  uint64_t PieceStart(uint32_t k) const { return k == 0 ? origin : first_piece + (k - 1) * piece; }
  uint32_t W(uint64_t x) const { return static_cast<uint32_t>((x + wshift) & POS_MASK); }
  // The window has been read up to here at a token starting at x (of size bytes read):
  // the first read, then up to the next 2 KB boundary whenever fewer than 297 bytes are left.
  uint64_t FillAt(uint64_t x, uint64_t size) const {
    uint64_t fill = first_end;
    if (x != origin) fill = std::max(fill, (x + READ_AHEAD_MIN + CHUNK - 1) / CHUNK * CHUNK);
    return std::min(fill, size);
  }
  const ReadInfo* InfoOf(const Segment& seg, uint64_t read_start) const {
    return &seg.reads[(read_start % piece) / CHUNK];
  }
};

// ---- budget: pieces in flight ----------------------------------------------------------

// Each file keeps at most per_file pieces between the pre-pass and the replay; files
// behind the first (lowest order) one together at most shared, so that memory stays
// bounded while the file the archive writer waits for never waits for room.
struct Budget {
  std::mutex mutex;
  std::condition_variable changed;
  std::multiset<uint64_t> active;  // orders of the files being parsed
  size_t shared_used = 0;
};
Budget& budget = *new Budget;  // never destroyed: helper threads may outlive the command

// ---- the helper threads ----------------------------------------------------------------

struct PoolItem {
  uint64_t order;
  uint32_t k;
  std::shared_ptr<PieceJob> job;
  // Or a block to encode (codec/parallel_encode.h): short, and the file's back end waits
  // for it, so a file's blocks go before its pieces, in the order they came. The files
  // before it come first, as their output is written first; where its blocks wait behind
  // them, its back end encodes them itself.
  std::function<void()> task;
  bool operator<(const PoolItem& o) const {
    if (order != o.order) return order < o.order;
    if (!task != !o.task) return static_cast<bool>(task);
    return k < o.k;
  }
};

void RunPieceJob(PieceJob& job);

struct Pool {
  std::mutex mutex;
  std::condition_variable ready;
  std::multiset<PoolItem> queue;
  int threads = 0;

  void Grow(int wanted) {
    std::lock_guard<std::mutex> lock(mutex);
    while (threads < wanted) {
      threads++;
      std::thread([this] {
        DosBlockBreakSignals();
        for (;;) {
          std::shared_ptr<PieceJob> job;
          std::function<void()> task;
          {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return !queue.empty(); });
            job = queue.begin()->job;
            task = std::move(queue.begin()->task);
            queue.erase(queue.begin());
          }
          if (task) task();
          else RunPieceJob(*job);
        }
      }).detach();
    }
  }
  void Add(const std::shared_ptr<PieceJob>& job, uint64_t order) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.insert(PoolItem{order, job->k, job, {}});
    ready.notify_one();
  }
  void AddTask(std::function<void()> task, uint64_t order) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.insert(PoolItem{order, 0, nullptr, std::move(task)});
    ready.notify_one();
  }
};
Pool& pool = *new Pool;  // never destroyed, its threads are detached

// ---- data of the segments ---------------------------------------------------------------

// Copies n bytes at offset from the segments (first_seg is the index of segs[0]).
void CopyData(uint8_t* dst, const std::vector<SegmentRef>& segs, uint64_t first_seg, uint64_t piece,
              uint64_t offset, uint64_t n) {
  while (n > 0) {
    const Segment& seg = *segs[offset / piece - first_seg];
    uint64_t at = offset % piece;
    uint64_t take = std::min<uint64_t>(n, seg.bytes.size() - at);
    std::memcpy(dst, seg.bytes.data() + at, take);
    dst += take;
    offset += take;
    n -= take;
  }
}

// Puts the bytes [from, to) (to - from <= 65536) into the 64 KB window.
void CopyToWindow(uint8_t* window, const FileParse& f, const std::vector<SegmentRef>& segs, uint64_t first_seg,
                  uint64_t from, uint64_t to) {
  const uint64_t piece = f.piece;
  while (from < to) {
    uint64_t at = f.W(from);
    uint64_t n = std::min<uint64_t>(to - from, 65536 - at);
    CopyData(window + at, segs, first_seg, piece, from, n);
    from += n;
  }
}

// The switch list Compress20 has after the read at read_start (AnalyseAudio's output).
void InstallList(Compress20State& s, const FileParse& f, const Segment& seg, uint64_t read_start) {
  s.switch_next = 0;
  if (read_start == f.origin) {
    std::copy(f.first_list.begin(), f.first_list.end(), s.switch_list);
    return;
  }
  const ReadInfo* info = f.InfoOf(seg, read_start);
  int n = 0;
  if (info->mode >= 0) s.switch_list[n++] = {static_cast<uint16_t>(f.W(read_start)), static_cast<uint8_t>(info->mode)};
  s.switch_list[n] = {0xFFFF, 0};
}

// ---- the piece parse --------------------------------------------------------------------

struct PieceMemory {
  uint8_t window[65536];
  uint16_t links[2 * CHAIN_TABLE_ENTRIES];
  uint16_t heads[32768];
  uint8_t tokens[TOKEN_BUFFER_BYTES + 64];
  Compress20State state;
};

struct PieceRun {
  PieceJob* job;
  uint64_t abs_pos = 0, abs_fill = 0;
  bool matched = false;   // a match has been recorded
  uint32_t literals = 0;  // literals not yet recorded
  void FlushLiterals() {
    if (literals) job->record.push_back(RUN_FLAG | literals);
    literals = 0;
  }
};
thread_local PieceRun* piece_run = nullptr;
thread_local Compress20State* piece_state = nullptr;

int PieceRead(uint8_t* buffer, int count) {
  PieceRun& r = *piece_run;
  const FileParse& f = *r.job->file;
  uint64_t have = r.job->first_seg * f.piece;
  for (const SegmentRef& seg : r.job->segs) have += seg->bytes.size();
  if (r.abs_fill >= have) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), have - r.abs_fill);
  CopyData(buffer, r.job->segs, r.job->first_seg, f.piece, r.abs_fill, n);
  return static_cast<int>(n);
}

// The piece parse writes no tokens: the few that its mode switches write are dropped.
int DropTokens() {
  piece_state->token_fill = 0;
  return 0;
}

struct RecordSink {
  PieceRun* run;
  static constexpr bool kNoteTie = true;
  void UsesLastDist(const Compress20State&, uint32_t dist, bool tie) {
    if (!run->matched) run->job->uses.push_back(GuessUse{run->abs_pos, dist, tie});
  }
  [[gnu::always_inline]] void Literal(Compress20State& s) {
    s.pos = (s.pos + 1) & POS_MASK;
    run->abs_pos++;
    run->literals++;
  }
  [[gnu::always_inline]] void Match(Compress20State& s, uint32_t B, uint32_t D) {
    InsertRun(s, s.pos + 1, B - 1);
    s.last_dist = D;
    if (!run->matched) {
      run->matched = true;
      run->job->first_match = run->abs_pos;
    }
    run->FlushLiterals();
    run->job->record.push_back(B << 16 | D);
    s.pos = (s.pos + B) & POS_MASK;
    run->abs_pos += B;
  }
};

struct RecordPolicy {
  static constexpr bool kCanStop = true;
  PieceRun* run;
  bool Stop(const Compress20State& s) const {
    PieceJob& job = *run->job;
    if (job.target) {
      // A parse from the true state stops where the speculative record agrees with it.
      Cursor& b = *job.target;
      const uint64_t p = run->abs_pos;
      while (!b.AtEnd() && b.SpanEnd() <= p) b.NextEntry();
      if (!b.AtEnd() && b.pos <= p && (b.IsRun() || b.pos == p) && Compatible(job.file->uses_last_dist, b, p, s.last_dist)) {
        b.MoveTo(p);
        job.met = true;
        return true;
      }
    }
    return run->abs_pos >= job.stop_at;
  }
  void AfterRead(Compress20State& s, int n) {
    const FileParse& f = *run->job->file;
    InstallList(s, f, *run->job->segs[run->abs_fill / f.piece - run->job->first_seg], run->abs_fill);
    run->abs_fill += static_cast<uint64_t>(n);
  }
  [[gnu::always_inline]] void Lz(Compress20State& s, uint32_t rem) {
    RecordSink sink{run};
    LzStep(s, rem, sink);
  }
  void OneByte(Compress20State& s) {
    Insert(s, s.pos);
    s.pos = (s.pos + 1) & POS_MASK;
    run->abs_pos++;
    run->literals++;
  }
  void Audio(Compress20State& s) { OneByte(s); }
  void Literal(Compress20State& s) { OneByte(s); }
  bool Failed() const { return false; }
};

// Gives s the compressor state st (its memory stays; copy_memory: the window and tables
// are copied into it too).
void LoadStartState(Compress20State& s, const StartState& st, bool copy_memory) {
  Compress20State keep = s;
  s = st.state;
  s.window = keep.window;
  s.chain[0] = keep.chain[0];
  s.chain[1] = keep.chain[1];
  s.links = keep.links;
  s.hash_heads = keep.hash_heads;
  s.hash_mask = keep.hash_mask;
  s.token_buffer = keep.token_buffer;
  s.token_fill = keep.token_fill;
  s.read_source = keep.read_source;
  s.encode_tokens = keep.encode_tokens;
  if (!copy_memory) return;
  std::memcpy(s.window, st.window, sizeof st.window);
  std::memcpy(s.links, st.links.data(), st.links.size() * sizeof(uint16_t));
  std::memcpy(s.hash_heads, st.heads.data(), st.heads.size() * sizeof(uint16_t));
}

// Sets s up at job.start from the snapshot: the tables, the positions from snap_pos to
// start, the window as read at FillAt(start), the switch list and mode of that read.
void StartPieceAt(Compress20State& s, PieceRun& run) {
  PieceJob& job = *run.job;
  const FileParse& f = *job.file;
  const Snapshot& snap = *job.snap;
  std::memcpy(s.links, snap.links.data(), snap.links.size() * sizeof(uint16_t));
  std::memcpy(s.hash_heads, snap.heads.data(), snap.heads.size() * sizeof(uint16_t));
  std::memcpy(s.pair_table, snap.pair, sizeof(s.pair_table));
  s.hash = snap.hash;
  uint64_t have = job.first_seg * f.piece;
  for (const SegmentRef& seg : job.segs) have += seg->bytes.size();
  uint64_t fill = f.FillAt(job.start, have);
  CopyToWindow(s.window, f, job.segs, job.first_seg, fill - 65536, fill);
  for (uint64_t p = job.snap_pos; p < job.start;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(INSERT_BATCH, job.start - p));
    InsertRun(s, f.W(p), n);
    p += n;
  }
  s.pos = f.W(job.start);
  s.fill = f.W(fill);
  s.window_filled = true;
  s.first_read = false;
  s.source_done = false;
  uint64_t read_start = fill > f.first_end ? (fill - 1) / CHUNK * CHUNK : f.origin;
  const Segment& seg = *job.segs[read_start / f.piece - job.first_seg];
  InstallList(s, f, seg, read_start);
  const ReadInfo* info = f.InfoOf(seg, read_start);
  s.audio = read_start != f.origin && info->audio_before;
  s.channels = read_start != f.origin ? info->channels_before : 1;
  s.cur_channel = 0;
  s.lazy_limit = f.chain_limit / 2 < 200 ? f.chain_limit / 2 : 200;
  s.chain_limit = f.chain_limit;
  s.solid = false;
  run.abs_pos = job.start;
  run.abs_fill = fill;
}

// Parses the job on this thread; its record and end are set, ok tells success.
void ParsePiece(PieceJob& job) {
  static thread_local std::unique_ptr<PieceMemory> memory;
  if (!memory) memory = std::make_unique<PieceMemory>();
  PieceMemory& m = *memory;
  Compress20State& s = m.state;
  const FileParse& f = *job.file;
  PieceRun run{&job};
  PieceRun* saved_run = piece_run;
  Compress20State* saved_state = piece_state;
  piece_run = &run;
  piece_state = &s;
  SetMemory(s, m.window, m.links, m.links + CHAIN_TABLE_ENTRIES, m.heads, f.hash_mask_high);
  s.read_source = PieceRead;
  s.encode_tokens = DropTokens;
  s.token_buffer = m.tokens;
  s.token_fill = 0;
  RecordPolicy policy{&run};
  job.record.clear();
  bool ok = true;
  if (!job.snap) {
    WindowFlags saved_flags = window_flags;
    if (f.start_state) {
      LoadStartState(s, *f.start_state, true);
      window_flags = f.start_state->flags;
    }
    StartFile(s, f.start_state != nullptr, f.chain_limit);
    run.abs_pos = run.abs_fill = f.origin;
    ok = ReadWindow(s, policy) >= 0;
    window_flags = saved_flags;
  } else {
    StartPieceAt(s, run);
  }
  s.last_dist = job.last_dist;
  if (ok) {
    WindowFlags saved_flags = window_flags;
    ok = RunMainLoop(s, policy) >= 0;
    window_flags = saved_flags;
  }
  run.FlushLiterals();
  job.end = run.abs_pos;
  job.ok = ok;
  piece_run = saved_run;
  piece_state = saved_state;
}

void RunPieceJob(PieceJob& job) {
  FileParse& f = *job.file;
  if (!f.cancelled) ParsePiece(job);
  std::lock_guard<std::mutex> lock(f.mutex);
  job.done = true;
  f.changed.notify_all();
}

// ---- the pre-pass -----------------------------------------------------------------------

struct PrePassMemory {
  uint8_t window[65536] = {};
  uint16_t links[2 * CHAIN_TABLE_ENTRIES] = {};
  uint16_t heads[32768] = {};
  Compress20State state;
};

size_t JobBytes(const PieceJob& job) {
  return (job.snap ? (job.snap->links.size() + job.snap->heads.size()) * 2 + sizeof(Snapshot) : 0) +
         job.record.capacity() * 4;
}

// The pre-pass's one LZ step (PrePass::InsertFirstToken): the positions, no token.
struct FirstTokenSink {
  static constexpr bool kNoteTie = false;
  void UsesLastDist(const Compress20State&, uint32_t, bool) {}
  void Literal(Compress20State& s) { s.pos = (s.pos + 1) & POS_MASK; }
  void Match(Compress20State& s, uint32_t B, uint32_t) {
    InsertRun(s, s.pos + 1, B - 1);
    s.pos = (s.pos + B) & POS_MASK;
  }
};

class PrePass {
 public:
  PrePass(std::shared_ptr<FileParse> f) : f_(std::move(f)) {}
  void Run();

 private:
  bool ReadSegment(uint64_t j);
  void Analyse(const Segment& seg, uint64_t j, std::vector<ReadInfo>& reads);
  void InsertUpTo(uint64_t limit);
  bool SubmitReady(bool at_end);
  bool WaitForRoom(bool* shared);
  bool InsertFirstToken();

  std::shared_ptr<FileParse> f_;
  std::unique_ptr<PrePassMemory> m_ = std::make_unique<PrePassMemory>();
  std::vector<SegmentRef> mine_;  // segments from mine_first_ on
  uint64_t mine_first_ = 0;
  uint64_t have_ = 0;             // bytes read
  uint64_t inserted_ = 0, ring_fill_ = 0;
  uint32_t next_piece_ = 0;       // the next piece to submit
  std::vector<std::shared_ptr<Snapshot>> snaps_;  // snaps_[k - next_piece_]: taken, not yet submitted
  uint32_t next_snap_ = 1;        // the next piece whose snapshot is due
  bool audio_ = false;            // the mode as TakeSwitches leaves it after the reads so far
  uint8_t channels_ = 1;
};

void PrePass::Analyse(const Segment& seg, uint64_t j, std::vector<ReadInfo>& reads) {
  FileParse& f = *f_;
  uint64_t base = j * f.piece, end = base + seg.bytes.size();
  reads.assign(f.piece / CHUNK, ReadInfo{});
  Compress20State& a = compress20;  // the analyser's memory lives in this thread's state
  auto apply = [&](const SwitchEntry* list) {
    for (; list->pos != 0xFFFF; list++) {
      if (list->mode == 0) {
        audio_ = false;
      } else {
        audio_ = true;
        channels_ = list->mode;
      }
    }
  };
  for (uint64_t r = base; r < end; r += CHUNK) {
    uint64_t read_start = r, n;
    if (r < f.first_end) {
      if (r != 0) continue;
      read_start = f.origin;  // the first read, from the file's start
      n = std::min<uint64_t>(f.first_end, end) - f.origin;
    } else {
      n = std::min<uint64_t>(CHUNK, end - r);
    }
    ReadInfo& info = reads[(r - base) / CHUNK];
    info.audio_before = audio_;
    info.channels_before = channels_;
    AnalyseAudio(seg.bytes.data() + (read_start - base), static_cast<int>(n), f.W(read_start));
    if (r == 0) {
      int count = 0;
      while (a.switch_list[count].pos != 0xFFFF) count++;
      f.first_list.assign(a.switch_list, a.switch_list + count + 1);
    } else if (a.switch_list[0].pos != 0xFFFF) {
      info.mode = static_cast<int8_t>(a.switch_list[0].mode);
    }
    apply(a.switch_list);
  }
}

bool PrePass::ReadSegment(uint64_t j) {
  FileParse& f = *f_;
  auto seg = std::make_shared<Segment>();
  seg->bytes.resize(f.piece);
  uint64_t got = j == 0 ? f.origin : 0;  // the first segment's bytes before the origin are not the file's
  bool failed = false;
  while (got < f.piece) {
    long n = f.src.read_at(f.src.context, seg->bytes.data() + got, f.piece - got,
                           static_cast<int64_t>(j * f.piece + got - f.origin));
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  seg->bytes.resize(got);
  Analyse(*seg, j, seg->reads);
  bool last = failed || got < f.piece;
  have_ += got;
  mine_.push_back(seg);
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.segments.push_back(seg);
    f.published = have_;
    if (last) {
      f.eof = true;
      f.read_failed = failed;
    }
    f.held_bytes += f.piece;
    f.peak_bytes = std::max(f.peak_bytes, f.held_bytes);
    f.changed.notify_all();
  }
  return !last;
}

// Inserts positions up to limit, taking the snapshots at piece starts on the way.
void PrePass::InsertUpTo(uint64_t limit) {
  FileParse& f = *f_;
  Compress20State& s = m_->state;
  for (;;) {
    uint64_t snap_at = f.PieceStart(next_snap_);
    if (inserted_ == snap_at && snap_at < have_) {
      auto snap = std::make_shared<Snapshot>();
      snap->links.assign(s.links, s.links + 2 * CHAIN_TABLE_ENTRIES);
      snap->heads.assign(s.hash_heads, s.hash_heads + (static_cast<size_t>(s.hash_mask) + 1) / 2);
      std::memcpy(snap->pair, s.pair_table, sizeof(snap->pair));
      snap->hash = s.hash;
      snaps_.push_back(std::move(snap));
      next_snap_++;
      continue;
    }
    if (inserted_ >= limit) return;
    if (inserted_ == f.origin && f.start_state && InsertFirstToken()) continue;
    uint64_t n = std::min<uint64_t>({INSERT_BATCH, limit - inserted_, snap_at - inserted_});
    // The window holds what Compress20's window holds when it inserts these positions:
    // the data read so far; past the end of the file, the bytes 64 KB before (or zeros).
    uint64_t want = std::min(have_, inserted_ + n + READ_AHEAD_MIN);
    while (ring_fill_ < want) {
      uint64_t to = std::min(have_, (ring_fill_ / CHUNK + 1) * CHUNK);
      CopyData(s.window + f.W(ring_fill_), mine_, mine_first_, f.piece, ring_fill_, to - ring_fill_);
      ring_fill_ = to;
    }
    InsertRun(s, f.W(inserted_), static_cast<uint32_t>(n));
    inserted_ += n;
  }
}

// The first token of a file continuing a solid stream, when its first read (up to the
// next 2 KB boundary) leaves fewer than 259 bytes: its positions are inserted while the
// window holds only that read, and the bytes after it are still those of 64 KB before.
// That changes the hashes of a one-byte token when fewer than 3 bytes are read, and of a
// match as long as the read allows (its last position, and the two after it). Whether the
// token is such a match does not depend on the last match's distance (the lazy look-ahead
// cannot find a longer one), so it is worked out here, from the true tables, as
// Compress20 does. true: the token's positions are inserted.
bool PrePass::InsertFirstToken() {
  FileParse& f = *f_;
  Compress20State& s = m_->state;
  const uint64_t rem = f.first_end - f.origin;
  if (rem > static_cast<uint64_t>(MAIN_LIMIT) + 1 || have_ < f.first_end) return false;
  if (ring_fill_ < f.first_end) {  // the window as the first read leaves it, no further
    CopyData(s.window + f.W(ring_fill_), mine_, mine_first_, f.piece, ring_fill_, f.first_end - ring_fill_);
    ring_fill_ = f.first_end;
  }
  if (rem <= TAIL_LITERALS) {  // a literal
    Insert(s, f.W(f.origin));
    inserted_++;
    return true;
  }
  const StartState& st = *f.start_state;
  s.pos = f.W(f.origin);
  s.fill = f.W(f.first_end);
  s.chain_limit = f.chain_limit;
  s.lazy_limit = f.chain_limit / 2 < 200 ? f.chain_limit / 2 : 200;
  s.last_dist = st.state.last_dist;
  s.window_filled = st.state.window_filled || st.flags.window_wrapped;  // (the read starts past 0)
  FirstTokenSink sink;
  const uint32_t from = s.pos;
  LzStep(s, static_cast<uint32_t>(rem), sink);
  inserted_ += (s.pos - from) & POS_MASK;
  return true;
}

bool PrePass::WaitForRoom(bool* shared_slot) {
  FileParse& f = *f_;
  // Measured on the Silesia files, 8 threads: twice as many cost 15 MB more and gained
  // nothing; a shared limit of 2 made -m3 a third slower.
  const size_t per_file = static_cast<size_t>(f.src.threads) + 2, shared = per_file;
  std::unique_lock<std::mutex> lock(budget.mutex);
  for (;;) {
    if (f.cancelled) return false;
    size_t in_flight;
    {
      std::lock_guard<std::mutex> file_lock(f.mutex);
      in_flight = 0;
      for (auto& job : f.jobs)
        if (job) in_flight++;
    }
    bool front = *budget.active.begin() == f.src.order;
    if (in_flight < per_file && (front || budget.shared_used < shared)) {
      *shared_slot = !front;
      if (!front) budget.shared_used++;
      return true;
    }
    budget.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// Submits the pieces whose snapshot is taken and whose data is read.
bool PrePass::SubmitReady(bool at_end) {
  FileParse& f = *f_;
  for (;;) {
    if (snaps_.empty() && next_piece_ != 0) return true;
    uint32_t k = next_piece_;
    uint64_t start = f.PieceStart(k);
    if (start >= have_ && !(k == 0 && at_end)) return true;
    uint64_t next_start = f.PieceStart(k + 1);
    bool last = at_end && next_start >= have_;
    uint64_t stop_at = last ? NO_END : next_start + f.overrun;
    uint64_t need = last ? have_ : stop_at + READ_SLACK;
    if (!at_end && need > have_) return true;
    bool shared_slot = false;
    if (!WaitForRoom(&shared_slot)) return false;
    auto job = std::make_shared<PieceJob>();
    job->shared = shared_slot;
    job->file = f_;
    job->k = k;
    job->snap_pos = job->start = start;
    job->stop_at = stop_at;
    if (k > 0) {
      job->snap = snaps_.front();
      snaps_.erase(snaps_.begin());
    } else if (f.start_state) {
      job->last_dist = f.start_state->state.last_dist;  // the true one: the stream goes on
    }
    uint64_t window_from = start > 65536 + READ_SLACK ? start - 65536 - READ_SLACK : 0;
    job->first_seg = window_from / f.piece;
    uint64_t last_seg = (std::min(need, have_) + f.piece - 1) / f.piece;
    for (uint64_t j = job->first_seg; j < last_seg && j - mine_first_ < mine_.size(); j++)
      job->segs.push_back(mine_[j - mine_first_]);
    {
      std::lock_guard<std::mutex> lock(f.mutex);
      if (f.jobs.size() <= k) f.jobs.resize(k + 1);
      f.jobs[k] = job;
      job->held = JobBytes(*job) + 2 * f.piece;  // its record is about as large as its data
      f.held_bytes += job->held;
      f.peak_bytes = std::max(f.peak_bytes, f.held_bytes);
    }
    pool.Add(job, f.src.order);
    next_piece_++;
    // Segments no later piece and no insertion needs any more.
    uint64_t keep_from = std::min(f.PieceStart(next_piece_) > 65536 + READ_SLACK
                                      ? (f.PieceStart(next_piece_) - 65536 - READ_SLACK) / f.piece
                                      : 0,
                                  ring_fill_ > 65536 ? (ring_fill_ - 65536) / f.piece : 0);
    while (mine_first_ < keep_from && !mine_.empty()) {
      mine_.erase(mine_.begin());
      mine_first_++;
    }
    if (last) {
      std::lock_guard<std::mutex> lock(f.mutex);
      f.jobs.resize(k + 1);
      f.changed.notify_all();
      return true;
    }
  }
}

void PrePass::Run() {
  DosBlockBreakSignals();
  FileParse& f = *f_;
  Compress20State& s = m_->state;
  SetMemory(s, m_->window, m_->links, m_->links + CHAIN_TABLE_ENTRIES, m_->heads, f.hash_mask_high);
  if (f.start_state) {
    LoadStartState(s, *f.start_state, true);
  } else {
    std::memset(s.hash_heads, 0, (static_cast<size_t>(s.hash_mask) + 1) / 2 * sizeof(uint16_t));
    std::memset(s.pair_table, 0xC0, sizeof(s.pair_table));
    s.hash = 0;
  }
  inserted_ = ring_fill_ = f.origin;
  compress20.multimedia = f.multimedia;
  compress20.analyser_last_audio = false;
  compress20.analyser_audio_run = 0;
  bool more = true;
  for (uint64_t j = 0; more && !f.cancelled; j++) {
    more = ReadSegment(j);
    // Positions whose window bytes are all read (or past the end, once it is known).
    uint64_t limit = more ? (have_ > 2 * READ_SLACK ? have_ - 2 * READ_SLACK : 0) : have_;
    InsertUpTo(limit);
    if (!SubmitReady(!more)) break;
  }
  std::shared_ptr<Snapshot> final_tables;
  if (f.keep_tables && !more && !f.cancelled) {  // every position is inserted: Compress20's tables
    final_tables = std::make_shared<Snapshot>();
    final_tables->links.assign(s.links, s.links + 2 * CHAIN_TABLE_ENTRIES);
    final_tables->heads.assign(s.hash_heads, s.hash_heads + (static_cast<size_t>(s.hash_mask) + 1) / 2);
    std::memcpy(final_tables->pair, s.pair_table, sizeof(final_tables->pair));
    final_tables->hash = s.hash;
  }
  std::lock_guard<std::mutex> lock(f.mutex);
  f.final_tables = std::move(final_tables);
  f.eof = true;
  f.changed.notify_all();
}

// ---- stitching and replay ---------------------------------------------------------------

Cursor StartOf(const PieceJob& job) {
  Cursor c;
  c.rec = &job.record;
  c.pos = job.start;
  c.last_dist = job.last_dist;
  c.first_match = job.first_match;
  c.uses = &job.uses;
  return c;
}


thread_local PieceStats last_stats;  // of the last file packed on this thread

// The replay runs on a thread of its own and hands every read and every block of tokens,
// in order, to the caller's thread, which owns the encoder state and the output.
struct Command {
  enum Kind : uint8_t { READ, BLOCK, DONE } kind;
  std::vector<uint8_t> data;          // READ: the bytes of one or more reads
  std::vector<uint32_t> counts = {};  // READ: the size of each
  uint8_t* tokens = nullptr;          // BLOCK, DONE: the token buffer and its fill
  uint32_t fill = 0;
  int result = 0;             // DONE
};
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;  // the back end waits here: a command or a block done
  std::condition_variable freed;    // the replay waits here: a buffer given back, or a failure
  std::vector<Command> queue;  // taken in order
  size_t taken = 0;
  std::vector<uint8_t*> free_buffers;
  std::atomic<bool> failed{false};  // the back end failed or the job was cancelled
  Compress20State* replay_state = nullptr;  // the replay thread's compressor state

  // The replay's reads since the last block: they go over with the next block (or once
  // READ_BATCH_BYTES have come), one wake-up of the back end for many reads. The replay
  // thread's own.
  Command reads{Command::READ, {}};

  void AddRead(const uint8_t* data, int n) {
    reads.data.insert(reads.data.end(), data, data + n);
    reads.counts.push_back(static_cast<uint32_t>(n));
    if (reads.data.size() >= READ_BATCH_BYTES) Push(Command{Command::READ, {}});
  }
  // Hands c over after the pending reads (c may be an empty READ: the reads alone).
  void Push(Command c) {
    std::lock_guard<std::mutex> lock(mutex);
    PushLocked(std::move(c));
    changed.notify_all();
  }
  void PushLocked(Command c) {
    if (!reads.counts.empty()) {
      queue.push_back(std::move(reads));
      reads = Command{Command::READ, {}};
    }
    if (c.kind != Command::READ || !c.counts.empty()) queue.push_back(std::move(c));
  }
};

void ReleaseJob(FileParse& f, uint32_t k) {
  bool shared = false;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    if (k < f.jobs.size() && f.jobs[k]) {
      f.held_bytes -= std::min(f.held_bytes, f.jobs[k]->held);
      shared = f.jobs[k]->shared;
      f.jobs[k].reset();
    }
  }
  std::lock_guard<std::mutex> lock(budget.mutex);
  if (shared) budget.shared_used--;
  budget.changed.notify_all();
}

// The true parse as a chain of legs: a record from a position up to the next leg's.
class Stitch {
 public:
  Stitch(std::shared_ptr<FileParse> f, Channel* channel) : f_(std::move(f)), channel_(channel) {}
  bool Begin();
  // The next decision of the true parse: length (1: a literal or one-byte step) and
  // distance. false: none (a fault).
  [[gnu::always_inline]] bool Next(uint32_t* B, uint32_t* D) {
    if (cur_.pos == switch_at_ || cur_.i >= cur_.rec->size()) [[unlikely]]
      return NextSlow(B, D);
    cur_.Take(B, D);
    return true;
  }
  int Read(uint8_t* buffer, int count);
  bool Failed() const { return failed_; }
  void InstallFor(Compress20State& s, uint64_t read_start);
  uint64_t read_at = 0;

 private:
  struct Leg {
    std::shared_ptr<PieceJob> job;
    Cursor at;
    uint64_t until;  // NO_END: the switch to the next piece is planned on entering
  };
  std::shared_ptr<PieceJob> WaitJob(uint32_t k);
  bool NextSlow(uint32_t* B, uint32_t* D);
  bool Enter(Leg leg);
  bool PlanNextPiece();

  std::shared_ptr<FileParse> f_;
  Channel* channel_;
  std::shared_ptr<PieceJob> cur_job_;
  Cursor cur_;
  uint64_t switch_at_ = NO_END;
  std::vector<Leg> legs_;  // after the current one, in order
  uint64_t dropped_ = 0;   // segments before this one are dropped
  bool failed_ = false;
};

std::shared_ptr<PieceJob> Stitch::WaitJob(uint32_t k) {
  FileParse& f = *f_;
  std::unique_lock<std::mutex> lock(f.mutex);
  for (;;) {
    if (k < f.jobs.size() && f.jobs[k] && f.jobs[k]->done) return f.jobs[k]->ok ? f.jobs[k] : nullptr;
    if (f.eof && f.read_failed && (k >= f.jobs.size() || !f.jobs[k])) return nullptr;
    f.changed.wait_for(lock, std::chrono::milliseconds(20));
    if (f.cancelled || f.src.cancelled(f.src.context)) return nullptr;
  }
}

bool Stitch::Begin() {
  read_at = f_->origin;
  std::shared_ptr<PieceJob> first = WaitJob(0);
  if (!first) return false;
  f_->stats.pieces = 1;
  return Enter(Leg{first, StartOf(*first), NO_END});
}

bool Stitch::Enter(Leg leg) {
  if (cur_job_ && cur_job_->k != leg.job->k) ReleaseJob(*f_, cur_job_->k);
  uint32_t true_dist = cur_.last_dist;
  bool first = !cur_job_;
  cur_job_ = leg.job;
  cur_ = leg.at;
  if (!first) cur_.last_dist = true_dist;  // the truth's, whatever the record guessed
  if (leg.until != NO_END) {
    switch_at_ = leg.until;
    return true;
  }
  return PlanNextPiece();
}

// Plans where the true parse leaves the current record for the next piece's.
bool Stitch::PlanNextPiece() {
  switch_at_ = NO_END;
  if (cur_job_->stop_at == NO_END) return true;  // the last piece
  std::shared_ptr<PieceJob> next = WaitJob(cur_job_->k + 1);
  if (!next) return false;
  f_->stats.pieces++;
  Cursor a = cur_, b = StartOf(*next);
  if (FindMeet(f_->uses_last_dist, a, b)) {
    switch_at_ = a.pos;
    legs_.push_back(Leg{next, b, NO_END});
    f_->stats.overlap_bytes += a.pos - next->start;
    next->snap.reset();
    return true;
  }
  // No meeting: parse on from where this record ends, which is true, with the true last
  // distance, until the next piece's record agrees (or through that piece).
  Cursor end = cur_;
  while (!end.AtEnd()) end.NextEntry();
  auto again = std::make_shared<PieceJob>();
  again->file = next->file;
  again->k = next->k;
  again->snap_pos = next->snap_pos;
  again->snap = next->snap;
  again->start = end.pos;
  again->stop_at = next->stop_at;
  again->last_dist = end.last_dist;
  again->first_seg = next->first_seg;
  again->segs = next->segs;
  again->target = std::make_shared<Cursor>(StartOf(*next));
  ParsePiece(*again);
  if (!again->ok) return false;
  f_->stats.reparsed++;
  f_->stats.overlap_bytes += again->end - next->snap_pos;
  switch_at_ = end.pos;
  if (again->met) {
    legs_.push_back(Leg{again, StartOf(*again), again->end});
    legs_.push_back(Leg{next, *again->target, NO_END});
  } else {
    legs_.push_back(Leg{again, StartOf(*again), NO_END});
  }
  next->snap.reset();
  return true;
}

bool Stitch::NextSlow(uint32_t* B, uint32_t* D) {
  while (cur_.pos == switch_at_) {
    if (legs_.empty()) return false;
    Leg leg = legs_.front();
    legs_.erase(legs_.begin());
    if (!Enter(leg)) return false;
  }
  if (cur_.AtEnd()) return false;
  cur_.Take(B, D);
  return true;
}

int Stitch::Read(uint8_t* buffer, int count) {
  FileParse& f = *f_;
  uint64_t want = read_at + static_cast<uint64_t>(count);
  std::vector<SegmentRef> segs;
  uint64_t first = read_at / f.piece;
  uint64_t n;
  {
    std::unique_lock<std::mutex> lock(f.mutex);
    while (f.published < want && !f.eof) {
      f.changed.wait_for(lock, std::chrono::milliseconds(20));
      if (f.cancelled || f.src.cancelled(f.src.context)) return -1;
    }
    if (f.published < want && f.read_failed) return -1;
    n = f.published > read_at ? std::min<uint64_t>(count, f.published - read_at) : 0;
    for (uint64_t j = first; j * f.piece < read_at + n; j++) segs.push_back(f.segments[j]);
    // Segments behind the replay are not needed here any more.
    for (; dropped_ < first; dropped_++) {
      f.segments[dropped_].reset();
      f.held_bytes -= std::min<size_t>(f.held_bytes, f.piece);
    }
  }
  if (n == 0) return 0;
  CopyData(buffer, segs, first, f.piece, read_at, n);
  if (channel_->failed) return -1;
  channel_->AddRead(buffer, static_cast<int>(n));
  read_at += n;
  return static_cast<int>(n);
}

void Stitch::InstallFor(Compress20State& s, uint64_t read_start) {
  FileParse& f = *f_;
  SegmentRef seg;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    seg = f.segments[read_start / f.piece];
  }
  InstallList(s, f, *seg, read_start);
}

thread_local Stitch* current_stitch = nullptr;
thread_local Channel* current_channel = nullptr;

int StitchRead(uint8_t* buffer, int count) { return current_stitch->Read(buffer, count); }

// The replay's token callback: the block goes to the back end, the replay goes on in a
// free buffer.
int HandOverTokens() {
  Channel& ch = *current_channel;
  Compress20State& s = *ch.replay_state;
  if (s.token_fill == 0) return ch.failed ? -1 : 0;
  Command c{Command::BLOCK, {}};
  c.tokens = s.token_buffer;
  c.fill = s.token_fill;
  std::unique_lock<std::mutex> lock(ch.mutex);
  ch.PushLocked(std::move(c));
  ch.changed.notify_all();
  ch.freed.wait(lock, [&] { return !ch.free_buffers.empty() || ch.failed; });
  if (ch.failed) return -1;
  s.token_buffer = ch.free_buffers.back();
  ch.free_buffers.pop_back();
  s.token_fill = 0;
  return 0;
}

// Replays the stitched decisions: Compress20's loop writes the tokens, no search.
struct ReplayPolicy {
  static constexpr bool kCanStop = true;
  Stitch* st;
  bool failed = false;
  bool Stop(const Compress20State&) const { return failed; }
  void AfterRead(Compress20State& s, int n) { st->InstallFor(s, st->read_at - static_cast<uint64_t>(n)); }
  void Lz(Compress20State& s, uint32_t rem) {
    uint32_t B, D;
    if (!st->Next(&B, &D) || (B != 1 && (B < 2 || B + 1 > rem || D == 0))) {
      failed = true;
      B = 1;
    }
    if (B == 1) {
      Token2(s, TOKEN_LITERAL, At(s, s.pos));
      s.pos = (s.pos + 1) & POS_MASK;
    } else {
      EmitMatch<false>(s, B, D);
    }
  }
  bool OneByte() {
    uint32_t B, D;
    if (!st->Next(&B, &D) || B != 1) failed = true;
    return !failed;
  }
  void Audio(Compress20State& s) {
    OneByte();
    AudioStep<false>(s);
  }
  void Literal(Compress20State& s) {
    OneByte();
    LiteralStep<false>(s);
  }
  bool Failed() const { return failed || st->Failed(); }
};

// The back end, on the caller's thread: every read and block in the replay's order. With
// the encoder's own EncodeTokens the blocks are encoded on the helper threads
// (codec/parallel_encode.h) and joined here in order; a read waits for the blocks before
// it, so that the caller sees reads and packed bytes in the order of one thread. Returns
// the result of the replay, or -1 when a callback failed.
int RunBackEnd(Channel& channel, const PieceSource& source, EncodeTokensFn encode_tokens, uint8_t* token_buffer) {
  const bool away = encode_tokens == EncodeTokens;
  const uint64_t order = source.order;
  BlockPipeline blocks([order](std::function<void()> task) { pool.AddTask(std::move(task), order); },
                       channel.mutex, channel.changed);
  std::deque<Command> waiting;  // behind a block not yet joined: a block first
  auto give_back = [&](uint8_t* tokens) {
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.free_buffers.push_back(tokens);
    channel.freed.notify_all();
  };
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.failed = true;
    channel.freed.notify_all();
  };
  auto on_read = [&](Command& c) {
    size_t at = 0;
    for (uint32_t n : c.counts) {
      if (channel.failed) return;
      if (!source.on_read(source.context, c.data.data() + at, static_cast<int>(n))) fail();
      at += n;
    }
  };
  for (;;) {
    while (!waiting.empty()) {
      Command& w = waiting.front();
      if (w.kind == Command::BLOCK) {
        if (!blocks.FrontDone()) break;
        int r = 0;
        give_back(blocks.TakeFront(channel.failed, &r));
        if (r < 0) fail();
      } else if (w.kind == Command::READ) {
        on_read(w);
      } else {
        std::memcpy(token_buffer, w.tokens, w.fill);
        compress20.token_buffer = token_buffer;
        compress20.token_fill = w.fill;
        return channel.failed ? -1 : w.result;
      }
      waiting.pop_front();
    }
    Command c;
    {
      std::unique_lock<std::mutex> lock(channel.mutex);
      auto ready = [&] { return channel.taken < channel.queue.size() || blocks.FrontDone(); };
      if (!ready()) {
        lock.unlock();
        if (blocks.Help()) continue;  // nothing else to do: a block no helper has taken yet
        lock.lock();
        channel.changed.wait(lock, ready);
      }
      if (channel.taken == channel.queue.size()) continue;  // a block is done
      c = std::move(channel.queue[channel.taken++]);
      if (channel.taken == channel.queue.size()) {
        channel.queue.clear();
        channel.taken = 0;
      }
    }
    if (c.kind == Command::BLOCK && (channel.failed || !away)) {
      if (!channel.failed) {
        compress20.token_buffer = c.tokens;
        compress20.token_fill = c.fill;
        if (encode_tokens() < 0) fail();
      }
      give_back(c.tokens);
    } else if (c.kind == Command::BLOCK) {
      blocks.Submit(c.tokens, c.fill);
      waiting.push_back(std::move(c));
    } else if (c.kind == Command::READ && waiting.empty()) {
      on_read(c);
    } else {
      waiting.push_back(std::move(c));
    }
  }
}

}  // namespace

size_t ParsePieceSize() {
  static const size_t size = [] {
    const char* text = DosGetEnv("ZOK_PIECE_SIZE");
    if (text == nullptr || *text == 0) return PIECE_BYTES;
    unsigned long long v = std::strtoull(text, nullptr, 10);
    v = v / CHUNK * CHUNK;
    return static_cast<size_t>(std::clamp<unsigned long long>(v, 65536, 64u << 20));
  }();
  return size;
}

bool ParseInPieces(int64_t size) {
  uint64_t piece = ParsePieceSize();
  uint64_t first = (FIRST_PIECE_MIN + piece - 1) / piece * piece;
  return size >= 0 && static_cast<uint64_t>(size) >= first + piece;
}

namespace {

// The threads of a run that packs on the calling thread (a solid archive's file): a
// shutdown (an error or a break ending the program there) stops them before the memory
// they use goes.
struct RunThreads {
  std::shared_ptr<FileParse> f;
  Channel* channel = nullptr;
  std::thread prepass, replay;

  void Stop() {
    if (replay.joinable()) {
      channel->failed = true;
      f->cancelled = true;
      {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->changed.notify_all();
        channel->freed.notify_all();
      }
      std::lock_guard<std::mutex> lock(f->mutex);
      f->changed.notify_all();
    }
    if (replay.joinable()) replay.join();
    f->cancelled = true;
    if (prepass.joinable()) prepass.join();
  }
};
std::mutex caller_runs_mutex;
std::vector<RunThreads*>& caller_runs = *new std::vector<RunThreads*>;

// Copies the compressor state src into dst, whose memory and token buffer stay.
void CopyStateKeepingMemory(Compress20State& dst, const Compress20State& src) {
  StartState st;
  st.state = src;
  LoadStartState(dst, st, false);
}

// One file in pieces. solid_caller: the file belongs to a solid archive and is packed on
// the calling thread, whose compressor state (window, tables, compress20) it starts from
// when solid, and is left as Compress20 leaves it.
int RunPieces(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads, uint8_t hash_mask_high,
              EncodeTokensFn encode_tokens, int chain_limit, uint8_t* token_buffer, const PieceSource& source,
              bool solid_caller, bool solid) {
  auto f = std::make_shared<FileParse>();
  f->src = source;
  f->piece = ParsePieceSize();
  f->first_piece = (FIRST_PIECE_MIN + f->piece - 1) / f->piece * f->piece;
  f->overrun = std::min<uint64_t>(OVERRUN_BYTES, f->piece / 4);
  f->chain_limit = chain_limit;
  f->uses_last_dist = static_cast<uint32_t>(chain_limit) >= LAZY_MIN_CHAIN;
  f->hash_mask_high = hash_mask_high;
  f->multimedia = compress20.multimedia;
  f->keep_tables = solid_caller;
  if (solid) {
    // The file goes on in the window where the last one ended (Compress20 with solid set).
    auto st = std::make_shared<StartState>();
    st->state = compress20;
    st->flags = window_flags;
    std::memcpy(st->window, window, sizeof st->window);
    st->links.assign(chain_low, chain_low + 2 * CHAIN_TABLE_ENTRIES);
    st->heads.assign(hash_heads, hash_heads + (static_cast<size_t>(hash_mask_high) * 256 + 256) / 2);
    uint32_t pos = compress20.pos & POS_MASK;
    if (window_flags.window_used) {
      f->origin = pos % CHUNK;
      f->first_end = CHUNK;
      f->wshift = pos - static_cast<uint32_t>(f->origin);
    }
    f->start_state = std::move(st);
  }
  pool.Grow(source.threads);
  {
    std::lock_guard<std::mutex> lock(budget.mutex);
    budget.active.insert(source.order);
  }
  // Everything the threads use is made before them and goes after them.
  Channel channel;
  // Blocks encoded on the helpers need buffers of their own until they are joined.
  const int BUFFERS = encode_tokens == EncodeTokens ? std::clamp(source.threads + 2, 3, MAX_BLOCKS_AWAY + 1) : 3;
  std::vector<uint8_t> buffers(BUFFERS * (TOKEN_BUFFER_BYTES + 64));
  for (int i = 1; i < BUFFERS; i++) channel.free_buffers.push_back(&buffers[i * (TOKEN_BUFFER_BYTES + 64)]);
  // The tokens still buffered from the files before (a solid archive's).
  const uint32_t pending = compress20.token_fill;
  if (pending > 0) std::memcpy(buffers.data(), token_buffer, pending);
  Compress20State final_state;
  WindowFlags final_flags;
  RunThreads threads;
  threads.f = f;
  threads.channel = &channel;
  struct Cleanup {  // also when an error unwinds from the back end's calls
    RunThreads& t;
    bool listed;
    ~Cleanup() {
      if (listed) {
        std::lock_guard<std::mutex> lock(caller_runs_mutex);
        caller_runs.erase(std::find(caller_runs.begin(), caller_runs.end(), &t));
      }
      t.Stop();
      size_t jobs;
      {
        std::lock_guard<std::mutex> lock(t.f->mutex);
        jobs = t.f->jobs.size();
      }
      for (uint32_t k = 0; k < jobs; k++) ReleaseJob(*t.f, k);
      std::lock_guard<std::mutex> lock(budget.mutex);
      budget.active.erase(budget.active.find(t.f->src.order));
      budget.changed.notify_all();
    }
  } cleanup{threads, solid_caller};
  if (solid_caller) {
    std::lock_guard<std::mutex> lock(caller_runs_mutex);
    caller_runs.push_back(&threads);
  }
  threads.prepass = std::thread([f] { PrePass(f).Run(); });
  threads.replay = std::thread([&] {
    DosBlockBreakSignals();
    Stitch stitch(f, &channel);
    current_stitch = &stitch;
    current_channel = &channel;
    Compress20State& s = compress20;
    channel.replay_state = &s;
    SetMemory(s, window, chain_low, chain_high, hash_heads, hash_mask_high);
    if (f->start_state) {
      LoadStartState(s, *f->start_state, false);
      window_flags = f->start_state->flags;
    }
    s.read_source = StitchRead;
    s.encode_tokens = HandOverTokens;
    s.token_buffer = buffers.data();
    s.token_fill = pending;
    ReplayPolicy policy{&stitch};
    int r = -1;
    if (StartFile(s, solid, chain_limit) && stitch.Begin() && ReadWindow(s, policy) >= 0 &&
        RunMainLoop(s, policy) >= 0)
      r = FinishFile(s);
    final_state = s;
    final_flags = window_flags;
    Command done{Command::DONE, {}};
    done.tokens = s.token_buffer;
    done.fill = s.token_fill;
    done.result = r;
    channel.Push(std::move(done));
  });

  int result = RunBackEnd(channel, source, encode_tokens, token_buffer);
  threads.replay.join();
  if (result == 0 && solid_caller) {
    threads.prepass.join();  // it ends once every position is inserted
    std::shared_ptr<Snapshot> tables;
    {
      std::lock_guard<std::mutex> lock(f->mutex);
      tables = f->final_tables;
    }
    if (!tables) {
      result = -1;
    } else {
      // What Compress20 leaves for the next file of the stream: the replay's state, the
      // window it read into, the pre-pass's tables.
      CopyStateKeepingMemory(compress20, final_state);
      window_flags = final_flags;
      std::memcpy(chain_low, tables->links.data(), tables->links.size() * sizeof(uint16_t));
      std::memcpy(hash_heads, tables->heads.data(), tables->heads.size() * sizeof(uint16_t));
      std::memcpy(compress20.pair_table, tables->pair, sizeof tables->pair);
      compress20.hash = tables->hash;
    }
  }
  threads.Stop();
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    last_stats = f->stats;
    last_stats.peak_bytes = f->peak_bytes;
    last_stats.read_failed = f->read_failed;
  }
  return result;
}

}  // namespace

int Compress20Pieces(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
                     uint8_t hash_mask_high, EncodeTokensFn encode_tokens, int chain_limit,
                     uint8_t* token_buffer, const PieceSource& source) {
  int result = RunPieces(window, chain_low, chain_high, hash_heads, hash_mask_high, encode_tokens, chain_limit,
                         token_buffer, source, false, false);
  return result < 0 && LastPieceStats().read_failed ? PIECES_READ_FAILED : result;
}

int Compress20PiecesSolid(uint8_t* window, uint16_t* chain_low, uint16_t* chain_high, uint16_t* hash_heads,
                          uint8_t hash_mask_high, EncodeTokensFn encode_tokens, bool solid, int chain_limit,
                          uint8_t* token_buffer, const PieceSource& source) {
  if (chain_high != chain_low + CHAIN_TABLE_ENTRIES) return -2;  // the tables are copied as one
  if (solid && !window_flags.window_used && (compress20.pos & POS_MASK) != 0) return -2;
  return RunPieces(window, chain_low, chain_high, hash_heads, hash_mask_high, encode_tokens, chain_limit,
                   token_buffer, source, true, solid);
}

void StopCallerPieceRuns() {
  std::vector<RunThreads*> runs;
  {
    std::lock_guard<std::mutex> lock(caller_runs_mutex);
    runs = caller_runs;
  }
  for (RunThreads* t : runs) t->Stop();
}

PieceStats LastPieceStats() { return last_stats; }
