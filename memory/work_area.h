// work_area.h - the work area: its allocation, its division per command, the codec's
// layouts inside it, and the memory-shortage flags.
//
// The work area is one zero-filled buffer of work_alloc_size bytes. Its size stands for
// the conventional memory the program found free; ZOK_CONV_MEMORY=<bytes> sets it (the
// default is plentiful), so every threshold below can be reproduced. All large tables
// live at fixed places in it; nothing is allocated per file or per block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t DEFAULT_WORK_ALLOC_SIZE = 16u << 20;
constexpr uint32_t MIN_WORK_SIZE = 8272;
constexpr uint32_t EXTRACT_MEMORY_NEED = 73760;
constexpr uint32_t EXTRACT_MEMORY_NEED_EMS = 8224;
constexpr uint32_t PACK_MEMORY_NEED = 270464;
constexpr uint32_t SOLID_MEMORY_NEED = 344224;
constexpr uint32_t COMPACT_SAVING = 73728;
constexpr uint32_t EMS_SAVING = 65536;
constexpr uint32_t LARGE_HASH_NEED = 376992;  // from here on the 64 KB hash table is used

struct MemoryState {
  uint8_t* work_area = nullptr;   // the whole buffer
  uint32_t work_alloc_size = 0;   // its size in bytes
  uint32_t work_size = 0;         // bytes left to the codec after the lists
  uint8_t* screen_save = nullptr; // max(rows, 25) * 160 + 10 bytes
  uint32_t screen_save_size = 0;
  int ems_handle = -1;            // one 64 KB block of expanded memory, or -1
  bool extract_memory_low = false;
  bool pack_memory_low = false;
  bool solid_memory_low = false;
  bool in_os_shell = false;       // Alt-J is not honoured again inside the OS shell
  // Kept up to date by the owners of the lists, who then call DivideWorkArea():
  uint32_t exclusion_count = 0;     // number of exclusions (files/)
  uint32_t archive_list_bytes = 0;  // bytes of the archive-name list (format/)
};
extern MemoryState memory;

// The codec's areas, placed by PrepareWorkArea. Sizes are the bytes up to the next area
// (or the end of the space it lies in).
struct CodecAreas {
  int use = -1;                  // the layout last prepared (0..3)
  bool compact = false;          // use 0 in the compact layout
  uint8_t* window = nullptr;     // 64 KB
  uint8_t* chain_low = nullptr;  // first chain-link table, 64 KB (use 0)
  uint8_t* chain_high = nullptr; // second chain-link table, 64 KB (use 0)
  uint8_t* hash_heads = nullptr; // 32 or 64 KB (use 0)
  uint16_t hash_mask = 0;        // 0x7FFF or 0xFFFF (use 0)
  uint8_t* token_buffer = nullptr;
  size_t token_bytes = 0;
  uint8_t* packed_output = nullptr;
  size_t packed_output_bytes = 0;
  uint8_t* input_buffer = nullptr;  // decoder input (uses 1 to 3)
  size_t input_bytes = 0;
};
extern CodecAreas codec_areas;

// Obtains screen_save and the work area (ErrExit "Not enough memory", 8 even in the
// shell, when that fails), then DivideWorkArea.
void AllocateMemory();
// Frees the work area and screen_save.
void ReleaseMemory();
// Recomputes work_size and the three shortage flags; ErrExit(8, 0x8008) below 8,272 bytes.
void DivideWorkArea();
// Claims expanded memory when conventional memory is short (below 344,224 bytes).
void ClaimEms();
// 0 when the compact packing layout is used (command line, little memory, A U F M D MF).
int CompactPackMode();
// Lays out the codec's areas for use 0 (compression), 1 (decompression), 2 (decompression
// while a solid archive is analysed), 3 (decoder window where use 0 puts the compressor's).
// A layout that does not fit the work area ends with "Not enough memory" (8).
void PrepareWorkArea(int use);
