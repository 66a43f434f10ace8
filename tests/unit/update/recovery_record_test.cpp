// recovery_record_test.cpp - the recovery record on real archives: sector counts, the
// record's layout checked against the bytes it covers, every path that finishes an
// archive (new, update, delete, volumes, command rr), and the repair's building blocks
// (the three rebuild tries, the check of a found ProtectHeader).
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "update/repair.h"

#include "recovery_fixture.h"

namespace recovery_test {
namespace {

TEST(SetRecoverySectors, Table) {
  struct Case {
    uint8_t setting;
    uint32_t size;
    uint32_t n;
  } cases[] = {
      {255, 40000, 2},  {255, 49999, 2},   {255, 50000, 4},  {255, 300000, 4}, {255, 499999, 4},
      {255, 500000, 8}, {255, 2000000, 8}, {5, 2000000, 5},  {9, 2000000, 8},  {8, 700, 2},
      {255, 100, 1},    {255, 1024, 2},    {3, 1023, 2},     {0, 100000, 0},
  };
  for (const Case& c : cases) {
    StartRecoveryRun(c.setting);
    EXPECT_EQ(SetRecoverySectors(c.size), c.n) << "setting " << int(c.setting) << " size " << c.size;
    // N is kept for the rest of the command: a second call starts from it.
    EXPECT_EQ(SetRecoverySectors(c.size), c.n);
  }
}

// Every check of a record made by the program, with the expected sector count.
void ExpectRecord(const std::string& bytes, uint32_t n, const std::string& what) {
  RecordCheck r = CheckRecord(bytes);
  ASSERT_TRUE(r.present) << what;
  EXPECT_TRUE(r.flag) << what;
  EXPECT_TRUE(r.header_ok) << what;
  EXPECT_TRUE(r.ends_file) << what;
  EXPECT_EQ(r.sectors, n) << what;
  EXPECT_EQ(r.total_blocks, (r.position + 511) / 512) << what;
  EXPECT_EQ(r.add_size, 2 * r.total_blocks + 512 * n) << what;
  EXPECT_TRUE(r.words_ok) << what;
  EXPECT_TRUE(r.parity_ok) << what;
}

class RecordOnArchives : public RecoveryTest {};

TEST_F(RecordOnArchives, SectorCountsOfRealArchives) {
  struct Case {
    std::vector<std::string> files;
    size_t cut;           // use only the first bytes of the (single) file; 0 = whole
    uint8_t setting;
    bool by_command;      // rr on an archive made without a record, else -rr while adding
    uint32_t n;
    uint32_t min_size, max_size;  // the covered size the case is about
  } cases[] = {
      {{"calgary/progc"}, 0, 255, false, 2, 39000, 41000},
      {{"calgary/obj2", "calgary/paper1"}, 0, 255, false, 4, 299000, 301000},
      {{"calgary/book1", "calgary/book2", "calgary/pic", "calgary/news"}, 0, 255, false, 8, 2000000, 2400000},
      {{"calgary/progc"}, 0, 5, true, 5, 39000, 41000},
      {{"calgary/progc"}, 0, 9, false, 8, 39000, 41000},
      {{"calgary/paper4"}, 600, 8, true, 2, 600, 720},
  };
  for (const Case& c : cases) {
    ResetState();
    std::vector<std::string> names = Corpus(c.files);
    if (names.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    if (c.cut) WriteFile(names[0], ReadFile(names[0]).substr(0, c.cut));
    fs::remove("T.ZOK");
    setup.recovery_size = c.by_command ? 0 : c.setting;
    Run("A", names);
    if (c.by_command) {
      ResetState();
      Protect(c.setting);
    }
    std::string bytes = ReadFile("T.ZOK");
    RecordCheck r = CheckRecord(bytes);
    std::string what = names[0] + " setting " + std::to_string(c.setting);
    EXPECT_GE(r.position, c.min_size) << what;
    EXPECT_LE(r.position, c.max_size) << what;
    ExpectRecord(bytes, c.n, what);
  }
}

TEST_F(RecordOnArchives, SolidUpdateDeleteAndRemoval) {
  std::vector<std::string> names = Corpus({"calgary/paper1", "calgary/paper2", "calgary/progc", "calgary/obj1"});
  if (names.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  // A new solid archive, packed.
  setup.level = 3;
  options.solid_mode = 1;
  setup.recovery_size = 255;
  Run("A", {names[0], names[1], names[2]});
  std::string solid = ReadFile("T.ZOK");
  EXPECT_TRUE(GetLe16(reinterpret_cast<const uint8_t*>(solid.data()) + 10) & ARC_SOLID);
  ExpectRecord(solid, 4, "new solid archive");

  // Updating it: the old record is dropped and a new one covers the new contents.
  ResetState();
  setup.level = 3;
  setup.recovery_size = 2;
  Run("A", {names[3]});
  std::string updated = ReadFile("T.ZOK");
  ExpectRecord(updated, 2, "updated solid archive");
  EXPECT_GT(CheckRecord(updated).position, CheckRecord(solid).position);

  // A rewrite without -rr leaves no record and clears the flag.
  ResetState();
  Run("D", {names[3]});
  RecordCheck none = CheckRecord(ReadFile("T.ZOK"));
  EXPECT_FALSE(none.present);
  EXPECT_FALSE(none.flag);

  // Deleting with -rr adds one.
  ResetState();
  setup.recovery_size = 3;
  Run("D", {names[2]});
  ExpectRecord(ReadFile("T.ZOK"), 3, "after delete");

  // rr0 rebuilds the archive without it: the same bytes as before the record.
  std::string with_record = ReadFile("T.ZOK");
  ResetState();
  Protect(0);
  std::string without = ReadFile("T.ZOK");
  RecordCheck w = CheckRecord(with_record);
  ASSERT_TRUE(w.present);
  std::string expected = with_record.substr(0, w.position);
  expected[10] = static_cast<char>(expected[10] & ~ARC_RECOVERY);
  MainHeader m;
  ParseMainHeader(reinterpret_cast<const uint8_t*>(expected.data()) + 7, &m);
  PutLe16(reinterpret_cast<uint8_t*>(expected.data()) + 7, MainHeaderCrc(m));
  EXPECT_EQ(without, expected);
  EXPECT_FALSE(CheckRecord(without).present);
}

TEST_F(RecordOnArchives, EveryVolumeCarriesItsOwnRecordWithinItsSize) {
  std::vector<std::string> names = Corpus({"calgary/paper1", "calgary/paper2", "calgary/obj2"});
  if (names.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  options.volumes = true;
  options.volume_size = 60000;
  setup.recovery_size = 255;  // N fixed from the volume size: 4, also for the small last volume
  Run("A", names);
  std::vector<std::string> volumes = {"T.ZOK"};
  for (int i = 0; fs::exists("T.Z0" + std::to_string(i)); i++) volumes.push_back("T.Z0" + std::to_string(i));
  ASSERT_GE(volumes.size(), 5u);
  for (const auto& v : volumes) {
    std::string bytes = ReadFile(v);
    EXPECT_LE(bytes.size(), 60000u) << v;
    ExpectRecord(bytes, 4, v);
  }
}

// The three tries: one damaged sector is always rebuilt by the whole slot; two in one
// slot only when one's damage lies wholly before the other's.
TEST(RebuildSector, Tries) {
  std::mt19937 random(7);
  struct Case {
    int first_from, first_to;    // damaged bytes of the sector being rebuilt
    int second_from, second_to;  // damaged bytes of another sector of its slot (-1: none)
    bool rebuilt;
  } cases[] = {
      {0, 512, -1, -1, true},    {300, 301, -1, -1, true},  {0, 256, 256, 512, true},
      {256, 512, 0, 256, true},  {10, 20, 30, 40, true},    {0, 300, 200, 512, false},
      {100, 200, 150, 160, false}, {0, 512, 0, 1, false},
  };
  for (const Case& c : cases) {
    uint8_t good[512], sector[512], slot[512] = {};
    for (auto& b : good) b = static_cast<uint8_t>(random());
    std::memcpy(sector, good, 512);
    for (int i = c.first_from; i < c.first_to; i++) {
      uint8_t d = static_cast<uint8_t>(random() % 255 + 1);
      sector[i] ^= d;
      slot[i] ^= d;
    }
    for (int i = c.second_from; i >= 0 && i < c.second_to; i++) slot[i] ^= static_cast<uint8_t>(random() % 255 + 1);
    uint8_t before[512];
    std::memcpy(before, sector, 512);
    int result = RebuildSector(sector, slot, SectorCheckWord(good));
    EXPECT_EQ(result, c.rebuilt ? 1 : 0) << c.first_from << ".." << c.first_to;
    EXPECT_EQ(std::memcmp(sector, c.rebuilt ? good : before, 512), 0) << c.first_from << ".." << c.first_to;
  }
}

TEST(ProtectHeaderFits, OnlyARecordThatMatchesItsPlace) {
  auto make = [](uint32_t position, uint16_t n) {
    ProtectHeader h;
    h.rec_sectors = n;
    h.total_blocks = (position + 511) / 512;
    h.add_size = 2 * h.total_blocks + 512 * n;
    h.head_crc = ProtectHeaderCrc(h);
    return h;
  };
  const uint32_t P = 10000;
  const int64_t length = P + 26 + 2 * 20 + 512 * 4;
  EXPECT_EQ(ProtectHeaderFits(make(P, 4), P, length), 1);
  EXPECT_EQ(ProtectHeaderFits(make(P, 4), P, length - 1), 0) << "data past the end";
  EXPECT_EQ(ProtectHeaderFits(make(P, 4), P + 512, length + 512), 0) << "sector count of another place";
  EXPECT_EQ(ProtectHeaderFits(make(P, 0), P, length), 0) << "no parity sectors";
  EXPECT_EQ(ProtectHeaderFits(make(P, 9), P, length + 5 * 512), 0) << "more than 8";
  ProtectHeader h = make(P, 4);
  h.add_size += 2;
  h.head_crc = ProtectHeaderCrc(h);
  EXPECT_EQ(ProtectHeaderFits(h, P, length + 2), 0) << "add_size off the layout";
  h = make(P, 4);
  h.rec_version = 21;
  h.head_crc = ProtectHeaderCrc(h);
  EXPECT_EQ(ProtectHeaderFits(h, P, length), 0) << "newer version";
  h = make(P, 4);
  h.head_crc ^= 1;
  EXPECT_EQ(ProtectHeaderFits(h, P, length), 0) << "check value";
}

}  // namespace
}  // namespace recovery_test

namespace recovery_test {
namespace {

// Repairs `bytes` in-process; returns RecoverSectors' result.
int Recover(const std::string& bytes, std::string* rebuilt) {
  WriteFile("D.ZOK", bytes);
  arc = ArchiveState{};
  arc.archive_handle = DosOpen("D.ZOK", DOS_READ);
  int out = DosCreate("R.ZOK", 0);
  repair = RepairState{};
  int result = RecoverSectors(out);
  DosClose(out);
  DosClose(arc.archive_handle);
  arc.archive_handle = 0;
  *rebuilt = ReadFile("R.ZOK");
  return result;
}

// The walk over the rebuilt headers, on records forged so that the tries go wrong in a
// known way: the parity of the sector's slot gets an extra change e, and the sector's
// stored word is that of (good sector ^ e), so the whole-slot try "succeeds" with e in.
TEST_F(RecordOnArchives, HeaderWalkAfterTheRebuild) {
  std::vector<std::string> names = Corpus({"calgary/paper4", "calgary/paper5", "calgary/progc"});
  if (names.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  setup.recovery_size = 2;
  Run("A", names);
  const std::string good = ReadFile("T.ZOK");
  RecordCheck r = CheckRecord(good);
  ASSERT_TRUE(r.present);
  const uint8_t* g = reinterpret_cast<const uint8_t*>(good.data());
  // The second entry's header: where it lies, and a sector of pure file data.
  uint32_t second = 20 + GetLe16(g + 20 + 5) + GetLe32(g + 20 + 7);
  uint32_t header_sector = (second + 10) / 512, data_sector = header_sector + 4;
  ASSERT_EQ(good[second + 2], static_cast<char>(BLOCK_FILE));
  ASSERT_LT(second + 40, (header_sector + 1) * 512) << "header within one sector";

  struct Case {
    const char* what;
    uint32_t sector;
    uint32_t damage_at;  // offset in the sector that is damaged (the same byte changes in e)
    bool forge_word;     // the stored word matches the damaged sector: damage unseen
    int result;
    const char* line;
  } cases[] = {
      {"wrong rebuild in a header", header_sector, (second + 12) % 512, false, 1,
       "rebuilt inside a broken header - cannot recover data"},
      {"unseen damage in a header", header_sector, (second + 12) % 512, true, 1, "broken - cannot recover data"},
      {"wrong rebuild in file data", data_sector, 100, false, 2, nullptr},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    uint8_t* b = reinterpret_cast<uint8_t*>(bad.data());
    uint32_t at = 512 * c.sector + c.damage_at;
    uint8_t* word = b + r.position + 26 + 2 * c.sector;
    uint8_t* slot = b + r.position + 26 + 2 * r.total_blocks + 512 * (c.sector % r.sectors);
    b[at] ^= 0x40;  // the damage
    uint8_t sector[512];
    if (c.forge_word) {
      std::memcpy(sector, b + 512 * c.sector, 512);
      slot[c.damage_at] ^= 0x40;  // the parity agrees with the damaged sector
      PutLe16(word, SectorCheckWord(sector));
    } else {
      slot[c.damage_at + 1] ^= 0x01;  // e: one more byte that the whole-slot try changes
      std::memcpy(sector, g + 512 * c.sector, 512);
      sector[c.damage_at + 1] ^= 0x01;
      PutLe16(word, SectorCheckWord(sector));
    }
    ::testing::internal::CaptureStdout();
    std::string rebuilt;
    int result = Recover(bad, &rebuilt);
    std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.what << "\n" << text;
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
    }
    EXPECT_NE(rebuilt.substr(0, r.position), good.substr(0, r.position)) << c.what;
  }
}

}  // namespace
}  // namespace recovery_test
