// work_area_test.cpp - the division thresholds, the codec layouts, simulated expanded
// memory and the OS shell's swap file check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/state.h"
#include "memory/ems.h"
#include "memory/os_shell.h"
#include "memory/work_area.h"

namespace {

// Gives the program a work area of the given size (and EMS when ems_kb > 0).
void UseMemory(uint32_t bytes, const char* command, bool shell, int ems_kb = 0) {
  // The old area and handle are given back first, because assigning a fresh MemoryState drops the
  // pointer and the handle they are known by.
  if (memory.work_area) ReleaseMemory();
  EmsFree(memory.ems_handle);
  memory = MemoryState();
  // AllocateMemory takes its size from this variable, so it is set before the call and removed
  // after it. ZOK_EMS stays set until a later call without EMS removes it.
  setenv("ZOK_CONV_MEMORY", std::to_string(bytes).c_str(), 1);
  if (ems_kb > 0)
    setenv("ZOK_EMS", std::to_string(ems_kb).c_str(), 1);
  else
    unsetenv("ZOK_EMS");
  // Command and shell mode must be in place before AllocateMemory, as the shortage flags depend on
  // them: with 300,020 bytes, A is short for solid updates in the shell but not from the command
  // line.
  std::strcpy(frame.command, command);
  frame.shell_mode = shell;
  setup.use_ems = 1;
  AllocateMemory();
  ClaimEms();
  unsetenv("ZOK_CONV_MEMORY");
}

// Sizes are written as usable bytes plus the 20 that the division holds back, so the figures read
// as the thresholds themselves. For X, 270,464 usable bytes leave pack_memory_low clear and
// 270,463 set it; 73,760 leave extract_memory_low clear and 73,759 set it.
TEST(WorkArea, ShortageThresholds) {
  struct Case { uint32_t bytes; const char* command; bool shell; bool extract_low, pack_low, solid_low; };
  const Case cases[] = {
      // 300,000 bytes: command-line add uses the compact layout and may pack ...
      {300000 + 20, "A", false, false, false, false},
      // ... while in the shell the same memory is short for solid updates.
      {300000 + 20, "A", true, false, false, true},
      {300000 + 20, "X", false, false, false, true},
      {270464 + 20, "X", false, false, false, true},
      {270463 + 20, "X", false, false, true, true},
      {73760 + 20, "X", false, false, true, true},
      {73759 + 20, "X", false, true, true, true},
      {DEFAULT_WORK_ALLOC_SIZE, "A", true, false, false, false},
  };
  for (const auto& c : cases) {
    UseMemory(c.bytes, c.command, c.shell);
    EXPECT_EQ(c.extract_low, memory.extract_memory_low) << c.bytes << " " << c.command;
    EXPECT_EQ(c.pack_low, memory.pack_memory_low) << c.bytes << " " << c.command;
    EXPECT_EQ(c.solid_low, memory.solid_memory_low) << c.bytes << " " << c.command << " shell " << c.shell;
  }
  UseMemory(DEFAULT_WORK_ALLOC_SIZE, "X", false);
  // Three exclusions take 3 * 80 = 240 bytes on top of the usual 20, so work_size falls by 260 in
  // all. The division is run again by hand because the count changed after the allocation.
  memory.exclusion_count = 3;
  DivideWorkArea();
  EXPECT_EQ(DEFAULT_WORK_ALLOC_SIZE - 240 - 20, memory.work_size) << "80 bytes an exclusion";
  memory.exclusion_count = 0;
}

TEST(WorkArea, ExpandedMemoryMakesUpForConventional) {
  UseMemory(60000, "X", false, 1024);
  EXPECT_NE(-1, memory.ems_handle);
  EXPECT_FALSE(memory.extract_memory_low);
  PrepareWorkArea(1);
  // A 64 KB window could not fit into 60,000 bytes, so it has to move to the page frame, which
  // leaves conventional memory for the input buffer.
  EXPECT_EQ(ems_frame, codec_areas.window) << "the window lies in the page frame";
  EXPECT_GE(codec_areas.input_bytes, 8200u);

  UseMemory(60000, "X", false);
  EXPECT_EQ(-1, memory.ems_handle);
  EXPECT_TRUE(memory.extract_memory_low);

  // UseMemory switches use_ems on, so this case repeats its steps by hand with the switch off.
  // ZOK_EMS offers memory, yet the handle must stay -1. The reset loses no handle, as the check
  // above has just seen -1.
  if (memory.work_area) ReleaseMemory();
  memory = MemoryState();
  setup.use_ems = 0;  // -ems-
  setenv("ZOK_EMS", "1024", 1);
  setenv("ZOK_CONV_MEMORY", "60000", 1);
  AllocateMemory();
  ClaimEms();
  EXPECT_EQ(-1, memory.ems_handle);
  setup.use_ems = 1;
  unsetenv("ZOK_CONV_MEMORY");
  unsetenv("ZOK_EMS");
}

TEST(WorkArea, EmsFrameBehavesLikeAPageFrame) {
  setenv("ZOK_EMS", "256", 1);
  setup.use_ems = 1;
  int a = EmsOpen(), b = EmsOpen();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Both handles are seen through the same frame address, and mapping one brings in its own
  // contents. The A must disappear while b is mapped and return with a, which plain shared memory
  // would fail.
  EmsMapAll(a);
  ems_frame[0] = 'A';
  EmsMapAll(b);
  EXPECT_EQ(0, ems_frame[0]);
  ems_frame[0] = 'B';
  EmsMapAll(a);
  EXPECT_EQ('A', ems_frame[0]);
  EmsMapAll(b);
  EXPECT_EQ('B', ems_frame[0]);
  EmsFree(a);
  EmsFree(b);
}

// Paragraph (16-byte) offset of p from B, the first paragraph boundary in the work area;
// -1 for a place outside the work area (the page frame, the shell's space).
long Para(const uint8_t* p) {
  // Rounds the start up to a multiple of 16: a block at 0x1008 gives B = 0x1010, one at 0x1020
  // stays. The expected places then hold wherever the allocator puts the block.
  uintptr_t base = (reinterpret_cast<uintptr_t>(memory.work_area) + 15) & ~uintptr_t{15};
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at < base || at >= reinterpret_cast<uintptr_t>(memory.work_area) + memory.work_alloc_size) return -1;
  // The division drops the remainder, so a pointer 1 to 15 bytes past a paragraph gives the same
  // number as the paragraph itself.
  return static_cast<long>((at - base) / 16);
}

