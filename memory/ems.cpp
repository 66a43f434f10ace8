// ems.cpp - simulated LIM expanded memory (blocks of 64 KB mapped into one page frame).
#include "memory/ems.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/err_exit.h"
#include "frame/state.h"
#include "platform/platform.h"

namespace {

// Hands out zero-filled 64 KB blocks by handle and shows one at a time through a single shared
// frame. A caller opens a block, maps it, works on frame_bytes, and frees it when done. While a
// block is mapped its current contents are in the frame, and its own storage is stale until
// another block is mapped.
struct EmsPool {
  uint32_t capacity_blocks = 0;   // from ZOK_EMS
  std::vector<std::unique_ptr<uint8_t[]>> blocks;  // by handle; null when free
  int mapped = -1;
};

EmsPool pool;
uint8_t frame_bytes[EMS_BLOCK_BYTES];

void ReadSetting() {
  const char* v = DosGetEnv("ZOK_EMS");
  // Whole blocks only: 130 gives 2, and anything below 64 gives 0, which counts as no driver.
  pool.capacity_blocks = v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10) / 64) : 0;
}

bool Valid(int handle) {
  return handle >= 0 && static_cast<size_t>(handle) < pool.blocks.size() && pool.blocks[handle];
}

}  // namespace

uint8_t* const ems_frame = frame_bytes;

int EmsOpen() {
  ReadSetting();
  if (!setup.use_ems || pool.capacity_blocks == 0) return -1;
  size_t used = 0;
  for (auto& b : pool.blocks) used += b ? 1 : 0;
  if (used >= pool.capacity_blocks) return -1;
  size_t handle = 0;
  while (handle < pool.blocks.size() && pool.blocks[handle]) handle++;
  if (handle == pool.blocks.size()) pool.blocks.emplace_back();
  pool.blocks[handle].reset(new uint8_t[EMS_BLOCK_BYTES]());
  return static_cast<int>(handle);
}

void EmsMapAll(int handle) {
  if (handle == -1) return;
  if (!Valid(handle)) ErrExit(ERR_MEMORY, EXIT_ALWAYS_FATAL | EXIT_MEMORY);
  if (pool.mapped == handle) return;
  if (Valid(pool.mapped)) std::memcpy(pool.blocks[pool.mapped].get(), frame_bytes, EMS_BLOCK_BYTES);
  std::memcpy(frame_bytes, pool.blocks[handle].get(), EMS_BLOCK_BYTES);
  pool.mapped = handle;
}

void EmsFree(int handle) {
  if (!Valid(handle)) return;
  pool.blocks[handle].reset();
  // Freed slots are reused, so a stale mapped value would make EmsMapAll skip loading a new block
  // with the same handle.
  if (pool.mapped == handle) pool.mapped = -1;
}
