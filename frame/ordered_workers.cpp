// ordered_workers.cpp - OrderedWorkers: the job queue, the bounded hand-over of events and
// the main thread's side of a worker's failed read.
#include "frame/ordered_workers.h"

#include <chrono>
#include <cstring>

#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "platform/platform.h"

// Runs queued jobs on worker threads while the main thread takes their results in the order of
// live_. Add puts a job in both live_ and queue_; a worker pops it from queue_ and publishes
// chunks, which TakeFront replays, or DropFront moves the job to retired_. Only the main thread
// touches live_ and retired_, so it changes them without the lock; the mutex guards queue_,
// spare_, stop_ and the job's shared fields. Handles 0 to 4 are left open.
static void CloseHandle(WorkerJob& job) {
  if (job.owns_handle && job.handle > 4) DosClose(job.handle);
  job.handle = -1;
}

// The pools that exist (made and destroyed by the main thread only).
static std::vector<OrderedWorkers*> pools;

OrderedWorkers::OrderedWorkers(int threads, size_t live_limit, size_t ahead_bytes, bool (*run)(WorkerJob& job))
    : run_(run), threads_(threads), live_limit_(live_limit), ahead_bytes_(ahead_bytes) {
  pools.push_back(this);
}

void OrderedWorkers::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (auto& job : live_) job->cancelled = true;
    work_ready_.notify_all();
    changed_.notify_all();
  }
  // Joined with the mutex released, since a worker needs it to see stop_ and to report in Finish.
  // Clearing the list lets the destructor call this again after StopAll with nothing left to join.
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

void OrderedWorkers::StopAll() {
  for (OrderedWorkers* pool : pools) pool->StopWorkers();
}

OrderedWorkers::~OrderedWorkers() {
  std::erase(pools, this);
  StopWorkers();
  // Closed only after the join, because until then a worker may still be reading through these
  // handles.
  for (auto& job : live_) CloseHandle(*job);
  for (auto& job : retired_) CloseHandle(*job);
}

void OrderedWorkers::Add(const std::shared_ptr<WorkerJob>& job, uint64_t weight) {
  if (workers_.empty() && !stop_) {
    for (int i = 0; i < threads_; i++) workers_.emplace_back(&OrderedWorkers::WorkerMain, this);
  }
  job->pool = this;
  job->weight = weight;
  live_.push_back(job);
  std::lock_guard<std::mutex> lock(mutex_);
  // Walks back from the end past strictly lighter jobs, so equal weights keep their order of
  // arrival: a 5 added to 9, 5, 2 gives 9, 5, 5, 2. Only the starting order changes; live_ keeps
  // the order of the calls.
  auto at = queue_.end();
  while (at != queue_.begin() && (*(at - 1))->weight < weight) --at;
  queue_.insert(at, job);
  work_ready_.notify_one();
}

void OrderedWorkers::CloseDoneHandles() {
  std::vector<std::shared_ptr<WorkerJob>> keep;
  for (auto& job : retired_) {
    bool finished;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A retired job that never started was also removed from queue_ by DropFront, so no worker
      // can pick it up later. One still running is kept for the next drop or the destructor.
      finished = job->done || !job->started;
    }
    if (finished) {
      CloseHandle(*job);
    } else {
      keep.push_back(job);
    }
  }
  retired_.swap(keep);
}

bool OrderedWorkers::Started(const WorkerJob& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job.started;
}

void OrderedWorkers::DropFront() {
  std::shared_ptr<WorkerJob> job = live_.front();
  live_.pop_front();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job->cancelled = true;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (*it == job) {
        queue_.erase(it);
        break;
      }
    }
    // Wakes a worker that waits in Publish or ReadThroughMain, which then sees cancelled and gives
    // up.
    changed_.notify_all();
  }
  retired_.push_back(job);
  CloseDoneHandles();
}