TEST(WorkArea, CodecAreasLieAtTheirParagraphs) {
  // Places count in paragraphs, so 0x1000 is 64 KB, and token_buffer at 0x4000 with packed_output
  // at 0x4801 means 0x801 * 16 = 32,784 bytes between them. Columns a use does not check hold 0:
  // input_buffer for use 0, the tables and the mask for the others.
  struct Case {
    uint32_t bytes; const char* command; bool shell; int ems_kb; int use;
    long window, chain_low, chain_high, hash_heads, token_buffer, packed_output, input_buffer; int mask;
  };
  const long F = -1;  // outside the work area
  const Case cases[] = {
      // use 0: 64 KB hash heads from 376,992 bytes on, else 32 KB; with EMS the second chain
      // table lies in the page frame and everything after it moves down by 64 KB.
      {DEFAULT_WORK_ALLOC_SIZE, "A", false, 0, 0, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x4801, 0, 0xFFFF},
      {350000, "A", true, 0, 0, 0, 0x1000, 0x2000, 0x3000, 0x3800, 0x4001, 0, 0x7FFF},
      {300000, "A", true, 1024, 0, 0, 0x1000, F, 0x2000, 0x2800, 0x3001, 0, 0x7FFF},
      {300000, "A", false, 0, 0, 0, 0x1000, 0x2000, F, F, F, 0, 0x7FFF},  // compact
      // use 1 and 3: window at B, input buffer after it; use 2 from B + 0x4208.
      {DEFAULT_WORK_ALLOC_SIZE, "X", false, 0, 1, 0, 0, 0, 0, 0, 0, 0x1000, 0},
      {DEFAULT_WORK_ALLOC_SIZE, "A", false, 0, 3, 0, 0, 0, 0, 0, 0, 0x1000, 0},
      {DEFAULT_WORK_ALLOC_SIZE, "A", true, 0, 2, 0x4A08, 0, 0, 0, 0, 0, 0x5A08, 0},
      {350000, "A", true, 0, 2, 0x4208, 0, 0, 0, 0, 0, 0x5208, 0},
      {300000, "A", true, 1024, 2, 0x3208, 0, 0, 0, 0, 0, 0x4208, 0},
      {300000, "A", false, 0, 2, 0x3008, 0, 0, 0, 0, 0, 0x4008, 0},  // compact
  };
  for (const auto& c : cases) {
    UseMemory(c.bytes, c.command, c.shell, c.ems_kb);
    PrepareWorkArea(c.use);
    const CodecAreas& a = codec_areas;
    std::string what = std::to_string(c.bytes) + " " + c.command + " use " + std::to_string(c.use);
    EXPECT_EQ(c.window, Para(a.window)) << what;
    if (c.use == 0) {
      EXPECT_EQ(c.chain_low, Para(a.chain_low)) << what;
      EXPECT_EQ(c.chain_high, Para(a.chain_high)) << what;
      EXPECT_EQ(c.hash_heads, Para(a.hash_heads)) << what;
      EXPECT_EQ(c.token_buffer, Para(a.token_buffer)) << what;
      EXPECT_EQ(c.packed_output, Para(a.packed_output)) << what;
      EXPECT_EQ(c.mask, a.hash_mask) << what;
    } else {
      EXPECT_EQ(c.input_buffer, Para(a.input_buffer)) << what;
    }
  }
  UseMemory(DEFAULT_WORK_ALLOC_SIZE, "X", true);
}

