// output_stage.h - a second thread behind a decoder: it takes the decoder's output pieces
// (and the packed reads between them) in their order and does what follows the decoding
// (the check value, writing the file, recording events), so that the decoding thread
// goes on with the next piece meanwhile.
//
// The decoding thread calls Packed and Output; the stage thread calls take for every
// item in the order they were given. Once take returns false the stage is stopped:
// Stopped() turns true, later items are dropped, and the decoder should end. Output
// copies the bytes (the decoder's window is overwritten as it goes on) and waits while
// STAGE_QUEUE_BYTES are queued. Drain waits until every item given has been taken, after
// which the decoding thread may touch what take touches until it gives the next item.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class OutputStage {
 public:
  // An item: packed bytes read (output false, data null) or a piece of output (count may
  // be 0). Returns false to stop the stage.
  using Take = bool (*)(void* context, bool output, const uint8_t* data, uint32_t count);
  static constexpr size_t STAGE_QUEUE_BYTES = 512 * 1024;

  OutputStage(Take take, void* context);
  ~OutputStage();  // drains and joins
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  void Packed(uint32_t count);
  void Output(const uint8_t* data, uint32_t count);
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
  void Stop() { stopped_.store(true, std::memory_order_release); }
  void Drain();

 private:
  struct Item {
    bool output = false;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  void Put(Item&& item);
  void Run();

  Take take_;
  void* context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers of pieces taken, for the next ones
  size_t queued_bytes_ = 0;
  bool busy_ = false;  // the stage thread is taking an item
  bool end_ = false;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};
