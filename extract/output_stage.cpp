// output_stage.cpp - the thread that takes a decoder's output pieces in order.
#include "extract/output_stage.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"

OutputStage::OutputStage(Take take, void* context) : take_(take), context_(context) {
  // Started in the body, once the other members are initialised, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

OutputStage::~OutputStage() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that Run cannot miss it between testing its condition and going to
    // sleep.
    end_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OutputStage::Put(Item&& item) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The limit is tested before the piece is added, so the queue may pass it by one piece, and a
  // piece larger than the whole limit still gets in.
  changed_.wait(lock, [&] { return queued_bytes_ < STAGE_QUEUE_BYTES || Stopped(); });
  if (Stopped()) {
    if (item.output) spare_.push_back(std::move(item.bytes));
    return;
  }
  queued_bytes_ += item.bytes.size();
  queue_.push_back(std::move(item));
  lock.unlock();
  changed_.notify_all();
}

void OutputStage::Packed(uint32_t count) {
  if (Stopped()) return;
  Item item;
  item.count = count;
  Put(std::move(item));
}

void OutputStage::Output(const uint8_t* data, uint32_t count) {
  if (Stopped()) return;
  Item item;
  item.output = true;
  item.count = count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      item.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  item.bytes.resize(count);
  if (count > 0) std::memcpy(item.bytes.data(), data, count);
  Put(std::move(item));
}

void OutputStage::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: Run removes an item before take_ has finished with it, and busy_
  // covers that gap.
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void OutputStage::Run() {
  DosBlockBreakSignals();  // breaks go to the main thread, as for every worker
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || end_; });
    if (queue_.empty()) return;  // the end, everything taken
    Item item = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= item.bytes.size();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room for the decoder
    // Called without the mutex, so the decoder can queue more meanwhile. After a stop, take_ is
    // skipped and the remaining items are only removed, which lets Drain and the destructor
    // finish.
    bool go_on = Stopped() || take_(context_, item.output, item.bytes.data(), item.count);
    lock.lock();
    if (!go_on) stopped_.store(true, std::memory_order_release);
    if (item.output) spare_.push_back(std::move(item.bytes));
    busy_ = false;
    changed_.notify_all();  // for Drain, and a decoder waiting for room sees a stop
  }
}
