// authenticity.cpp - AddAuthenticity: the AvHeader and its data appended to a finished
// archive or volume.
//
// The MainHeader is written with ARC_AV and av_pos first, so the check value of the data
// covers the header as it stays. Volumes carry the stored form (its size is fixed, so
// the room for it can be reserved in every volume); other archives the packed form.
#include "update/authenticity.h"

#include <algorithm>
#include <cstring>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/av_data.h"
#include "frame/av_settings.h"
#include "frame/state.h"
#include "memory/work_area.h"
#include "update/codec_link.h"

namespace {

// The archive's file name without drive and directories.
const char* FileNamePart(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  return base;
}

void FillData(int handle, bool changed, const char* path, uint8_t* data) {
  FormatAvTime(DosFileTime(handle), data + AV_TIME_TEXT);
  data[AV_MODIFIED] = changed ? 1 : 0;
  const char* name = FileNamePart(path);
  std::memcpy(data + AV_NAME, name, std::min(std::strlen(name), AV_NAME_SIZE));
  std::memcpy(data + AV_OWNER, av_settings.owner, std::min(std::strlen(av_settings.owner), AV_OWNER_SIZE));
}

}  // namespace

void AddAuthenticity(int handle, bool changed, const char* name) {
  if (!setup.put_av || arc.layout == LAYOUT_OLD) return;
  const bool volume = (arc.main_header.head_flags & ARC_VOLUME) != 0;
  if (memory.pack_memory_low && !volume) {
    MessageBox("Not enough memory", "Cannot put authenticity verification", 4, 5000);
    return;
  }
  MsgPrintf("%ws\n Adding authenticity verification ");
  uint8_t data[AV_DATA_SIZE + CIPHER_BLOCK_SIZE] = {};  // room for the cipher's padding
  FillData(handle, changed, name ? name : frame.archive_name, data);

  const uint32_t av_pos = static_cast<uint32_t>(SafeSeek(handle, 0, DOS_SEEK_END));
  arc.main_header.head_flags |= ARC_AV;
  if (setup.recovery_size) arc.main_header.head_flags |= ARC_RECOVERY;  // it follows this block
  else arc.main_header.head_flags &= static_cast<uint16_t>(~ARC_RECOVERY);
  arc.main_header.av_pos = av_pos;
  SafeSeek(handle, static_cast<int64_t>(arc.sfx_offset) + MARKER_SIZE, DOS_SEEK_SET);
  WriteHeader(BLOCK_MAIN, handle);
  uint32_t check = 0;
  ArchiveCheckValue(handle, av_pos, &check);
  PutLe32(data + AV_CHECK_VALUE, check);
  const uint32_t data_crc = ~Crc32(0xFFFFFFFFu, data, AV_DATA_SIZE);

  SaveCipherState();
  SetPasswordKey(av_settings.key);
  cipher.cipher_version = CIPHER_BLOCK;
  AvHeader& h = arc.av_header;
  h = AvHeader{};
  h.av_crc = data_crc;
  SafeSeek(handle, av_pos, DOS_SEEK_SET);
  if (volume) {
    h.method = '0';
    h.head_size = AV_STORED_HEAD_SIZE;
    WriteHeader(BLOCK_AV, handle);
    EncipherStoredAv(data);
    SafeWrite(handle, data, AV_DATA_SIZE);
  } else {
    uint8_t placeholder[AV_HEADER_SIZE] = {};
    SafeWrite(handle, placeholder, sizeof placeholder);
    uint32_t source_crc = 0;
    uint32_t packed = PackMemoryTo(handle, data, AV_DATA_SIZE, AV_CHAIN_LIMIT, &source_crc);
    h.method = '4';
    h.head_size = static_cast<uint16_t>(AV_HEADER_SIZE + packed);
    h.av_crc = ~source_crc;
    SafeSeek(handle, av_pos, DOS_SEEK_SET);
    WriteHeader(BLOCK_AV, handle);
  }
  // The next block (the recovery record) is appended behind this one.
  SafeSeek(handle, 0, DOS_SEEK_END);
  SetPasswordKey(options.password);
  RestoreCipherState();
}
