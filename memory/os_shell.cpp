// os_shell.cpp - RunOsShell: swap the screen and the work area to a file, run the command
// interpreter, read both back and compare their CRC-32 with the one written.
//
// The work area keeps its address on this host (the host has memory to spare and the
// lists in it hold pointers): it is wiped while the interpreter runs and filled again
// from the swap file, so what the program goes on with is what was read back.
#include "memory/os_shell.h"

#include <cstdio>
#include <cstring>

#include "codec/checksum.h"
#include "console/dialogs.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

constexpr size_t ROW_RECORD_BYTES = 164;  // 80 cells of character and attribute, then 4 bytes
constexpr size_t PIECE_BYTES = 30000;

bool WriteAll(int handle, const void* data, size_t count) {
  return DosWrite(handle, data, count) == static_cast<long>(count);
}

// Reads count bytes; what is missing reads as zeros (and will not match the CRC).
void ReadAll(int handle, void* data, size_t count) {
  long n = DosRead(handle, data, count);
  size_t got = n < 0 ? 0 : static_cast<size_t>(n);
  if (got < count) std::memset(static_cast<char*>(data) + got, 0, count - got);
}

}  // namespace

void RunOsShell() {
  if (memory.in_os_shell) return;
  ConsoleWindow window = GetWindow();
  int cursor_x = WhereX(), cursor_y = WhereY();
  std::string dir = DosGetCurDir(0);

  int swap = CreateTempFile(cmd_files.swap_name, setup.work_dir);
  cmd_files.swap_handle = swap;
  memory.in_os_shell = true;

  MouseHide();
  uint32_t crc_out = 0xFFFFFFFFu;
  uint8_t record[ROW_RECORD_BYTES];
  bool written = true;
  for (int row = 1; row <= screen.rows; row++) {
    std::memset(record, 0, sizeof record);
    SaveScreenRect(1, row, 80, row, record);
    crc_out = Crc32(crc_out, record, sizeof record);
    written = written && WriteAll(swap, record, sizeof record);
  }
  ShowMessage("", "Swapping to disk", 7);
  for (uint32_t pos = 0; pos < memory.work_alloc_size; pos += PIECE_BYTES) {
    size_t piece = memory.work_alloc_size - pos < PIECE_BYTES ? memory.work_alloc_size - pos : PIECE_BYTES;
    crc_out = Crc32(crc_out, memory.work_area + pos, piece);
    written = written && WriteAll(swap, memory.work_area + pos, piece);
  }
  if (!written) {  // nothing was given up yet: the program goes on as it was
    DosClose(swap);
    DosDelete(cmd_files.swap_name);
    cmd_files.swap_handle = 0;
    cmd_files.swap_name[0] = 0;
    memory.in_os_shell = false;
    ErrExit(ERR_WRITE, EXIT_WRITE);
  }

  SetCursorShape(CURSOR_UNDERLINE);
  SelectWindow(FullScreen);
  SetTextAttr(7);
  ClearWindow();
  ScreenFlush();
  ScreenSuspend();
  std::memset(memory.work_area, 0, memory.work_alloc_size);

  int status = DosRunShell("");
  if (status < 0) MessageBox("ERROR", "Not enough memory", 1004, 1000);
  if (!frame.stdout_mode) SetCursorShape(CURSOR_HIDDEN);

  uint32_t crc_in = 0xFFFFFFFFu;
  DosSeek(swap, 0, DOS_SEEK_SET);
  for (int row = 1; row <= screen.rows; row++) {
    ReadAll(swap, record, sizeof record);
    crc_in = Crc32(crc_in, record, sizeof record);
    RestoreScreenRect(1, row, 80, row, record);
  }
  MouseShow();
  for (uint32_t pos = 0; pos < memory.work_alloc_size; pos += PIECE_BYTES) {
    size_t piece = memory.work_alloc_size - pos < PIECE_BYTES ? memory.work_alloc_size - pos : PIECE_BYTES;
    ReadAll(swap, memory.work_area + pos, piece);
    crc_in = Crc32(crc_in, memory.work_area + pos, piece);
  }

  SetWindow(window.left, window.top, window.right, window.bottom);
  GotoXY(cursor_x, cursor_y);
  std::string back = "\\" + dir;
  DosChdir(back.c_str());
  DosClose(swap);
  DosDelete(cmd_files.swap_name);
  cmd_files.swap_handle = 0;
  cmd_files.swap_name[0] = 0;
  ScreenFlush();
  if (crc_in != crc_out) {
    ShowMessage("ERROR", "Swap file damaged. Program aborted", 4);
    memory.in_os_shell = false;
    ErrExit(ERR_NONE, EXIT_ALWAYS_FATAL | EXIT_FATAL);
  }
  memory.in_os_shell = false;
}
