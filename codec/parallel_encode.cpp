// parallel_encode.cpp - blocks of tokens encoded on helper threads (EncodeBufferAway),
// joined in order into the encoder's output (JoinEncodedBuffer), and the pipeline that
// hands them out and takes them back in order (BlockPipeline).
#include "codec/parallel_encode.h"

#include <atomic>
#include <cstring>

#include "codec/bit_writer.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "update/pending_headers.h"

using namespace encode_block;

namespace {

// The token codes of a block into a bit string of its own, most significant bit first,
// the file boundaries noted at their bit.
struct StringSink {
  EncodedBuffer& b;
  uint8_t* out;
  size_t out_count;
  uint64_t buf = 0;
  int count = 0;
  int last_channel = -1;

  [[gnu::always_inline]] void Put(int n, uint32_t value) { AppendBits(buf, count, out, out_count, n, value); }
  uint64_t Bit() const { return out_count * 8 + static_cast<uint64_t>(count); }
  void FileStart(bool first) { b.events.push_back({Bit(), TOKEN_FILE_START, first}); }
  void FileEnd() { b.events.push_back({Bit(), TOKEN_FILE_END, false}); }
  [[gnu::always_inline]] void Audio(int ch) { last_channel = ch; }
};

}  // namespace

void EncodeBufferAway(EncodedBuffer& b) {
  // A token takes at most 4 bytes and codes to at most 15 + 5 + 15 + 16 bits; a one-byte
  // repeat to at most 15.
  b.bits.resize(2 * static_cast<size_t>(b.fill) + 16);
  b.events.clear();
  size_t nparts = 0;
  StringSink sink{b, b.bits.data(), 0};
  SymbolCode sc[MAX_TABLE_SIZE];
  bool audio = b.audio;
  int channels = b.channels;
  for (uint32_t begin = 0; begin < b.fill;) {
    uint32_t t = begin;
    switch (b.tokens[begin]) {  // as StartBlock
      case TOKEN_FILE_START: audio = false; break;
      case TOKEN_TO_LZ: audio = false; t += 1; break;
      case TOKEN_TO_AUDIO:
        audio = true;
        channels = b.tokens[begin + 1];
        t += 2;
        break;
      default: break;
    }
    if (b.parts.size() <= nparts) b.parts.resize(nparts + 1);
    EncodedBuffer::Part& p = b.parts[nparts++];
    p.begin = begin;
    p.end = CountBlock(b.tokens, t, b.fill, audio, b.enciphered, p.tables);
    p.audio = audio;
    p.channels = channels;
    p.bits_from = sink.Bit();
    p.events_from = b.events.size();
    MakeSymbolCodes(p.tables, audio, sc);
    sink.last_channel = -1;
    EncodeTokenRun(b.tokens, t, p.end, sc, sink);
    p.last_channel = sink.last_channel;
    p.bits_to = sink.Bit();
    p.events_to = b.events.size();
    begin = p.end;
  }
  b.parts.resize(nparts);
  // The last bits, left-aligned, then the readable bytes after them.
  uint64_t rest = sink.count == 0 ? 0 : sink.buf << (64 - sink.count);
  for (int i = 0; i < 12; i++) b.bits[sink.out_count + i] = i < 8 ? static_cast<uint8_t>(rest >> (56 - 8 * i)) : 0;
}

int JoinEncodedBuffer(EncodedBuffer& b) {
  EncoderState& e = encoder;
  if (b.fill == 0) return e.failed ? -1 : 0;
  // The mode the buffer was encoded in must be the one the blocks before it left, unless
  // its first token sets the mode anyway.
  uint8_t first = b.tokens[0];
  bool sets_mode = first == TOKEN_FILE_START || first == TOKEN_TO_LZ || first == TOKEN_TO_AUDIO;
  if (!sets_mode && (b.audio != e.audio || (e.audio && b.channels != e.channels))) {
    compress20.token_buffer = b.tokens;
    compress20.token_fill = b.fill;
    return EncodeTokens();
  }
  FileBoundaryHook(BOUNDARY_RESET);
  const uint8_t* bits = b.bits.data();
  for (const EncodedBuffer::Part& p : b.parts) {
    bool starts_file = false;
    StartBlock(b.tokens, p.begin, &starts_file);
    if (!starts_file) AnnounceBlock(p.tables.len);
    uint64_t from = p.bits_from;
    for (size_t i = p.events_from; i < p.events_to; i++) {
      const EncodedBuffer::Event& ev = b.events[i];
      PutBitString(bits, from, ev.bit);
      from = ev.bit;
      if (ev.kind == TOKEN_FILE_START) BlockFileStart(ev.first, p.tables.len);
      else BlockFileEnd();
    }
    PutBitString(bits, from, p.bits_to);
    if (p.last_channel >= 0) e.cur_channel = p.last_channel + 1 < e.channels ? p.last_channel + 1 : 0;
    EndBlock(p.tables.len, p.tables.code, p.end - p.begin);
  }
  FileBoundaryHook(BOUNDARY_CARRY);
  return e.failed ? -1 : 0;
}

