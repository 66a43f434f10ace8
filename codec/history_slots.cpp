// history_slots.cpp - storage and aging of the large-dictionary decoder's history blocks.
//
// Aging moves descriptors, not data, inside each run of slots with one storage kind;
// data is copied only where a block passes from one kind to the next (conventional to
// expanded memory or to the swap file, expanded memory to the swap file), so slot 0
// always ends up with conventional storage.
#include "codec/history_slots.h"

#include <cstring>

#include "files/safe_io.h"
#include "frame/state.h"
#include "memory/ems.h"

HistoryState history;

static uint8_t swap_buffer[HISTORY_BLOCK];  // one block passing through the swap file

int SetUpHistoryMemory(uint8_t* work, uint32_t work_bytes, uint32_t reserve) {
  uintptr_t address = reinterpret_cast<uintptr_t>(work);
  uint32_t skip = static_cast<uint32_t>((16 - (address & 15)) & 15);
  uint32_t size = work_bytes > skip ? work_bytes - skip : 0;
  uint8_t* base = work + skip;
  int64_t fit = (static_cast<int64_t>(size) - reserve - 8192) / 65536 - 1;
  int n = fit < 0 ? 0 : static_cast<int>(fit > MAX_CONV_BLOCKS ? MAX_CONV_BLOCKS : fit);
  if (n == 0) return 0;
  history.input = base;
  history.window = base + 8192;
  for (int i = 0; i < n; i++) history.conv_blocks[i] = base + 8192 + HISTORY_BLOCK * (i + 1);
  history.conv_blocks[n] = nullptr;
  history.conv_next = 0;
  history.layout_set = true;
  return n;
}

void ClearHistorySlots() {
  for (HistorySlot& s : history.slot) {
    if (s.kind == HISTORY_EMS) EmsFree(s.ems_handle);
    s = HistorySlot();
  }
  history.conv_next = 0;
  history.swap_end = 0;
}

static void ReadSwap(uint32_t offset, uint8_t* dst, uint32_t count) {
  SafeSeek(history.swap_handle, offset, 0);
  long got = SafeRead(history.swap_handle, dst, count);
  if (got < 0) got = 0;
  if (static_cast<uint32_t>(got) < count) std::memset(dst + got, 0, count - static_cast<uint32_t>(got));
}

void ReadHistory(int s, uint32_t offset, uint8_t* dst, uint32_t count) {
  const HistorySlot& slot = history.slot[s];
  switch (slot.kind) {
    case HISTORY_CONV: std::memcpy(dst, slot.conv + offset, count); break;
    case HISTORY_EMS:
      EmsMapAll(slot.ems_handle);
      std::memcpy(dst, ems_frame + offset, count);
      break;
    case HISTORY_SWAP: ReadSwap(slot.swap_offset + offset, dst, count); break;
    default: std::memset(dst, 0, count); break;
  }
}

static void WriteBlock(const HistorySlot& slot, const uint8_t* src) {
  switch (slot.kind) {
    case HISTORY_CONV: std::memcpy(slot.conv, src, HISTORY_BLOCK); break;
    case HISTORY_EMS:
      EmsMapAll(slot.ems_handle);
      std::memcpy(ems_frame, src, HISTORY_BLOCK);
      break;
    case HISTORY_SWAP:
      SafeSeek(history.swap_handle, slot.swap_offset, 0);
      SafeWrite(history.swap_handle, src, HISTORY_BLOCK);
      break;
    default: break;
  }
}

// Copies the data of `from` into the storage of `to` (a block passing to the next kind).
static void CopyBlock(const HistorySlot& from, const HistorySlot& to) {
  if (from.kind == HISTORY_CONV) {
    WriteBlock(to, from.conv);
  } else {
    // Expanded memory or swap file: through a buffer, as the frame holds one block.
    ReadHistory(static_cast<int>(&from - history.slot), 0, swap_buffer, HISTORY_BLOCK);
    WriteBlock(to, swap_buffer);
  }
}

static bool GiveStorage(HistorySlot& slot) {
  if (history.conv_blocks[history.conv_next] != nullptr) {
    slot.kind = HISTORY_CONV;
    slot.conv = history.conv_blocks[history.conv_next++];
    return true;
  }
  int handle = EmsOpen();
  if (handle != -1) {
    slot.kind = HISTORY_EMS;
    slot.ems_handle = handle;
    return true;
  }
  if (history.swap_handle == 0) history.swap_handle = CreateTempFile(history.swap_name, setup.work_dir);
  slot.kind = HISTORY_SWAP;
  slot.swap_offset = history.swap_end;
  history.swap_end += HISTORY_BLOCK;
  return true;
}

void AgeHistory(const uint8_t* window) {
  HistorySlot* slot = history.slot;
  for (int i = 0; i < HISTORY_SLOTS; i++)
    if (slot[i].kind == HISTORY_UNUSED) {
      GiveStorage(slot[i]);
      break;
    }

  HistorySlot spare;
  for (int i = HISTORY_SLOTS - 1; i >= 0; i--) {
    if (slot[i].kind == HISTORY_UNUSED) continue;
    if (i == HISTORY_SLOTS - 1 || slot[i + 1].kind != slot[i].kind) spare = slot[i];
    if (i == 0) {
      slot[0] = spare;
    } else if (slot[i - 1].kind == slot[i].kind) {
      slot[i] = slot[i - 1];
    } else {
      CopyBlock(slot[i - 1], spare);
      slot[i] = spare;
    }
  }
  WriteBlock(slot[0], window);
}
