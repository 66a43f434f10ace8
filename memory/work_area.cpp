// work_area.cpp - the work area: allocation, division, shortage flags and codec layouts.
//
// Offsets are counted in paragraphs of 16 bytes from B, the first paragraph boundary in
// the work area, as the layouts were designed; 0x1000 paragraphs are 64 KB. The compact
// packing layout puts the hash heads, the token buffer and the packed-output buffer in
// the space the interactive shell's code and data would use (a separate fixed buffer
// here, untouched in command-line runs), saving 73,728 bytes of work area.
#include "memory/work_area.h"

#include <cstdlib>
#include <cstring>

#include "console/screen_state.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/ems.h"
#include "platform/platform.h"

// Sizes the work area and places the codec's tables in it. AllocateMemory obtains the buffers and
// divides them, ClaimEms may add an expanded block and divide again, and PrepareWorkArea then
// publishes one layout in codec_areas. Division has to come first, because the choice of layout
// depends on work_size.
MemoryState memory;
CodecAreas codec_areas;

namespace {

constexpr size_t PARA = 16;
constexpr size_t SHELL_CODE_BYTES = 0x1001 * PARA;  // hash heads (32 KB) and token buffer
// 0x211 paragraphs less the first 0x11 leave 8,192 bytes for packed output.
constexpr size_t SHELL_DATA_BYTES = 0x211 * PARA;   // packed-output buffer from paragraph 0x11
alignas(16) uint8_t shell_code_space[SHELL_CODE_BYTES];
alignas(16) uint8_t shell_data_space[SHELL_DATA_BYTES];

uint32_t SimulatedSize() {
  const char* v = DosGetEnv("ZOK_CONV_MEMORY");
  if (v == nullptr || *v == 0) return DEFAULT_WORK_ALLOC_SIZE;
  unsigned long long n = std::strtoull(v, nullptr, 10);
  return n > 0xFFFFFFF0ull ? 0xFFFFFFF0u : static_cast<uint32_t>(n);
}

[[noreturn]] void NoMemory() { ErrExit(ERR_MEMORY, EXIT_ALWAYS_FATAL | EXIT_MEMORY); }

// Start of paragraph para from B, checked against the end of the work area.
uint8_t* At(size_t para, size_t bytes) {
  uint8_t* base = memory.work_area;
  // The outer remainder keeps an aligned base at skip 0 instead of 16; a base ending in 8 skips 8
  // bytes.
  size_t skip = (PARA - reinterpret_cast<uintptr_t>(base) % PARA) % PARA;
  size_t offset = skip + para * PARA;
  if (offset + bytes > memory.work_alloc_size) NoMemory();
  return base + offset;
}

bool CommandIs(const char* word) { return std::strcmp(frame.command, word) == 0; }

}  // namespace

void AllocateMemory() {
  int rows = screen.rows > 25 ? screen.rows : 25;
  memory.screen_save_size = static_cast<uint32_t>(rows) * 160 + 10;
  memory.screen_save = static_cast<uint8_t*>(std::calloc(memory.screen_save_size, 1));
  memory.work_alloc_size = SimulatedSize();
  // A size of 0 still requests one byte, so a null result can only mean failure; DivideWorkArea
  // then rejects the size.
  memory.work_area = static_cast<uint8_t*>(std::calloc(memory.work_alloc_size ? memory.work_alloc_size : 1, 1));
  if (memory.screen_save == nullptr || memory.work_area == nullptr) NoMemory();
  DivideWorkArea();
}

void ReleaseMemory() {
  std::free(memory.work_area);
  std::free(memory.screen_save);
  memory.work_area = nullptr;
  memory.screen_save = nullptr;
  // The areas point into the freed buffer, so they are cleared with it.
  codec_areas = CodecAreas();
}

void DivideWorkArea() {
  // Signed 64-bit arithmetic lets oversized lists give a negative result, which becomes 0 below,
  // instead of wrapping to a huge size.
  int64_t size = static_cast<int64_t>(memory.work_alloc_size) - 80 * static_cast<int64_t>(memory.exclusion_count) -
                 static_cast<int64_t>(memory.archive_list_bytes) - 20;
  memory.work_size = size < 0 ? 0 : static_cast<uint32_t>(size);
  if (memory.work_size < MIN_WORK_SIZE) NoMemory();
  bool ems = memory.ems_handle != -1;
  memory.extract_memory_low = memory.work_size < (ems ? EXTRACT_MEMORY_NEED_EMS : EXTRACT_MEMORY_NEED);
  // CompactPackMode reads work_size, so this must follow its update. With both savings, packing
  // needs 270,464 - 65,536 - 73,728 = 131,200 bytes.
  uint32_t c = CompactPackMode() == 0 ? COMPACT_SAVING : 0;
  uint32_t e = ems ? EMS_SAVING : 0;
  memory.pack_memory_low = memory.work_size < PACK_MEMORY_NEED - e - c;
  memory.solid_memory_low = memory.work_size < SOLID_MEMORY_NEED - e - c;
}

