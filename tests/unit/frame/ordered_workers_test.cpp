// ordered_workers_test.cpp - the order in which workers start queued jobs, and that the
// results are still taken in the order the jobs were added.
#include "frame/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> release_first{false};
std::mutex started_mutex;
std::vector<uint64_t> started;  // keys, in the order workers began them

bool RunJob(WorkerJob& job) {
  {
    std::lock_guard<std::mutex> lock(started_mutex);
    started.push_back(job.key);
  }
  while (job.key == 0 && !release_first) {
  }  // holds the only worker until every job is queued
  std::vector<uint8_t> out(1, static_cast<uint8_t>(job.key));
  return job.pool->Publish(job, out);
}

bool Collect(std::vector<uint8_t>& events, void* context) {
  auto* taken = static_cast<std::vector<uint64_t>*>(context);
  for (uint8_t e : events) taken->push_back(e);
  return true;
}

// Weights (sizes) put the heaviest queued job first, equal ones in the order added; a
// job added without a weight stays behind them all. Results come in the order added.
TEST(OrderedWorkers, HeavierQueuedJobsStartFirstAndResultsComeInOrder) {
  release_first = false;
  started.clear();
  OrderedWorkers pool(1, 16, 1 << 20, RunJob);
  const uint64_t weights[] = {5, 1, 7, 0, 7, 3};
  for (uint64_t key = 0; key < 6; key++) {
    auto job = std::make_shared<WorkerJob>();
    job->key = key;
    job->owns_handle = false;
    pool.Add(job, weights[key]);
    if (key == 0) {
      while (true) {  // the worker has taken job 0 before the others are queued
        std::lock_guard<std::mutex> lock(started_mutex);
        if (!started.empty()) break;
      }
    }
  }
  release_first = true;
  std::vector<uint64_t> taken;
  while (!pool.Live().empty()) {
    bool replayed = false;
    EXPECT_TRUE(pool.TakeFront(Collect, &taken, &replayed));
  }
  EXPECT_EQ(started, (std::vector<uint64_t>{0, 2, 4, 5, 1, 3}));
  EXPECT_EQ(taken, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
