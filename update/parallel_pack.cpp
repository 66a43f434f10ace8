// parallel_pack.cpp - pack workers for non-solid archives: the job list in update-list
// order, the workers' record of one file's packing, and its replay by the ordered writer.
#include "update/parallel_pack.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/stream_driver.h"
#include "files/safe_io.h"
#include "format/blocks.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "frame/thread_count.h"
#include "platform/platform.h"
#include "update/codec_link.h"
#include "update/pending_headers.h"
#include "update/update_list.h"
#include "update/update_run.h"

namespace {

// The record of one file's packing: a byte stream of events.
enum EventKind : uint8_t {
  EVENT_SOURCE = 1,    // u32 running CRC, u32 count: a source read
  EVENT_BOUNDARY = 2,  // u8 kind: FileBoundary(kind)
  EVENT_WRITE = 3,     // u32 count, then the bytes padded to 16: WritePacked(bytes, count)
};

constexpr size_t PUBLISH_BYTES = 64 * 1024;  // a worker hands over its record in pieces of this

struct Job {
  uint32_t index = 0;        // update-list record
  std::string name;          // its disk name
  int handle = -1;           // opened by the main thread for the worker's positioned reads
  // Guarded by the pool's mutex:
  std::vector<uint8_t> events;
  bool started = false, done = false, failed = false, cancelled = false;
  bool read_wanted = false;  // the worker's read failed: the writer reads in its turn
  int64_t read_offset = 0;
  size_t read_count = 0;
  std::vector<uint8_t> read_reply;
  bool read_answered = false;
};

struct Settings {
  int chain_limit = 0;
  uint8_t hash_mask_high = 0xFF;
  int multimedia = 0;
  int cipher_version = 0;
  uint16_t head_flags = 0;
};

struct Pool {
  Settings settings;
  int threads = 0;
  size_t live_limit = 0;     // files handed out ahead
  size_t ahead_bytes = 0;    // recorded output a file may hold before its worker waits
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable work_ready;  // a job was queued, or stop
  std::condition_variable changed;     // events published, consumed, a read asked or answered
  std::deque<std::shared_ptr<Job>> queue;  // not yet started, in record order
  std::deque<std::shared_ptr<Job>> live;   // handed out and not yet replayed or dropped
  std::vector<std::shared_ptr<Job>> retired;  // dropped; their handles close once done
  bool stop = false;
  uint32_t current = 0;      // the record the writer is at
  uint32_t next_record = 0;  // the first record not yet looked at
  bool list_end = false;
};

Pool* pool = nullptr;  // never destroyed at exit: workers may still run while the program ends

// ---- worker side ----------------------------------------------------------------------

struct WorkerMemory {
  uint8_t window[65536];
  uint16_t links[2 * CHAIN_TABLE_ENTRIES];
  uint16_t hash_heads[32768];
  uint8_t tokens[TOKEN_BUFFER_BYTES + 64];
};

struct WorkerContext {
  Job* job = nullptr;
  std::vector<uint8_t> out;  // events not yet published
  int64_t offset = 0;        // next source byte
  uint32_t crc = 0xFFFFFFFFu;
};
thread_local WorkerContext* context = nullptr;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Hands the worker's events to the writer, waiting while the writer has not taken the
// previous ones (memory stays bounded). false: the job was cancelled.
bool Publish(WorkerContext& c) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  Job& job = *c.job;
  pool->changed.wait(lock, [&] { return job.cancelled || pool->stop || job.events.size() < pool->ahead_bytes; });
  if (job.cancelled || pool->stop) return false;
  job.events.insert(job.events.end(), c.out.begin(), c.out.end());
  c.out.clear();
  pool->changed.notify_all();
  return true;
}

bool PublishIfLarge(WorkerContext& c) { return c.out.size() < PUBLISH_BYTES || Publish(c); }

// A failed read goes to the writer, which makes it in its turn (asking what to do).
long ReadThroughWriter(WorkerContext& c, uint8_t* buffer, size_t count) {
  if (!Publish(c)) return -1;
  std::unique_lock<std::mutex> lock(pool->mutex);
  Job& job = *c.job;
  job.read_offset = c.offset;
  job.read_count = count;
  job.read_answered = false;
  job.read_wanted = true;
  pool->changed.notify_all();
  pool->changed.wait(lock, [&] { return job.cancelled || pool->stop || job.read_answered; });
  if (job.cancelled || pool->stop) return -1;
  std::memcpy(buffer, job.read_reply.data(), job.read_reply.size());
  return static_cast<long>(job.read_reply.size());
}

int WorkerRead(uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  long n = DosReadAt(c.job->handle, buffer, static_cast<size_t>(count), c.offset);
  if (n < 0) n = ReadThroughWriter(c, buffer, static_cast<size_t>(count));
  if (n < 0) return -1;
  c.offset += n;
  c.crc = Checksum(c.crc, buffer, static_cast<size_t>(n), CHECKSUM_CRC32);
  c.out.push_back(EVENT_SOURCE);
  Put32(c.out, c.crc);
  Put32(c.out, static_cast<uint32_t>(n));
  return PublishIfLarge(c) ? static_cast<int>(n) : -1;
}

