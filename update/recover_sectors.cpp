// recover_sectors.cpp - RecoverSectors: finding the recovery record, rebuilding damaged
// sectors from its parity, and checking the rebuilt archive's headers.
//
// The record is first looked for by walking the blocks; when the walk does not reach a
// usable ProtectHeader, the whole file is searched in 4,096-byte windows that overlap by
// 25 bytes. A header is only used when it fits the file (ProtectHeaderFits), so damage
// that hits the record itself can never make the repair read past the end.
//
// The 16-bit check words let a wrongly rebuilt sector pass now and then (the tries test
// up to 1,025 candidates against 65,536 values), and a damaged sector may keep its word
// (1 in 65,536). After the rebuild, the output's block headers are walked once more: a
// rebuilt sector inside a header whose check value then fails is reported as not
// recovered, and a broken header that no rebuilt sector explains is reported too; both
// count as failures.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/checksum.h"
#include "console/msg_printf.h"
#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "frame/err_exit.h"
#include "update/finish_archive.h"
#include "update/recovery_record.h"
#include "update/repair.h"

namespace {

constexpr uint32_t SECTOR = RECOVERY_SECTOR_SIZE;
constexpr size_t SEARCH_WINDOW = 4096;
constexpr size_t SEARCH_STEP = SEARCH_WINDOW - PROTECT_HEADER_SIZE + 1;  // 4071
constexpr uint32_t SECTORS_PER_PIECE = 2048;

uint32_t SectorsOf(uint32_t size) { return (size + SECTOR - 1) / SECTOR; }

// The covered area is read in pieces of up to 2,048 sectors.
size_t PieceSize(uint32_t covered) {
  uint32_t sectors = SectorsOf(covered) < SECTORS_PER_PIECE ? SectorsOf(covered) : SECTORS_PER_PIECE;
  return static_cast<size_t>(sectors) * SECTOR;
}

// The ProtectHeader reached by walking the blocks, when it is usable.
bool FindByWalk(int64_t length, RecoveryRecordPlace* place) {
  if (arc.layout != LAYOUT_CURRENT) return false;
  SkipMainComment();
  if (ReadHeader(BLOCK_PROTECT) <= 0 || arc.block.head_type != BLOCK_PROTECT) return false;
  uint8_t raw[PROTECT_HEADER_SIZE];
  if (ReadZeroFilled(arc.archive_handle, arc.block_pos, raw, sizeof raw) != static_cast<long>(sizeof raw)) return false;
  ParseProtectHeader(raw, &place->header);
  place->position = arc.block_pos;
  return ProtectHeaderFits(place->header, place->position, length) != 0;
}

// The whole-file search: the first find of a window ends it, a later window's find
// replaces an earlier one.
bool FindBySearch(int64_t length, RecoveryRecordPlace* place) {
  static uint8_t window[SEARCH_WINDOW];
  bool found = false;
  for (int64_t start = 0; start < length; start += SEARCH_STEP) {
    long got = ReadZeroFilled(arc.archive_handle, start, window, sizeof window);
    for (long at = 0; at + static_cast<long>(PROTECT_HEADER_SIZE) <= got; at++) {
      if (window[at + 2] != BLOCK_PROTECT || std::memcmp(window + at + 18, PROTECT_MARK, 8) != 0) continue;
      ProtectHeader h;
      ParseProtectHeader(window + at, &h);
      uint32_t position = static_cast<uint32_t>(start + at);
      if (!ProtectHeaderFits(h, position, length)) continue;
      place->header = h;
      place->position = position;
      found = true;
      break;
    }
    if (start + got >= length) break;
  }
  return found;
}

void XorInto(uint8_t* target, const uint8_t* source, size_t count) {
  for (size_t i = 0; i < count; i++) target[i] ^= source[i];
}

// Every slot ends as the XOR of the changes in its damaged sectors.
std::vector<uint8_t> ParityDifference(const RecoveryRecordPlace& place) {
  const ProtectHeader& h = place.header;
  std::vector<uint8_t> slots(static_cast<size_t>(h.rec_sectors) * SECTOR, 0);
  std::vector<uint8_t> piece(PieceSize(place.position));
  uint32_t k = 0;
  for (uint64_t pos = 0; pos < place.position; pos += SECTORS_PER_PIECE * SECTOR) {
    uint32_t want = static_cast<uint32_t>(place.position - pos < piece.size() ? place.position - pos : piece.size());
    ReadZeroFilled(arc.archive_handle, pos, piece.data(), SectorsOf(want) * SECTOR);
    std::memset(piece.data() + want, 0, SectorsOf(want) * SECTOR - want);  // padding, whatever follows
    for (uint32_t at = 0; at < want; at += SECTOR, k++)
      XorInto(slots.data() + static_cast<size_t>(k % h.rec_sectors) * SECTOR, piece.data() + at, SECTOR);
  }
  std::vector<uint8_t> stored(slots.size());
  ReadZeroFilled(arc.archive_handle, static_cast<int64_t>(place.position) + PROTECT_HEADER_SIZE + 2 * static_cast<int64_t>(h.total_blocks),
         stored.data(), stored.size());
  XorInto(slots.data(), stored.data(), slots.size());
  return slots;
}

void ReportRecovery(uint32_t k, bool rebuilt) {
  MsgPrintf("%wf\n Sector %ld (offsets %lX...%lX) damaged", static_cast<long>(k), static_cast<long>(k) * SECTOR,
            (static_cast<long>(k) + 1) * SECTOR);
  MsgPrintf(rebuilt ? " - data recovered" : " - cannot recover data");
}

// The check pass: every sector read, compared with its word, rebuilt when it differs,
// and written to output.
void CheckPass(const RecoveryRecordPlace& place, const std::vector<uint8_t>& slots, int output) {
  const ProtectHeader& h = place.header;
  std::vector<uint8_t> words(2 * static_cast<size_t>(h.total_blocks));
  ReadZeroFilled(arc.archive_handle, static_cast<int64_t>(place.position) + PROTECT_HEADER_SIZE, words.data(), words.size());
  std::vector<uint8_t> piece(PieceSize(place.position));
  uint32_t k = 0;
  SafeSeek(output, 0, DOS_SEEK_SET);
  for (uint64_t pos = 0; pos < place.position; pos += SECTORS_PER_PIECE * SECTOR) {
    uint32_t want = static_cast<uint32_t>(place.position - pos < piece.size() ? place.position - pos : piece.size());
    ReadZeroFilled(arc.archive_handle, pos, piece.data(), SectorsOf(want) * SECTOR);
    std::memset(piece.data() + want, 0, SectorsOf(want) * SECTOR - want);
    for (uint32_t at = 0; at < want; at += SECTOR, k++) {
      uint8_t* sector = piece.data() + at;
      uint16_t word = GetLe16(words.data() + 2 * static_cast<size_t>(k));
      if (SectorCheckWord(sector) == word) continue;
      repair.damaged.push_back(k);
      const uint8_t* slot = slots.data() + static_cast<size_t>(k % h.rec_sectors) * SECTOR;
      bool rebuilt = RebuildSector(sector, slot, word) != 0;
      if (rebuilt) {
        repair.recovered.push_back(k);
      } else {
        repair.failures++;
      }
      ReportRecovery(k, rebuilt);
    }
    SafeWrite(output, piece.data(), want);
  }
}

bool Overlaps(uint32_t k, uint32_t from, uint32_t to) {
  return static_cast<uint64_t>(k) * SECTOR < to && (static_cast<uint64_t>(k) + 1) * SECTOR > from;
}

bool TouchesRebuilt(uint32_t from, uint32_t to) {
  for (uint32_t k : repair.recovered)
    if (Overlaps(k, from, to)) return true;
  return false;
}

// A header whose check fails covers [from, to) of the rebuilt archive. Every rebuilt
// sector there is reported as not recovered after all, unless a sector that could not
// be rebuilt lies there too and explains the failure. When neither explains it, a
// damaged sector kept its check word by chance: the header is reported, and counted as
// a failure.
void ReportBrokenHeader(uint32_t from, uint32_t to) {
  for (uint32_t k : repair.damaged)
    if (Overlaps(k, from, to) && std::find(repair.recovered.begin(), repair.recovered.end(), k) == repair.recovered.end())
      return;
  bool explained = false;
  for (uint32_t k : repair.recovered) {
    if (!Overlaps(k, from, to)) continue;
    explained = true;
    if (std::find(repair.revoked.begin(), repair.revoked.end(), k) != repair.revoked.end()) continue;
    repair.revoked.push_back(k);
    repair.failures++;
    MsgPrintf("%wf%#w\n Sector %ld (offsets %lX...%lX) rebuilt inside a broken header - cannot recover data",
              static_cast<long>(k), static_cast<long>(k) * SECTOR, (static_cast<long>(k) + 1) * SECTOR);
  }
  if (!explained) {
    repair.failures++;
    MsgPrintf("%wf%#w\n Header at offsets %lX...%lX broken - cannot recover data", static_cast<long>(from),
              static_cast<long>(to));
  }
}

// The start of the current-layout archive in the rebuilt file (a MarkerBlock followed by
// a MainHeader type byte in the first 131,072 bytes), or -1.
int64_t FindMarker(int output, int64_t length) {
  constexpr size_t LOOK = 131072 + 16;
  std::vector<uint8_t> head(static_cast<size_t>(length < static_cast<int64_t>(LOOK) ? length : LOOK));
  long got = ReadZeroFilled(output, 0, head.data(), head.size());
  for (long at = 0; at + 10 <= got; at++)
    if (std::memcmp(head.data() + at, MARKER_BYTES, MARKER_SIZE) == 0 && head[at + 9] == BLOCK_MAIN) return at;
  return -1;
}

// The walk over the rebuilt archive's block headers up to the record. Each header with a
// check value is checked; a sub-block only when no rebuilt sector touches it; any other
// block type is wrong there. After a header that fails, the walk goes on by its sizes
// only as long as the headers it then meets are good: a sub-block, or a second failure in
// a row, ends it (the sizes cannot be trusted any more).
void WalkRebuiltHeaders(int output, uint32_t covered) {
  int64_t length = SafeSeek(output, 0, DOS_SEEK_END);
  int64_t start = FindMarker(output, length);
  if (start < 0) {
    ReportBrokenHeader(0, MARKER_SIZE + MAIN_HEADER_SIZE);
    return;
  }
  uint8_t raw[FILE_HEADER_SIZE];
  ReadZeroFilled(output, start + MARKER_SIZE, raw, MAIN_HEADER_SIZE);
  MainHeader main;
  ParseMainHeader(raw, &main);
  uint32_t main_pos = static_cast<uint32_t>(start + MARKER_SIZE);
  bool doubtful = false;  // the last header failed: the walk is on probation
  if (MainHeaderCrc(main) != main.head_crc) {
    ReportBrokenHeader(static_cast<uint32_t>(start), main_pos + MAIN_HEADER_SIZE);
    doubtful = true;
  }
  if (main.head_size < MAIN_HEADER_SIZE) return;
  if ((main.head_flags & ARC_COMMENT) && main.head_size >= MAIN_HEADER_SIZE + COMMENT_HEADER_SIZE) {
    ReadZeroFilled(output, main_pos + MAIN_HEADER_SIZE, raw, COMMENT_HEADER_SIZE);
    CommentHeader c;
    ParseCommentHeader(raw, &c);
    if (c.head_type == BLOCK_COMMENT && CommentHeaderCrc(c) != c.head_crc)
      ReportBrokenHeader(main_pos + MAIN_HEADER_SIZE, main_pos + MAIN_HEADER_SIZE + COMMENT_HEADER_SIZE);
  }
  uint64_t pos = main_pos + main.head_size;
  while (pos + BLOCK_HEADER_SIZE <= static_cast<uint64_t>(length) && pos < covered) {
    long got = ReadZeroFilled(output, static_cast<int64_t>(pos), raw, FILE_HEADER_SIZE);
    BlockHeader b;
    ParseBlockHeader(raw, &b);
    uint32_t checked = 0;  // bytes of the header its check covers
    bool good = true;
    if (b.head_type == BLOCK_FILE) {
      FileHeader f;
      ParseFileHeader(raw, &f);
      size_t name_bytes = f.name_size < MAX_NAME_SIZE ? f.name_size : MAX_NAME_SIZE;
      char name[FILE_NAME_BUFFER] = {};
      ReadZeroFilled(output, static_cast<int64_t>(pos) + FILE_HEADER_SIZE, reinterpret_cast<uint8_t*>(name), name_bytes);
      checked = static_cast<uint32_t>(FILE_HEADER_SIZE + name_bytes);
      good = got == static_cast<long>(FILE_HEADER_SIZE) && FileHeaderCrc(f, name) == f.head_crc;
    } else if (b.head_type == BLOCK_AV) {
      AvHeader a;
      ParseAvHeader(raw, &a);
      checked = AV_HEADER_SIZE;
      good = AvHeaderCrc(a) == a.head_crc;
    } else {
      // A sub-block has no check value: one that a rebuilt sector touches cannot be
      // trusted. No writer puts any other block in front of the record.
      checked = BLOCK_HEADER_SIZE;
      good = b.head_type == BLOCK_SUB && !TouchesRebuilt(static_cast<uint32_t>(pos), static_cast<uint32_t>(pos) + checked);
    }
    if (!good) {
      if (doubtful) break;  // sizes from a broken header led here: nothing to say of it
      ReportBrokenHeader(static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + checked));
    }
    if ((b.head_type == BLOCK_SUB && doubtful) || b.head_size < BLOCK_HEADER_SIZE) break;
    doubtful = !good;
    pos += static_cast<uint64_t>(b.head_size) + b.add_size;
  }
}

}  // namespace