bool OrderedWorkers::TakeFront(bool (*replay)(std::vector<uint8_t>& events, void* context), void* context,
                               bool* replayed) {
  std::shared_ptr<WorkerJob> job = live_.front();  // stays live until taken: the destructor closes its handle
  *replayed = false;
  for (;;) {
    std::vector<uint8_t> events;
    bool done, failed, read_wanted;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait ends after 20 ms even without news, so that the loop reaches CheckUserBreak while
      // the worker is busy.
      changed_.wait_for(lock, std::chrono::milliseconds(20),
                        [&] { return !job->chunks.empty() || job->done || job->read_wanted; });
      if (!job->chunks.empty()) {
        events.swap(job->chunks.front());
        job->chunks.pop_front();
        job->queued_bytes -= events.size();
        changed_.notify_all();  // room for the worker again
      }
      // Neither the end of the job nor a read request counts until the chunks are used up, so
      // events published earlier are replayed first.
      done = job->done && job->chunks.empty();
      failed = job->failed;
      read_wanted = job->read_wanted && job->chunks.empty();
    }
    if (!events.empty()) {
      *replayed = true;
      // Called without the lock, so that workers can go on publishing during a slow replay.
      bool go_on = replay(events, context);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events.clear();
        if (spare_.size() < 2 * live_limit_) spare_.push_back(std::move(events));
      }
      if (!go_on) {
        DropFront();
        return false;
      }
      continue;
    }
    if (read_wanted) {
      // The read a worker could not make, made here in its turn as every read is made.
      int64_t offset;
      size_t count;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        offset = job->read_offset;
        count = job->read_count;
      }
      // The handle is used here without the lock: the worker that asked sleeps in ReadThroughMain
      // until read_answered is set.
      std::vector<uint8_t> data(count);
      SafeSeek(job->handle, offset, DOS_SEEK_SET);
      long n = SafeRead(job->handle, data.data(), count);
      // A result of 0 or below becomes an empty reply, which ReadThroughMain returns as 0; its -1
      // is kept for cancelling.
      data.resize(n > 0 ? static_cast<size_t>(n) : 0);
      std::lock_guard<std::mutex> lock(mutex_);
      job->read_reply.swap(data);
      job->read_wanted = false;
      job->read_answered = true;
      changed_.notify_all();
      continue;
    }
    if (done) {
      live_.pop_front();
      CloseHandle(*job);
      return !failed;
    }
    CheckUserBreak();  // the worker is still at it: a break or Esc is honoured meanwhile
  }
}

bool OrderedWorkers::Publish(WorkerJob& job, std::vector<uint8_t>& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The limit is tested before the chunk is added, so one chunk may pass it: with a limit of 100
  // and 99 bytes queued, 50 more make 149 and the next call waits.
  changed_.wait(lock, [&] { return job.cancelled || stop_ || job.queued_bytes < ahead_bytes_; });
  if (job.cancelled || stop_) return false;
  // An empty chunk must not be queued, since TakeFront takes an empty vector to mean that nothing
  // arrived.
  if (out.empty()) return true;
  job.queued_bytes += out.size();
  job.chunks.push_back(std::move(out));
  out = std::vector<uint8_t>();
  if (!spare_.empty()) {
    out.swap(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
  return true;
}

// A second call on the same thread empties the buffer that the first one returned.
std::vector<uint8_t>& WorkerEventBuffer() {
  static thread_local std::vector<uint8_t> buffer;
  buffer.clear();
  return buffer;
}

long OrderedWorkers::ReadThroughMain(WorkerJob& job, std::vector<uint8_t>& out, void* buffer, size_t count,
                                     int64_t offset) {
  // Publishing first puts the events before the read ahead of it in the replay. The buffer must
  // have room for count bytes.
  if (!Publish(job, out)) return -1;
  std::unique_lock<std::mutex> lock(mutex_);
  job.read_offset = offset;
  job.read_count = count;
  job.read_answered = false;
  job.read_wanted = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return job.cancelled || stop_ || job.read_answered; });
  if (job.cancelled || stop_) return -1;
  std::memcpy(buffer, job.read_reply.data(), job.read_reply.size());
  return static_cast<long>(job.read_reply.size());
}

bool OrderedWorkers::Cancelled(WorkerJob& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job.cancelled || stop_;
}

void OrderedWorkers::Finish(WorkerJob& job, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  job.done = true;
  job.failed = !ok;
  changed_.notify_all();
}

void OrderedWorkers::WorkerMain() {
  DosBlockBreakSignals();
  for (;;) {
    std::shared_ptr<WorkerJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      job = queue_.front();
      queue_.pop_front();
      // Set under the same lock as the pop, so a job is either still in queue_ or marked started;
      // CloseDoneHandles relies on this.
      job->started = true;
    }
    // Runs unlocked, and the local shared_ptr keeps the job alive even if the main thread drops it
    // meanwhile.
    Finish(*job, run_(*job));
  }
}