int WorkerWritePacked(uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  c.out.push_back(EVENT_WRITE);
  Put32(c.out, static_cast<uint32_t>(count));
  size_t padded = (static_cast<size_t>(count) + CIPHER_BLOCK_SIZE - 1) & ~static_cast<size_t>(CIPHER_BLOCK_SIZE - 1);
  c.out.insert(c.out.end(), buffer, buffer + count);
  c.out.resize(c.out.size() + (padded - static_cast<size_t>(count)), 0);
  return PublishIfLarge(c) ? count : -1;
}

void WorkerBoundary(int kind) {
  context->out.push_back(EVENT_BOUNDARY);
  context->out.push_back(static_cast<uint8_t>(kind));
}

uint16_t WorkerFirstFlags() { return pool->settings.head_flags; }

// Packs one file as PackSource and FlushPacker do for a non-solid archive.
void PackJob(Job& job, WorkerMemory& memory) {
  const Settings& s = pool->settings;
  WorkerContext c;
  c.job = &job;
  context = &c;
  ResetEncoder(false);
  cipher.cipher_version = s.cipher_version;
  packed_output = PackedOutputHooks{WorkerWritePacked, WorkerBoundary, WorkerFirstFlags};
  compress20.multimedia = s.multimedia;
  int result = Compress20(memory.window, memory.links, memory.links + CHAIN_TABLE_ENTRIES, memory.hash_heads,
                          s.hash_mask_high, WorkerRead, EncodeTokens, false, s.chain_limit, memory.tokens);
  if (result == 0) result = EncodeTokens();
  if (result == 0) result = FinishPackedOutput();
  bool published = result == 0 && Publish(c);
  std::lock_guard<std::mutex> lock(pool->mutex);
  job.done = true;
  job.failed = !published;
  pool->changed.notify_all();
  context = nullptr;
}

void WorkerMain() {
  DosBlockBreakSignals();
  auto memory = std::make_unique<WorkerMemory>();
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      pool->work_ready.wait(lock, [] { return pool->stop || !pool->queue.empty(); });
      if (pool->stop) return;
      job = pool->queue.front();
      pool->queue.pop_front();
      job->started = true;
    }
    PackJob(*job, *memory);
  }
}

// ---- writer side ----------------------------------------------------------------------

bool Eligible(const UpdateItem& item) {
  if (item.item_action != ACT_ADD && item.item_action != ACT_REPLACE) return false;
  return (item.item_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) == 0;
}

// Opens the file for a worker, quietly: whatever goes wrong is met again, with its
// messages, when the writer opens the file in its turn.
int OpenForWorker(const char* name) {
  int saved_error = dos_error;
  bool saved_silent = frame.crit_fail_silently;
  frame.crit_fail_silently = true;
  int handle = DosOpen(name, DOS_READ | DOS_DENY_NONE);
  if (handle >= 0) {
    int64_t size = DosSeek(handle, 0, DOS_SEEK_END);
    if (size < 0 || size > 0xFFFFFFFFLL || DosFaultsMayAffectReads(handle)) {
      DosClose(handle);
      handle = -1;
    }
  }
  frame.crit_fail_silently = saved_silent;
  dos_error = saved_error;
  return handle;
}

void StartThreads() {
  pool->settings.hash_mask_high = static_cast<uint8_t>(PackLayoutHashMask() >> 8);
  for (int i = 0; i < pool->threads; i++) pool->workers.emplace_back(WorkerMain);
}

void CloseDoneHandles() {
  std::vector<std::shared_ptr<Job>> keep;
  for (auto& job : pool->retired) {
    bool finished;
    {
      std::lock_guard<std::mutex> lock(pool->mutex);
      finished = job->done || !job->started;
    }
    if (finished) {
      DosClose(job->handle);
    } else {
      keep.push_back(job);
    }
  }
  pool->retired.swap(keep);
}

void Drop(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    job->cancelled = true;
    for (auto it = pool->queue.begin(); it != pool->queue.end(); ++it) {
      if (*it == job) {
        pool->queue.erase(it);
        break;
      }
    }
    pool->changed.notify_all();
  }
  pool->retired.push_back(job);
}

// Makes the read a worker asked for, in its turn, as SafeRead makes every read here.
void AnswerRead(Job& job) {
  int64_t offset;
  size_t count;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    offset = job.read_offset;
    count = job.read_count;
  }
  std::vector<uint8_t> data(count);
  SafeSeek(job.handle, offset, DOS_SEEK_SET);
  long n = SafeRead(job.handle, data.data(), count);
  data.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::lock_guard<std::mutex> lock(pool->mutex);
  job.read_reply.swap(data);
  job.read_wanted = false;
  job.read_answered = true;
  pool->changed.notify_all();
}