int ProtectHeaderFits(const ProtectHeader& h, uint32_t position, int64_t file_length) {
  if (h.head_type != BLOCK_PROTECT || ProtectHeaderCrc(h) != h.head_crc) return 0;
  if (h.rec_version > RECOVERY_VERSION || h.rec_sectors < 1 || h.rec_sectors > RECOVERY_MAX_SECTORS) return 0;
  if (h.total_blocks != SectorsOf(position) || position == 0) return 0;
  uint64_t add = 2 * static_cast<uint64_t>(h.total_blocks) + static_cast<uint64_t>(SECTOR) * h.rec_sectors;
  if (h.add_size != add) return 0;
  return static_cast<uint64_t>(position) + PROTECT_HEADER_SIZE + add <= static_cast<uint64_t>(file_length) ? 1 : 0;
}

int RebuildSector(uint8_t* sector, const uint8_t* slot, uint16_t word) {
  uint8_t trial[SECTOR];
  for (uint32_t i = 0; i < SECTOR; i++) trial[i] = sector[i] ^ slot[i];
  bool found = SectorCheckWord(trial) == word;
  if (!found) {
    std::memcpy(trial, sector, SECTOR);
    for (uint32_t i = 0; i < SECTOR && !found; i++) {
      trial[i] ^= slot[i];
      found = slot[i] != 0 && SectorCheckWord(trial) == word;
    }
  }
  if (!found) {
    std::memcpy(trial, sector, SECTOR);
    for (uint32_t i = SECTOR; i-- > 0 && !found;) {
      trial[i] ^= slot[i];
      found = slot[i] != 0 && SectorCheckWord(trial) == word;
    }
  }
  if (found) std::memcpy(sector, trial, SECTOR);
  return found ? 1 : 0;
}

int RecoverSectors(int output) {
  MsgPrintf("%wf\n Scanning...");
  int source = arc.archive_handle;
  int64_t length = SafeSeek(source, 0, DOS_SEEK_END);
  SafeSeek(source, 0, DOS_SEEK_SET);
  bool recognised = IsArchive() != ARCFORM_NONE;
  RecoveryRecordPlace place;
  bool found = false;
  if (!(recognised && !arc.main_header_broken && !(arc.main_header.head_flags & ARC_RECOVERY)))
    found = (recognised && FindByWalk(length, &place)) || FindBySearch(length, &place);
  if (!found) {
    SafeSeek(source, 0, DOS_SEEK_SET);
    MsgPrintf("%wf\n Data recovery record not found");
    return 0;
  }
  MsgPrintf("%wf\n Data recovery record found");
  std::vector<uint8_t> slots = ParityDifference(place);
  CheckPass(place, slots, output);
  SafeSeek(source, place.position, DOS_SEEK_SET);
  CopyBytes(source, output, COPY_TO_END);
  WalkRebuiltHeaders(output, place.position);
  SafeSeek(source, 0, DOS_SEEK_SET);
  return repair.failures ? 1 : 2;
}
