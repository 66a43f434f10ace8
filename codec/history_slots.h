// history_slots.h - the history of the large-dictionary decoder: up to 16 blocks of 64 KB
// holding the windows before the current one (slot 0 the most recent), stored in
// conventional blocks of the work memory, then expanded-memory blocks, then regions of
// a swap file, in that order of preference.
#pragma once

#include <cstdint>

constexpr int HISTORY_SLOTS = 16;
constexpr uint32_t HISTORY_BLOCK = 65536;
constexpr int MAX_CONV_BLOCKS = HISTORY_SLOTS;

enum HistoryKind : uint16_t {
  HISTORY_UNUSED = 0,   // reads as zero bytes
  HISTORY_CONV = 1,     // a 64 KB block of the work memory
  HISTORY_EMS = 2,      // an expanded-memory block (its handle)
  HISTORY_SWAP = 3,     // a 64 KB region of the swap file (its offset)
};

struct HistorySlot {
  uint16_t kind = HISTORY_UNUSED;
  uint8_t* conv = nullptr;
  int ems_handle = -1;
  uint32_t swap_offset = 0;
};

struct HistoryState {
  HistorySlot slot[HISTORY_SLOTS];
  uint8_t* conv_blocks[MAX_CONV_BLOCKS + 1] = {};  // null-terminated
  int conv_next = 0;          // next conventional block to hand out
  int swap_handle = 0;        // 0 = not yet created
  char swap_name[260] = {};
  uint32_t swap_end = 0;      // next free region of the swap file
  bool layout_set = false;    // the work memory is cut up
  uint8_t* window = nullptr;  // the large decoder's window and input buffer
  uint8_t* input = nullptr;
};
extern HistoryState history;

// Cuts work memory into the input buffer, the window and conventional history blocks.
// Returns the number of conventional blocks (0: not even one fits).
int SetUpHistoryMemory(uint8_t* work, uint32_t work_bytes, uint32_t reserve);
// All slots unused; their expanded-memory blocks are released first; conventional
// blocks and the swap file are handed out again from their start.
void ClearHistorySlots();
// At a window wrap: gives storage to the first unused slot, ages the history by one
// block and stores the 64 KB window in slot 0.
void AgeHistory(const uint8_t* window);
// Copies count bytes from slot s at offset (offset + count <= 65,536) to dst.
void ReadHistory(int s, uint32_t offset, uint8_t* dst, uint32_t count);
