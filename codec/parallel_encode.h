// parallel_encode.h - the compressor's back end with the blocks encoded on helper threads:
// a block's code tables (frequencies, code lengths, codes) and the codes of its tokens as
// a bit string are built away from the encoder's thread, and joined there in order, each
// at the bit where the one before it ended.
//
// What a block owes to the blocks before it stays on the encoder's thread, in order: the
// new-table symbol that announces it (coded with the previous block's tables), its table
// header (the code lengths coded against the previous block's, kept or reset by the
// previous block's fill), the channel after its last audio token, the file boundaries
// (finishing the packed data to a whole byte, the archive writer's hooks) and every write
// of packed bytes, at exactly the places and in the pieces of EncodeTokens: the cipher
// and the volume cuts downstream see the same calls. So the output is the output of
// EncodeTokens, byte for byte.
//
// A block is encoded away in the mode the blocks before it leave; the owner predicts it
// from the first token of each buffer (a buffer is one block, except around mode switches,
// which begin a buffer of their own). Where the prediction was wrong the join finds it
// and encodes that buffer on the encoder's thread instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/encode_block.h"

// One token buffer encoded away: its blocks' tables and codes.
struct EncodedBuffer {
  // In: the tokens (owned by the caller; CountBlock codes the matches' kind bytes in
  // place), the mode before the first token, and whether the output is enciphered.
  uint8_t* tokens = nullptr;
  uint32_t fill = 0;
  bool audio = false;
  int channels = 1;
  bool enciphered = false;

  // Out:
  struct Event {
    uint64_t bit;   // where in bits
    uint8_t kind;   // TOKEN_FILE_START or TOKEN_FILE_END
    bool first;     // the block's first token
  };
  struct Part {     // one block
    uint32_t begin = 0, end = 0;  // its tokens, from its first (mode) token
    bool audio = false;
    int channels = 1;
    int last_channel = -1;        // the channel of its last audio token, -1: none
    uint64_t bits_from = 0, bits_to = 0;
    size_t events_from = 0, events_to = 0;
    encode_block::BlockTables tables;
  };
  std::vector<Part> parts;
  std::vector<uint8_t> bits;      // the codes of all parts, with 8 readable bytes after
  std::vector<Event> events;
};

// Encodes buffer.tokens as EncodeTokens would in the mode given, into buffer's output.
// Any thread; touches no encoder state.
void EncodeBufferAway(EncodedBuffer& buffer);

// On the encoder's thread, in order: writes the encoded buffer into the output as
// EncodeTokens would have written its tokens (where the mode it was encoded in is not the
// encoder's, by EncodeTokens itself). 0, or -1 when an output write failed.
int JoinEncodedBuffer(EncodedBuffer& buffer);

// The blocks of one encoder, submitted in order, encoded on helper threads and joined in
// order on the encoder's thread. The owner's mutex and condition variable are notified
// (under the mutex) when a block is done, so that the owner can wait for either its own
// work or a finished block. The owner encodes the blocks itself as long as it keeps up
// (Help) and hands a block to the helpers when another one is still waiting for it, and
// takes every block submitted (TakeFront); a pipeline that goes before (an error
// unwinding) waits for the blocks under way.
class BlockPipeline {
 public:
  // post runs a task on a helper thread, some time later.
  BlockPipeline(std::function<void(std::function<void()>)> post, std::mutex& mutex, std::condition_variable& changed);
  ~BlockPipeline();

  // Starts the encoding of tokens[0..fill) (the caller's until it comes back from
  // TakeFront), in the mode the blocks submitted before leave.
  void Submit(uint8_t* tokens, uint32_t fill);
  bool Empty() const { return queue_.empty(); }
  // The oldest block is encoded (any thread may ask; true stays true).
  bool FrontDone() const;
  // Encodes here the oldest block that no helper has started. false: there is none.
  bool Help();
  // Waits for the oldest block (encoding it here if no helper has started it), joins it
  // into the output unless skip, and forgets it. Returns its tokens; *result 0, or -1
  // when an output write failed.
  uint8_t* TakeFront(bool skip, int* result);

 private:
  struct Job;
  void Run(Job& job);

  std::function<void(std::function<void()>)> post_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
  std::deque<std::shared_ptr<Job>> queue_;  // submitted, oldest first
  std::vector<std::shared_ptr<Job>> spare_;
  bool audio_ = false;  // the mode the blocks submitted so far leave (predicted)
  int channels_ = 1;
};