void ClaimEms() {
  if (memory.work_size < SOLID_MEMORY_NEED && memory.ems_handle == -1) memory.ems_handle = EmsOpen();
  // Divides again even if no block was obtained; a claimed block lowers the thresholds behind the
  // shortage flags.
  DivideWorkArea();
}

int CompactPackMode() {
  // Exactly 344,224 bytes still allows the compact layout; one byte more does not.
  if (frame.shell_mode || memory.work_size > SOLID_MEMORY_NEED) return 1;
  static const char* const packing[] = {"A", "U", "F", "M", "D", "MF"};
  for (const char* word : packing)
    if (CommandIs(word)) return 0;
  return 1;
}

void PrepareWorkArea(int use) {
  // Mapped before any layout, since ems_frame may serve as the window or the second chain table.
  EmsMapAll(memory.ems_handle);
  bool ems = memory.ems_handle != -1;
  bool large = memory.work_size >= LARGE_HASH_NEED;
  CodecAreas a;
  a.use = use;
  const size_t block = 0x1000;  // 64 KB in paragraphs
  switch (use) {
    case 0: {
      a.window = At(0, EMS_BLOCK_BYTES);
      a.chain_low = At(block, EMS_BLOCK_BYTES);
      a.chain_high = ems ? ems_frame : At(2 * block, EMS_BLOCK_BYTES);
      // First paragraph after the window and chain tables; with expanded memory the second chain
      // table takes no room here.
      size_t x = ems ? 2 * block : 3 * block;
      a.compact = CompactPackMode() == 0;
      if (a.compact) {
        a.hash_heads = shell_code_space;
        a.token_buffer = shell_code_space + 0x800 * PARA;
        a.token_bytes = SHELL_CODE_BYTES - 0x800 * PARA;
        a.packed_output = shell_data_space + 0x11 * PARA;
        a.packed_output_bytes = SHELL_DATA_BYTES - 0x11 * PARA;
        a.hash_mask = 0x7FFF;
      } else {
        size_t hash_paras = large ? 0x1000 : 0x800;
        // Either hash size leaves 0x801 paragraphs, 32,784 bytes, for tokens between the heads and
        // the packed output.
        size_t out_para = x + (large ? 0x1801 : 0x1001);
        a.hash_heads = At(x, hash_paras * PARA);
        a.token_buffer = At(x + hash_paras, (out_para - x - hash_paras) * PARA);
        a.token_bytes = (out_para - x - hash_paras) * PARA;
        // The extra paragraph covers the alignment skip. Without expanded memory and with the
        // small hash, out_para is 0x4001, so 270,464 bytes of work area leave 8,288 for output.
        size_t end = memory.work_size > (out_para + 1) * PARA ? memory.work_size - (out_para + 1) * PARA : 0;
        a.packed_output_bytes = end;
        a.packed_output = At(out_para, end);
        a.hash_mask = large ? 0xFFFF : 0x7FFF;
      }
      break;
    }
    case 1:
      // When conventional memory cannot hold the window, it moves to the frame and only the
      // 8,208-byte input buffer stays in the work area.
      if (ems && memory.work_size < EXTRACT_MEMORY_NEED) {
        a.window = ems_frame;
        a.input_buffer = At(0, EXTRACT_MEMORY_NEED_EMS - PARA);
      } else {
        a.window = At(0, EMS_BLOCK_BYTES);
        a.input_buffer = At(block, EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA);
      }
      a.input_bytes = EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA;
      break;
    case 2: {
      // 0x4208 paragraphs are 270,464 bytes, equal to PACK_MEMORY_NEED, so the decoder starts
      // beyond the compressor's minimum space. The adjustments follow that layout: 64 KB less with
      // expanded memory, 73,728 bytes less when compact, 32 KB more for the large hash.
      int64_t w = 0x4208;
      if (ems) w -= 0x1000;
      if (CompactPackMode() == 0) w -= 0x1200;
      if (large) w += 0x800;
      a.window = At(static_cast<size_t>(w), EMS_BLOCK_BYTES);
      a.input_buffer = At(static_cast<size_t>(w) + block, EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA);
      a.input_bytes = EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA;
      break;
    }
    default:
      a.window = At(0, EMS_BLOCK_BYTES);
      a.input_buffer = At(block, EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA);
      a.input_bytes = EXTRACT_MEMORY_NEED - EMS_BLOCK_BYTES - PARA;
      // Any use other than 0, 1 or 2 is recorded as 3.
      a.use = 3;
      break;
  }
  // Assigned whole, so fields the chosen layout does not set return to their defaults instead of
  // keeping pointers from the previous one.
  codec_areas = a;
}
