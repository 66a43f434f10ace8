// setup_file.cpp - ZOK.CFG: the 361-byte settings record, loaded at start and saved by the shell.
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/screen_state.h"
#include "files/safe_io.h"
#include "frame/command_line.h"
#include "frame/state.h"
#include "platform/platform.h"

namespace {

// Converts the settings between SetupRecord and a fixed byte layout, and moves that layout to and
// from disk. The two conversion functions use the same offsets, so a field must be changed in
// both. LoadSetup accepts a file by its length and first ten bytes, then fills setup and the
// screen, frame and option values that follow from it; SaveSetup goes the other way, taking the
// colour from the live screen.
constexpr char SIGNATURE[] = "ZOK CONFIG";

// Copies at most size - 1 characters and writes no terminator, so the caller must have zeroed the
// output: the 65 bytes at offset 12 hold 64 characters and a zero.
void PutString(uint8_t* out, const char* s, size_t size) {
  size_t n = strnlen(s, size - 1);
  std::memcpy(out, s, n);  // the rest stays zero
}

void GetString(char* s, const uint8_t* in, size_t size) {
  std::memcpy(s, in, size);
  // Ends the string even when the file fills the whole field without a zero.
  s[size - 1] = 0;
}

}  // namespace

void SetupRecordToBytes(const SetupRecord& r, uint8_t out[SETUP_RECORD_SIZE]) {
  // Also zeroes the bytes no field uses, such as 78, 83 and 92 to 99.
  std::memset(out, 0, SETUP_RECORD_SIZE);
  std::memcpy(out + 0, r.signature, 10);
  out[10] = r.color;
  out[11] = r.level;
  PutString(out + 12, r.work_dir, 65);
  out[77] = r.mouse;
  out[79] = r.include_attr;
  out[80] = r.no_empty_dirs;
  out[81] = r.sort_order;
  out[82] = r.backup;
  out[84] = r.std_mode;
  out[85] = r.sound;
  out[86] = r.log_errors;
  out[87] = r.always_solid;
  out[88] = r.use_ems;
  out[89] = r.use_386;
  out[90] = r.recovery_size;
  out[91] = r.multimedia;
  PutString(out + 100, r.comment_file, 80);
  PutString(out + 180, r.viewer, 80);
  out[260] = r.put_av;
}

void SetupRecordFromBytes(const uint8_t in[SETUP_RECORD_SIZE], SetupRecord* r) {
  std::memcpy(r->signature, in + 0, 10);
  r->color = in[10];
  r->level = in[11];
  GetString(r->work_dir, in + 12, 65);
  r->mouse = in[77];
  r->include_attr = in[79];
  r->no_empty_dirs = in[80];
  r->sort_order = in[81];
  r->backup = in[82];
  r->std_mode = in[84];
  r->sound = in[85];
  r->log_errors = in[86];
  r->always_solid = in[87];
  r->use_ems = in[88];
  r->use_386 = in[89];
  r->recovery_size = in[90];
  r->multimedia = in[91];
  GetString(r->comment_file, in + 100, 80);
  GetString(r->viewer, in + 180, 80);
  r->put_av = in[260];
}

int LoadSetup(bool skip) {
  // The user's own settings, else the system-wide default shipped with the program.
  int handle = DosOpen(frame.config_path, DOS_READ | DOS_DENY_WRITE);
  if (handle < 0) handle = DosOpen(DosShippedFile("ZOK.CFG").c_str(), DOS_READ | DOS_DENY_WRITE);
  if (handle < 0) return 0;
  uint8_t buffer[SETUP_RECORD_SIZE] = {};
  long got = DosRead(handle, buffer, sizeof buffer);
  DosClose(handle);
  // The cast keeps the comparison signed, so a negative result counts as too short. A 260-byte
  // file passes, and put_av at offset 260 then reads as 0 from the cleared buffer.
  if (got < static_cast<long>(SETUP_MIN_SIZE) || std::memcmp(buffer, SIGNATURE, 10) != 0) return 0;
  // With skip set, the file is only checked: the result is 1 for a valid one, and no setting
  // changes.
  if (!skip) {
    buffer[82] = 0;  // -b never survives in the file
    SetupRecordFromBytes(buffer, &setup);
    screen.color_on = setup.color != 0;
    frame.stdout_mode = setup.std_mode != 0;
    options.solid_mode = setup.always_solid ? 1 : 0;
  }
  return 1;
}

void SaveSetup(bool confirm) {
  // Works on a copy, so cancelling leaves setup untouched.
  SetupRecord record = setup;
  record.color = screen.color_on ? 1 : 0;
  std::memcpy(record.signature, SIGNATURE, 10);
  if (confirm) {
    AskQuestion(7, "Setup", "%^%#rSave current setup", "_Save_Cancel", "");
    if (ask_answer != 1) return;
  }
  uint8_t bytes[SETUP_RECORD_SIZE];
  SetupRecordToBytes(record, bytes);
  DosMakeConfigDir();  // made when first written; a failure shows as "Cannot create"
  int handle = SafeCreate(frame.config_path, 0);
  SafeWrite(handle, bytes, sizeof bytes);
  SafeClose(handle);
}