TEST(WorkArea, LayoutsLieInsideTheWorkArea) {
  // Reads the global memory state at each call, so it follows every UseMemory below. A range may
  // end exactly at the end of the area.
  auto inside = [](const uint8_t* p, size_t n) {
    return p >= memory.work_area && p + n <= memory.work_area + memory.work_alloc_size;
  };
  UseMemory(DEFAULT_WORK_ALLOC_SIZE, "A", false);
  PrepareWorkArea(0);
  EXPECT_FALSE(codec_areas.compact);
  EXPECT_EQ(0xFFFF, codec_areas.hash_mask);
  EXPECT_TRUE(inside(codec_areas.window, 65536));
  EXPECT_EQ(codec_areas.window + 65536, codec_areas.chain_low);
  EXPECT_EQ(codec_areas.window + 3 * 65536, codec_areas.hash_heads);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(codec_areas.window) % 16);

  UseMemory(300000 + 20, "A", false);
  PrepareWorkArea(0);
  EXPECT_TRUE(codec_areas.compact);
  EXPECT_EQ(0x7FFF, codec_areas.hash_mask);
  // The window and the two chain tables take 3 * 65,536 = 196,608 bytes, which still fit into this
  // area; the hash heads are the first part to leave it.
  EXPECT_TRUE(inside(codec_areas.chain_high, 65536));
  EXPECT_FALSE(inside(codec_areas.hash_heads, 1)) << "the compact layout uses the shell's space";

  UseMemory(350000, "A", true);
  PrepareWorkArea(0);
  EXPECT_EQ(0x7FFF, codec_areas.hash_mask);
  EXPECT_TRUE(inside(codec_areas.packed_output, codec_areas.packed_output_bytes));
  EXPECT_GE(codec_areas.packed_output_bytes, 8192u);

  for (int use = 1; use <= 3; use++) {
    UseMemory(DEFAULT_WORK_ALLOC_SIZE, "X", true);
    PrepareWorkArea(use);
    EXPECT_TRUE(inside(codec_areas.window, 65536)) << use;
    EXPECT_TRUE(inside(codec_areas.input_buffer, codec_areas.input_bytes)) << use;
  }
  UseMemory(DEFAULT_WORK_ALLOC_SIZE, "X", true);
}

TEST(WorkAreaDeathTest, TooLittleMemoryEndsWithCode8) {
  // In this style the statement runs in a freshly started copy of the test program, so its exit
  // leaves this process alone. 8,291 bytes less 20 leave 8,271 usable, too few to go on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  frame.stdout_redirected = true;
  EXPECT_EXIT(UseMemory(8272 + 19, "X", false), ::testing::ExitedWithCode(8), "");
}

// The interpreter of the OS shell is a script that damages the swap file (or not).
std::string ShellDir(const char* name) {
  const char* base = std::getenv("ZOK_TEST_TMP");
  return std::string(base ? base : "/tmp") + "/osshell-" + name;
}

// The script, SHELL and the work directory must be ready before RunOsShell. The script changes
// into the same directory that receives the swap file, so its body can find the file by a bare
// pattern.
void RunShellWith(const char* name, const char* script_body) {
  std::string dir = ShellDir(name);
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::string script = dir + "/shell.sh";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fprintf(f, "#!/bin/sh\ncd '%s'\n%s\n", dir.c_str(), script_body);
  std::fclose(f);
  chmod(script.c_str(), 0755);
  setenv("SHELL", script.c_str(), 1);
  std::snprintf(setup.work_dir, sizeof setup.work_dir, "%s", dir.c_str());
  frame.stdout_mode = true;
  frame.stdout_redirected = true;
  UseMemory(200000, "X", false);
  // The marker is 21 characters without the final zero; finding it again at offset 1000 shows that
  // the contents came back, not just the memory.
  std::memcpy(memory.work_area + 1000, "kept across the shell", 21);
  RunOsShell();
}

TEST(OsShellDeathTest, DamagedSwapFileEndsWithCode2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With conv=notrunc, dd replaces one byte and keeps the file's length, so comparing sizes could
  // not reveal the damage.
  EXPECT_EXIT(RunShellWith("damaged", "f=$(ls '$ZOK$_'*); printf 'X' | dd of=\"$f\" bs=1 seek=9000 conv=notrunc 2>/dev/null"),
              ::testing::ExitedWithCode(2), "");
  // The helper ran in the child process, so setup.work_dir was not filled in here and the path is
  // built again from the name.
  std::system(("rm -rf '" + ShellDir("damaged") + "'").c_str());
}

TEST(OsShell, IntactSwapFileGivesTheWorkAreaBack) {
  RunShellWith("intact", "ls '$ZOK$_'* >/dev/null");
  EXPECT_EQ(0, std::memcmp(memory.work_area + 1000, "kept across the shell", 21));
  EXPECT_EQ(0, cmd_files.swap_name[0]);
  std::string dir = setup.work_dir;
  // An unmatched pattern reaches ls unchanged and makes it fail, so a non-zero status means that
  // no swap file is left.
  EXPECT_NE(0, std::system(("ls '" + dir + "'/'$ZOK$_'* >/dev/null 2>&1").c_str())) << "swap file deleted";
  std::system(("rm -rf '" + dir + "'").c_str());
  setup.work_dir[0] = 0;
  unsetenv("SHELL");
}

}  // namespace
