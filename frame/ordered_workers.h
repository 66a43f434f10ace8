// ordered_workers.h - worker threads that do the work of a command's items ahead of their
// turn, while the main thread takes the results in the items' order.
//
// A job stands for one item (a file to pack, a member to decode). Its worker records what
// the main thread would have done, as a byte stream of events, and hands it over in
// chunks; the main thread replays the events when the item's turn comes, so that output,
// messages, questions and errors come in exactly the order of a run without workers. A
// job holds at most ahead_bytes of events the main thread has not taken: its worker then
// waits. Workers never ask questions and never end the program: a read that fails on a
// worker is made again by the main thread in its turn (SafeRead, with its questions).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OrderedWorkers;

// 32-bit little-endian values in an event stream.
// The calling worker thread's buffer of events not yet published, emptied; the same
// buffer serves every job the thread runs, so its memory is kept from job to job.
std::vector<uint8_t>& WorkerEventBuffer();

inline void PutEvent32(std::vector<uint8_t>& out, uint32_t x) {
  uint8_t b[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
                  static_cast<uint8_t>(x >> 24)};
  out.insert(out.end(), b, b + 4);
}
inline uint32_t GetEvent32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct WorkerJob {
  uint64_t key = 0;      // the item: an update-list record, a member's position
  int handle = -1;       // the file the worker reads with DosReadAt
  bool owns_handle = true;  // the pool closes it when the job is taken or dropped
  OrderedWorkers* pool = nullptr;
  // Guarded by the pool's mutex:
  std::deque<std::vector<uint8_t>> chunks;  // published events, oldest first
  size_t queued_bytes = 0;                  // bytes in chunks
  uint64_t weight = 0;  // see Add
  bool started = false, done = false, failed = false, cancelled = false;
  bool read_wanted = false, read_answered = false;
  int64_t read_offset = 0;
  size_t read_count = 0;
  std::vector<uint8_t> read_reply;
};

class OrderedWorkers {
 public:
  // run is called on a worker thread for every job, in the order the jobs were added; it
  // returns true when it did the whole job and published all its events.
  OrderedWorkers(int threads, size_t live_limit, size_t ahead_bytes, bool (*run)(WorkerJob& job));
  // Stops the workers (cancelling every job) and joins them.
  ~OrderedWorkers();

  // ---- main thread ----
  // Stops the workers of every pool and waits for them (before the program closes the
  // files they read: an error or a break ends it while they run). The pools stay.
  static void StopAll();
  // Jobs added and not yet taken or dropped, oldest first.
  std::deque<std::shared_ptr<WorkerJob>>& Live() { return live_; }
  bool Full() const { return live_.size() >= live_limit_; }
  // Queues a job (the workers start on the first call). Workers start the queued jobs in
  // the order they were added, except that a job with a larger weight (its expected work)
  // starts before queued ones of smaller weight: the longest first ends the whole soonest.
  void Add(const std::shared_ptr<WorkerJob>& job, uint64_t weight = 0);
  // Whether a worker has begun the job (a job queued behind heavier ones may not have).
  bool Started(const WorkerJob& job);
  // Cancels the oldest live job and forgets it; its handle is closed once its worker is
  // done with it.
  void DropFront();
  // Takes the oldest live job's events as they come, calling replay for every piece
  // (false from replay: stop, the job is dropped). Read requests of the worker are
  // answered in between; a break is polled while the worker is still busy. Returns
  // true when the worker finished the job and every event was replayed; false when it
  // failed (*replayed says whether any event had been replayed before).
  bool TakeFront(bool (*replay)(std::vector<uint8_t>& events, void* context), void* context, bool* replayed);

  // ---- worker threads ----
  // Hands events over; false when the job was cancelled (the worker gives up on it).
  bool Publish(WorkerJob& job, std::vector<uint8_t>& out);
  // After a failed read: the main thread makes it in the job's turn. Returns the count
  // read, or -1 when the job was cancelled.
  long ReadThroughMain(WorkerJob& job, std::vector<uint8_t>& out, void* buffer, size_t count, int64_t offset);
  // The job was cancelled (or the workers are stopping): the worker gives up on it.
  bool Cancelled(WorkerJob& job);

 private:
  void WorkerMain();
  void StopWorkers();
  void Finish(WorkerJob& job, bool ok);
  void CloseDoneHandles();

  bool (*run_)(WorkerJob& job);
  int threads_;
  size_t live_limit_, ahead_bytes_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job was queued, or stop
  std::condition_variable changed_;     // events published or taken, a read asked or answered, a job done
  std::deque<std::shared_ptr<WorkerJob>> queue_;    // not yet started
  std::deque<std::shared_ptr<WorkerJob>> live_;     // added, not yet taken or dropped
  std::vector<std::shared_ptr<WorkerJob>> retired_; // dropped while their worker may still read
  bool stop_ = false;
  // Replayed chunks, for the workers' next events: freeing and faulting in fresh memory
  // on many threads at once costs more than the work.
  std::vector<std::vector<uint8_t>> spare_;
};