// Replays events: false when a write failed (the caller ends the command once the
// encoder's call that made the failing write would have returned).
bool Replay(std::vector<uint8_t>& events, bool* write_failed) {
  size_t at = 0;
  while (at < events.size()) {
    uint8_t kind = events[at++];
    if (kind == EVENT_SOURCE) {
      uint32_t crc = Get32(&events[at]), count = Get32(&events[at + 4]);
      at += 8;
      stream.source_total += count;
      stream.source_crc = crc;
      if (stream.record_source != nullptr) stream.record_source(crc, count);
      if (stream.progress != nullptr) stream.progress(PROGRESS_SOURCE_READ, count);
    } else if (kind == EVENT_BOUNDARY) {
      int boundary = events[at++];
      if (packed_output.file_boundary != nullptr) packed_output.file_boundary(boundary);
      if (boundary == BOUNDARY_CARRY && *write_failed) return false;
    } else {
      uint32_t count = Get32(&events[at]);
      at += 4;
      if (WritePacked(&events[at], static_cast<int>(count)) < 0) *write_failed = true;
      at += (count + CIPHER_BLOCK_SIZE - 1) & ~static_cast<uint32_t>(CIPHER_BLOCK_SIZE - 1);
    }
  }
  return true;
}

}  // namespace

void StartPackWorkers() {
  StopPackWorkers();
  int threads = ThreadCount();
  if (threads <= 1 || packing.archive_solid || update_run.level == 0) return;
  pool = new Pool;
  pool->threads = threads;
  pool->live_limit = static_cast<size_t>(threads) + 2;
  pool->ahead_bytes = std::clamp<size_t>(PACK_AHEAD_TOTAL / pool->live_limit, 1u << 20, 16u << 20);
  Settings& s = pool->settings;
  s.chain_limit = ChainLimitOf(update_run.level);
  s.multimedia = setup.multimedia;
  s.cipher_version = options.password[0] ? CIPHER_BLOCK : 0;
  s.head_flags = static_cast<uint16_t>(BLOCK_HAS_DATA | (options.password[0] ? FILE_ENCRYPTED : 0));
}

void StopPackWorkers() {
  if (pool == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stop = true;
    for (auto& job : pool->live) job->cancelled = true;
    pool->work_ready.notify_all();
    pool->changed.notify_all();
  }
  for (auto& worker : pool->workers) worker.join();
  for (auto& job : pool->live) DosClose(job->handle);
  for (auto& job : pool->retired) DosClose(job->handle);
  delete pool;
  pool = nullptr;
}

void PackAhead(uint32_t index) {
  if (pool == nullptr) return;
  pool->current = index;
  while (!pool->live.empty() && pool->live.front()->index < index) {
    Drop(pool->live.front());
    pool->live.pop_front();
  }
  CloseDoneHandles();
  if (pool->next_record < index) pool->next_record = index;
  UpdateItem item;
  while (!pool->list_end && pool->live.size() < pool->live_limit) {
    if (!PeekUpdateItem(static_cast<int>(pool->next_record - index), &item)) {
      pool->list_end = true;
      break;
    }
    uint32_t record = pool->next_record++;
    if (!Eligible(item)) continue;
    int handle = OpenForWorker(item.item_name);
    if (handle < 0) continue;
    if (pool->workers.empty()) StartThreads();
    auto job = std::make_shared<Job>();
    job->index = record;
    job->name = item.item_name;
    job->handle = handle;
    pool->live.push_back(job);
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->queue.push_back(job);
    pool->work_ready.notify_one();
  }
}

bool ReplayWorkerPackedFile(const char* item_name) {
  if (pool == nullptr || pool->live.empty() || pool->live.front()->index != pool->current) return false;
  std::shared_ptr<Job> job = pool->live.front();  // stays in live until replayed (StopPackWorkers closes it)
  if (job->name != item_name) return false;
  bool replayed = false, write_failed = false;
  std::vector<uint8_t> events;
  for (;;) {
    bool done, failed, read_wanted;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      pool->changed.wait_for(lock, std::chrono::milliseconds(20),
                             [&] { return !job->events.empty() || job->done || job->read_wanted; });
      events.clear();
      events.swap(job->events);
      done = job->done;
      failed = job->failed;
      read_wanted = job->read_wanted && events.empty();
      pool->changed.notify_all();
    }
    if (!events.empty()) {
      replayed = true;
      if (!Replay(events, &write_failed)) ErrExit(ERR_WRITE, EXIT_WRITE);
      continue;
    }
    if (read_wanted) {
      AnswerRead(*job);
      continue;
    }
    if (done) {
      pool->live.pop_front();
      DosClose(job->handle);
      if (write_failed) ErrExit(ERR_WRITE, EXIT_WRITE);
      if (failed && replayed) ErrExit(ERR_READ, EXIT_FATAL);  // a worker never fails once begun
      return !failed;
    }
    CheckUserBreak();  // the worker is still at it: a break or Esc is honoured meanwhile
  }
}
