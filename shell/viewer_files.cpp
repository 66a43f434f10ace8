// viewer_files.cpp - what the viewer is run on: a file on disk from the shell's panel, and
// a member of an archive while the extraction writes it into its temporary view file.
//
// A member is viewed through the extraction's call points: when its data starts, the view
// file is opened for reading and the viewer's frame drawn; after every write the progress
// display calls the viewer with the bytes written so far; when the user leaves, the
// extraction is told to stop. When the data ends before the user has left (a member that
// is empty or shorter than its header says), what was written is shown as the whole file.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/progress.h"
#include "console/screen.h"
#include "extract/extract_state.h"
#include "extract/make_names.h"
#include "frame/state.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "shell/viewer.h"
#include "update/external_archiver.h"

namespace {

constexpr size_t kTitleGlyphs = 50;  // the title ends before "Col" at column 60

bool member_left = false;  // the user has left the member's viewer

// A name as title text: control characters show as '_', and it is cut to max glyphs.
std::string TitleText(const char* name, size_t max_glyphs) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  size_t length = std::strlen(name), glyphs = 0;
  for (size_t i = 0; i < length && glyphs < max_glyphs; glyphs++) {
    uint32_t code_point;
    int n = DecodeUtf8(p + i, length - i, &code_point);
    size_t step = n > 0 ? static_cast<size_t>(n) : 1;
    if (p[i] < 0x20 || p[i] == 0x7F) out += '_';
    else out.append(name + i, step);
    i += step;
  }
  return out;
}

void CloseMemberViewer() {
  if (cmd_files.view_handle > 4) DosClose(cmd_files.view_handle);
  cmd_files.view_handle = 0;
  unpack_view_hook = nullptr;
}

int MemberProgress(int32_t written, int32_t size) {
  if (member_left || cmd_files.view_handle <= 0) return 1;
  // The counts are unsigned 32-bit sizes (members of 2 GB and more).
  if (ViewFile(cmd_files.view_handle, static_cast<uint32_t>(written), static_cast<uint32_t>(size), false) == -1)
    member_left = true;
  return member_left ? 1 : 0;
}

void OpenMemberViewer(const char* archive, const char* member) {
  CloseMemberViewer();
  member_left = false;
  int handle = DosOpen(cmd_files.view_file, DOS_READ | DOS_DENY_NONE);
  if (handle < 0) return;  // nothing to show: the extraction runs without the viewer
  cmd_files.view_handle = handle;
  ViewFile(handle, 0, 0, true);
  std::string a = TitleText(NamePart(archive), 20);
  std::string m = TitleText(NamePart(member), kTitleGlyphs - 21);
  MsgPrintf("%#I%`View %s:%s", 3, 1, a.c_str(), m.c_str());
  unpack_view_hook = MemberProgress;
}

// A member that another format's program has extracted: the file is complete. Its own size
// counts (the panel's may differ from what the program wrote).
void ViewExtractedFile(int handle, uint32_t, const char* title) {
  int64_t size = DosSeek(handle, 0, 2);
  DosSeek(handle, 0, 0);
  if (size < 0) size = 0;
  ViewFile(handle, size, size, true);
  MsgPrintf("%#I%`View  %s", 3, 1, TitleText(title, kTitleGlyphs).c_str());
  ViewFile(handle, size, size, false);
}

void FinishMemberViewer(uint32_t written) {
  if (cmd_files.view_handle > 0 && !member_left) ViewFile(cmd_files.view_handle, written, written, false);
  member_left = true;
  CloseMemberViewer();
}

}  // namespace

void ConnectMemberViewer() {
  extract_hooks.open_viewer = OpenMemberViewer;
  extract_hooks.close_viewer = FinishMemberViewer;
  external_text_viewer = ViewExtractedFile;
}

void ViewDiskFile(const char* name) {
  int handle = DosOpen(name, DOS_READ | DOS_DENY_NONE);
  if (handle < 0) {
    std::string text = "Cannot open " + TitleText(name, 60);
    MessageBox("ERROR", text.c_str(), 4, 1000);
    return;
  }
  int64_t size = DosSeek(handle, 0, 2);
  DosSeek(handle, 0, 0);
  if (size < 0) size = 0;
  SaveWholeScreen();
  ViewFile(handle, size, size, true);
  MsgPrintf("%#I%`View  %s", 3, 1, TitleText(name, kTitleGlyphs).c_str());
  ViewFile(handle, size, size, false);
  DosClose(handle);
  RestoreWholeScreen();
}
