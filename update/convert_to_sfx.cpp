// convert_to_sfx.cpp - ConvertToSfx (command s): every archive of the name list is copied
// behind a self-extractor module into NAME.EXE; the archive itself is never changed.
//
// The new file is written under a temporary name beside its target and takes the
// target's name only when it is complete, so that a conversion that fails (an entry the
// module cannot unpack, a full disk) never destroys a file that was there before.
#include <cstdio>
#include <cstring>

#include "console/msg_printf.h"
#include "console/progress.h"
#include "extract/comment_show.h"
#include "files/safe_io.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "update/finish_archive.h"
#include "update/pending_headers.h"
#include "update/sfx_module.h"
#include "update/temp_files.h"

namespace {

struct Conversion {
  char target[UPDATE_TEMP_NAME_SIZE] = {};  // NAME.EXE
  char temp[UPDATE_TEMP_NAME_SIZE] = {};    // where it is written until it is complete
  int handle = 0;
};
Conversion conversion;

// What the overwrite question decides, without touching an existing file: a new name is
// created at once; "Yes" or All writes a temporary file beside it instead, which
// replaces the old file when it is complete.
int CreateNewTarget(const char* path, int attr) { return DosCreateNew(path, attr); }
int CreateReplacingTarget(const char* path, int) {
  int attr = DosGetAttr(path);
  if (attr >= 0 && (attr & ATTR_READONLY)) {  // as on DOS, a read-only file is not overwritten
    dos_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  char dir[UPDATE_TEMP_NAME_SIZE];
  DirectoryOf(dir, sizeof dir, path);
  int handle = CreateUpdateTemp(conversion.temp, dir);
  RegisterUpdateTemp(conversion.temp);
  return handle;
}
int MakeTargetDir(const char* path) { return DosMkdir(path); }
const CreateServices target_services = {CreateNewTarget, CreateReplacingTarget, MakeTargetDir};

// An archive that was not converted for an error (its message shown) leaves the run
// with the warning exit code; the other names are still converted.
void CountFailure() {
  if ((frame.exit_code & 0xFF) < EXIT_WARNING) frame.exit_code = static_cast<uint16_t>(frame.exit_code | EXIT_WARNING);
}

// Creates the output for the archive's NAME.EXE; false (with its message) when there is
// none to write.
bool CreateTarget() {
  SfxNameOf(conversion.target, sizeof conversion.target, frame.archive_name);
  const CreateServices* saved = create_services;
  create_services = &target_services;
  int handle = CreateWithPrompt(conversion.target, 0, options.overwrite);
  create_services = saved;
  if (handle == -2) return false;  // the user keeps the existing file
  if (handle < 0) {
    char shown[UPDATE_TEMP_NAME_SIZE];
    MsgPrintf("%#w\n Cannot create %s", ShownName(conversion.target, shown, sizeof shown));
    CountFailure();
    return false;
  }
  conversion.handle = handle;
  if (conversion.temp[0] == 0) RegisterUpdateTemp(conversion.target);
  return true;
}

const char* Written() { return conversion.temp[0] ? conversion.temp : conversion.target; }

void DropTarget() {
  DosClose(conversion.handle);
  conversion.handle = 0;
  DosDelete(Written());
  ForgetUpdateTemp(Written());
}

// Puts the complete file in place.
void CommitTarget() {
  DosMarkExecutable(conversion.handle);
  if (DosCommit(conversion.handle) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  SafeClose(conversion.handle);
  conversion.handle = 0;
  if (conversion.temp[0] && DosReplace(conversion.temp, conversion.target) != 0) ErrExit(ERR_WRITE, EXIT_WRITE);
  ForgetUpdateTemp(Written());
}

// Why the archive cannot be converted, or nullptr.
const char* Refusal(int form) {
  if (form == ARCFORM_NONE) return "%#w\n %s is not ZOK archive";
  if (arc.sfx_offset > 0) return "%#w\n %s already SFX";
  if (arc.not_first_volume) return "%#w\n %s is not first volume";
  if (arc.layout == LAYOUT_OLD) return "%#w\n %s - cannot convert to SFX archive with old format";
  return nullptr;
}

// Copies the entries behind the module; false (with its message) when an entry cannot
// be unpacked by the module.
bool CopyEntries(int archive) {
  char shown[UPDATE_TEMP_NAME_SIZE];
  int after_file = 1;
  while (CopyLeadingBlocks(archive, conversion.handle, after_file) == 1) {
    const FileHeader& h = arc.file_header;
    if (!IsDirectoryEntry(h.head_flags) && h.file_time > packing.latest_time) packing.latest_time = h.file_time;
    int dict = DictCode(h.head_flags);
    const char* problem = nullptr;
    if (h.unp_ver != 20)
      problem = "%#w\n Unknown method in %s";
    else if (!options.sfx_module[0] && dict >= 0x20 && dict <= 0x80)
      problem = "%#w\n Internal SFX doesn't support archives with dictionary size more than 64Kb";
    if (problem != nullptr) {
      PlaySignal(SIGNAL_ALERT);
      MsgPrintf(problem, ShownName(frame.archive_name, shown, sizeof shown));
      CountFailure();
      return false;
    }
    WriteHeader(BLOCK_FILE, conversion.handle);
    CopyExactly(archive, conversion.handle, h.head_size - FILE_HEADER_SIZE - h.name_size + h.pack_size);
  }
  return true;
}

// Converts the archive open on `archive`; true when NAME.EXE was made.
bool ConvertOne(int archive) {
  packing.latest_time = 0;
  ShowArchiveComment();
  SelectWindow(FileWindow);
  if (!CreateTarget()) return false;
  uint32_t module_size = PutSfxModule(conversion.handle);
  SafeSeek(archive, MARKER_SIZE + MAIN_HEADER_SIZE, DOS_SEEK_SET);
  arc.main_header.head_flags &= static_cast<uint16_t>(~(ARC_AV | ARC_RECOVERY));
  arc.main_header.av_pos = 0;
  StartNewArchive(archive, conversion.handle);
  if (!CopyEntries(archive)) {
    DropTarget();
    return false;
  }
  arc.sfx_offset = module_size;  // the new file's positions from here on
  AddClosingBlocks(conversion.handle, false, conversion.target);
  CommitTarget();
  SelectWindow(FileWindow);
  MsgPrintf("%` Ok");
  return true;
}

}  // namespace

void ConvertToSfx() {
  DrawWorkScreen(2);
  MsgPrintf("%ws\n Convert archives to SFX");
  RequireArchiveNames();  // a name that finds no archive is an error, as for the reading commands
  int32_t seen = 0, converted = 0;
  char shown[UPDATE_TEMP_NAME_SIZE];
  while (NextArchiveName()) {
    seen++;
    ShowStatistics(1, seen, converted);
    MsgPrintf("%wf\n Converting  %-45s", ShownArchiveName());
    conversion = Conversion{};
    int archive = DosOpen(frame.archive_name, DOS_READ | DOS_DENY_WRITE);
    if (archive < 0) {
      PlaySignal(SIGNAL_ALERT);
      MsgPrintf("%#w\n Cannot open  %s", ShownName(frame.archive_name, shown, sizeof shown));
      CountFailure();
      continue;
    }
    arc.archive_handle = archive;
    int form = IsArchive();
    const char* refusal = Refusal(form);
    if (refusal != nullptr) {
      MsgPrintf(refusal, ShownName(frame.archive_name, shown, sizeof shown));
      CountFailure();
    } else if (ConvertOne(archive))
      converted++;
    SafeClose(archive);
    arc.archive_handle = 0;
    ShowStatistics(1, seen, converted);
  }
  MsgPrintf("%ws%#g\n Done");
}