// ---- the pipeline -----------------------------------------------------------------------

struct BlockPipeline::Job {
  EncodedBuffer buffer;
  // QUEUED until a helper or the owner takes it (RUNNING), DONE once encoded; DONE is
  // stored under the owner's mutex.
  enum State : int { QUEUED, RUNNING, DONE };
  std::atomic<int> state{QUEUED};
};

BlockPipeline::BlockPipeline(std::function<void(std::function<void()>)> post, std::mutex& mutex,
                             std::condition_variable& changed)
    : post_(std::move(post)), mutex_(mutex), changed_(changed), audio_(encoder.audio), channels_(encoder.channels) {}

BlockPipeline::~BlockPipeline() {
  // Normally every block has been taken. When an error unwinds from the owner's calls,
  // the blocks no helper has started are given up, and the pipeline waits for the others:
  // they use the owner's tokens, mutex and condition variable.
  for (const std::shared_ptr<Job>& job : queue_) {
    int queued = Job::QUEUED;
    if (job->state.compare_exchange_strong(queued, Job::DONE, std::memory_order_acquire)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return job->state.load(std::memory_order_acquire) == Job::DONE; });
  }
}

void BlockPipeline::Run(Job& job) {
  EncodeBufferAway(job.buffer);
  std::lock_guard<std::mutex> lock(mutex_);
  job.state.store(Job::DONE, std::memory_order_release);
  changed_.notify_all();
}

void BlockPipeline::Submit(uint8_t* tokens, uint32_t fill) {
  // A job used before may still have a task in the pool's queue, which takes the job as
  // soon as it is QUEUED: it becomes QUEUED only once it is filled in.
  std::shared_ptr<Job> job;
  if (!spare_.empty()) {
    job = std::move(spare_.back());
    spare_.pop_back();
  } else {
    job = std::make_shared<Job>();
    job->state.store(Job::DONE, std::memory_order_relaxed);
  }
  EncodedBuffer& b = job->buffer;
  b.tokens = tokens;
  b.fill = fill;
  b.audio = audio_;
  b.channels = channels_;
  b.enciphered = cipher.cipher_version == CIPHER_BLOCK;
  if (fill > 0) {
    if (tokens[0] == TOKEN_FILE_START || tokens[0] == TOKEN_TO_LZ) {
      audio_ = false;
    } else if (tokens[0] == TOKEN_TO_AUDIO) {
      audio_ = true;
      channels_ = tokens[1];
    }
  }
  // The owner encodes the blocks itself while it keeps up; a block that would wait
  // behind another one not yet started goes to the helpers.
  bool behind = false;
  for (const std::shared_ptr<Job>& j : queue_)
    if (j->state.load(std::memory_order_relaxed) == Job::QUEUED) behind = true;
  job->state.store(Job::QUEUED, std::memory_order_release);
  queue_.push_back(job);
  if (!behind) return;
  post_([this, job] {
    int queued = Job::QUEUED;
    if (job->state.compare_exchange_strong(queued, Job::RUNNING, std::memory_order_acquire)) Run(*job);
  });
}

bool BlockPipeline::FrontDone() const {
  return !queue_.empty() && queue_.front()->state.load(std::memory_order_acquire) == Job::DONE;
}

bool BlockPipeline::Help() {
  for (const std::shared_ptr<Job>& job : queue_) {
    int queued = Job::QUEUED;
    if (job->state.compare_exchange_strong(queued, Job::RUNNING, std::memory_order_acquire)) {
      Run(*job);
      return true;
    }
  }
  return false;
}

uint8_t* BlockPipeline::TakeFront(bool skip, int* result) {
  std::shared_ptr<Job> job = queue_.front();
  queue_.pop_front();
  int queued = Job::QUEUED;
  if (job->state.compare_exchange_strong(queued, Job::RUNNING, std::memory_order_acquire)) {
    Run(*job);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return job->state.load(std::memory_order_acquire) == Job::DONE; });
  }
  *result = skip ? 0 : JoinEncodedBuffer(job->buffer);
  uint8_t* tokens = job->buffer.tokens;
  // A helper that took the job over has left the owner's mutex (it stored DONE under it);
  // the pool's queue may still hold its task, which finds the job taken.
  spare_.push_back(std::move(job));
  return tokens;
}
