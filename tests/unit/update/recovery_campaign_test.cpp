// recovery_campaign_test.cpp - seeded fault injection over real archives of corpus
// data with a recovery record, run through RecoverSectors in-process.
//
// Each trial damages sectors of the covered area of one archive and repairs it:
//   - one damaged sector per parity slot (any number of slots, any damage): the repair
//     must give the archive back byte for byte;
//   - two damaged sectors in one slot: a sector whose damage the prefix or suffix try
//     can reach (computed exactly from the slot) must be rebuilt, any other must be
//     reported as not recoverable. The 16-bit check words let such a sector pass as
//     rebuilt now and then; the campaign counts how often, and how often the header
//     walk after the rebuild catches it.
// The trial count is ZOK_RECOVERY_TRIALS (default 3,000; 150 under the sanitizers, where
// the same code runs ten times slower); `make campaign` runs 100,000. The measurements
// are printed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

#include "extract/extract_archives.h"
#include "format/archive_names.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "update/repair.h"

#include "recovery_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZOK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOK_UNDER_SANITIZER 1
#endif
#endif

namespace recovery_test {
namespace {

struct Sample {
  std::string name;
  std::string bytes;
  uint32_t covered = 0;  // the ProtectHeader's position
  uint32_t n = 0;
  uint32_t sectors = 0;
  std::vector<bool> header_sector;  // the sector holds bytes of a block header
  std::vector<bool> checked_byte;   // the byte is covered by a header check value
};

std::vector<Sample> samples;

// Marks the sectors that hold header bytes (the MarkerBlock and MainHeader, every block
// header up to the record).
void MarkHeaders(Sample* s) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s->bytes.data());
  s->header_sector.assign(s->sectors, false);
  s->checked_byte.assign(s->covered, false);
  auto mark = [&](size_t from, size_t to, size_t checked) {
    for (size_t k = from / 512; k < s->sectors && k * 512 < to; k++) s->header_sector[k] = true;
    for (size_t i = from; i < from + checked; i++) s->checked_byte[i] = true;
  };
  size_t pos = 7 + GetLe16(b + 12);
  mark(0, pos, 20);
  while (pos < s->covered) {
    uint16_t flags = GetLe16(b + pos + 3), size = GetLe16(b + pos + 5);
    uint32_t add = (flags & 0x8000) ? GetLe32(b + pos + 7) : 0;
    mark(pos, pos + size, b[pos + 2] == BLOCK_FILE ? 32 + GetLe16(b + pos + 26) : 0);
    pos += size + add;
  }
}

int TestArchive(const char* name) {
  if (memory.work_area == nullptr) AllocateMemory();
  frame.exit_code = 0;
  std::snprintf(frame.command, sizeof frame.command, "T");
  ClearArchiveNames();
  AddArchiveName(name);
  SetupMaskList();
  AddMask("*.*");
  options.with_paths = true;
  ExtractArchives();
  ClearMasks();
  return frame.exit_code;
}

// Quiet stdout while a trial's repair prints its sector lines.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

class RecoveryCampaign : public RecoveryTest {
 protected:
  // Builds the sample archives once in this test's scratch directory.
  bool BuildSamples() {
    if (!samples.empty()) return true;
    struct Spec {
      const char* name;
      std::vector<std::string> files;
      int level;
      bool solid;
      uint8_t setting;
      int slices;  // > 0: the files are cut into that many pieces of 0.5 to 1.5 KB (many headers)
    } specs[] = {
        {"PAPERS.ZOK", {"calgary/paper3", "calgary/paper4", "calgary/paper5", "calgary/paper6", "calgary/progc"},
         3, false, 255, 0},
        {"SOLID.ZOK", {"calgary/obj1", "calgary/progp", "calgary/paper2"}, 3, true, 2, 0},
        {"SLICES.ZOK", {"canterbury/alice29.txt"}, 0, false, 8, 40},
    };
    for (const Spec& spec : specs) {
      ResetState();
      std::vector<std::string> names = Corpus(spec.files);
      if (names.empty()) return false;
      if (spec.slices) {
        std::string text = ReadFile(names[0]);
        names.clear();
        std::mt19937 random(3);
        size_t at = 0;
        for (int i = 0; i < spec.slices; i++) {
          size_t size = 512 + random() % 1024;
          std::string name = "S" + std::to_string(i) + ".TXT";
          WriteFile(name, text.substr(at, size));
          FixTime(name);
          at += size;
          names.push_back(name);
        }
      }
      setup.level = static_cast<uint8_t>(spec.level);
      options.solid_mode = spec.solid ? 1 : 0;
      setup.recovery_size = spec.setting;
      Run("A", names, spec.name);
      Sample s;
      s.name = spec.name;
      s.bytes = ReadFile(spec.name);
      RecordCheck r = CheckRecord(s.bytes);
      if (!r.present || !r.parity_ok || !r.words_ok) return false;
      s.covered = r.position;
      s.n = r.sectors;
      s.sectors = r.total_blocks;
      MarkHeaders(&s);
      ResetState();
      if (TestArchive(spec.name) != 0) return false;  // the undamaged archive tests good
      samples.push_back(s);
    }
    return true;
  }
};

struct Damaged {
  std::string bytes;
  std::vector<uint32_t> sectors;            // the damaged sectors, ascending
  std::vector<std::vector<uint8_t>> diffs;  // their changes (512 bytes each)
};

// Changes bytes [from, to) of sector k (cut to the covered area) in one of four ways;
// at least one byte changes.
void DamageSector(const Sample& s, Damaged* d, uint32_t k, uint32_t from, uint32_t to, std::mt19937& random) {
  uint32_t length = std::min<uint32_t>(512, s.covered - 512 * k);
  to = std::min(to, length);
  if (from >= to) from = to - 1;
  uint8_t* p = reinterpret_cast<uint8_t*>(&d->bytes[512 * k]);
  std::vector<uint8_t> before(p, p + length);
  switch (random() % 4) {
    case 0: {  // a burst inside the range
      uint32_t a = from + random() % (to - from), b = a + 1 + random() % (to - a);
      for (uint32_t i = a; i < b; i++) p[i] ^= static_cast<uint8_t>(random() % 255 + 1);
      break;
    }
    case 1:  // the range read as zeros
      for (uint32_t i = from; i < to; i++) p[i] = 0;
      break;
    case 2:  // the range overwritten
      for (uint32_t i = from; i < to; i++) p[i] = static_cast<uint8_t>(random());
      break;
    default:  // a few scattered bytes
      for (int i = 0, m = 1 + random() % 8; i < m; i++) p[from + random() % (to - from)] ^= static_cast<uint8_t>(1 << (random() % 8));
  }
  if (std::equal(before.begin(), before.end(), p)) p[from] ^= 0x5A;
  std::vector<uint8_t> diff(512, 0);
  for (uint32_t i = 0; i < length; i++) diff[i] = before[i] ^ p[i];
  d->sectors.push_back(k);
  d->diffs.push_back(diff);
}

// Whether one of the three tries can give the sector back: the slot is its change
// alone (try 1), or a prefix or a suffix of the slot is exactly its change.
bool Reachable(const std::vector<uint8_t>& diff, const std::vector<uint8_t>& slot) {
  if (diff == slot) return true;
  int last = 511, first = 0;
  while (last >= 0 && diff[last] == 0) last--;
  while (first < 512 && diff[first] == 0) first++;
  bool prefix = true, suffix = true;
  for (int i = 0; i <= last; i++) prefix = prefix && diff[i] == slot[i];
  for (int i = first; i < 512; i++) suffix = suffix && diff[i] == slot[i];
  // The prefix stops somewhere from `last` on before the slot's next nonzero byte, the
  // suffix likewise below `first`: both exist once the damaged bytes match.
  return prefix || suffix;
}

uint32_t PickInSlot(const Sample& s, uint32_t slot, bool header, std::mt19937& random) {
  std::vector<uint32_t> choice;
  for (uint32_t k = slot; k < s.sectors; k += s.n)
    if (!header || s.header_sector[k]) choice.push_back(k);
  if (choice.empty())
    for (uint32_t k = slot; k < s.sectors; k += s.n) choice.push_back(k);
  return choice[random() % choice.size()];
}

struct Tally {
  uint64_t trials = 0, single_trials = 0, single_exact = 0, undetected = 0;
  uint64_t pair_trials = 0, reachable = 0, reachable_rebuilt = 0, reachable_wrong = 0, reachable_missed = 0;
  uint64_t unreachable = 0, unreachable_reported = 0;
  uint64_t false_pass = 0;         // sectors reported rebuilt with wrong bytes (both kinds above)
  uint64_t false_in_header = 0;    // ... whose wrong bytes touch bytes a header check covers
  uint64_t caught_by_walk = 0;     // ... of those, reported not recovered by the header walk
  uint64_t silent_wrong_results = 0, tested = 0;
  uint64_t silent_wrong_headers = 0;  // success reported with wrong header bytes
};

bool Contains(const std::vector<uint32_t>& v, uint32_t k) { return std::find(v.begin(), v.end(), k) != v.end(); }

TEST_F(RecoveryCampaign, SeededFaultInjection) {
  if (!BuildSamples()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
#ifdef ZOK_UNDER_SANITIZER
  uint64_t trials = 150;
#else
  uint64_t trials = 3000;
#endif
  if (const char* env = std::getenv("ZOK_RECOVERY_TRIALS")) trials = std::strtoull(env, nullptr, 10);
  std::mt19937 random(20240516);
  Tally t;
  // The trial files live in memory when the host has a tmpfs for it.
  std::string place = fs::is_directory("/dev/shm") ? "/dev/shm/zok-campaign-" + std::to_string(getpid()) + "-" : "";
  std::string damaged_name = place + "D.ZOK", rebuilt_name = place + "R.ZOK";
  {
    for (uint64_t trial = 0; trial < trials; trial++) {
      ResetState();
      const Sample& s = samples[trial % samples.size()];
      Damaged d{s.bytes, {}, {}};
      bool pair = random() % 2 == 0;
      uint32_t pair_slot = random() % s.n;
      std::vector<uint32_t> pair_sectors;
      if (pair) {
        // Two sectors of one slot: damage at opposite ends of the sector half the time.
        uint32_t k1 = PickInSlot(s, pair_slot, random() % 2, random), k2;
        do k2 = PickInSlot(s, pair_slot, random() % 2, random);
        while (k2 == k1);
        bool halves = random() % 2;
        bool first_low = random() % 2;
        DamageSector(s, &d, k1, halves ? (first_low ? 0 : 256) : 0, halves ? (first_low ? 256 : 512) : 512, random);
        DamageSector(s, &d, k2, halves ? (first_low ? 256 : 0) : 0, halves ? (first_low ? 512 : 256) : 512, random);
        pair_sectors = {k1, k2};
      }
      for (uint32_t slot = 0; slot < s.n; slot++) {
        if (pair && slot == pair_slot) continue;
        if (random() % 10 < (pair ? 2u : 6u) || (!pair && slot == s.n - 1 && d.sectors.empty()))
          DamageSector(s, &d, PickInSlot(s, slot, random() % 3 == 0, random), 0, 512, random);
      }

      WriteFile(damaged_name, d.bytes);
      if (const char* keep = std::getenv("ZOK_KEEP_TRIAL"); keep && std::strtoull(keep, nullptr, 10) == trial) {
        WriteFile("/tmp/trial.ZOK", d.bytes);
        WriteFile("/tmp/orig.ZOK", s.bytes);
      }
      arc = ArchiveState{};
      arc.archive_handle = DosOpen(damaged_name.c_str(), DOS_READ);
      int out = DosCreate(rebuilt_name.c_str(), 0);
      repair = RepairState{};
      int result;
      {
        QuietStdout quiet;
        result = RecoverSectors(out);
      }
      DosClose(out);
      DosClose(arc.archive_handle);
      arc.archive_handle = 0;
      std::string rebuilt = ReadFile(rebuilt_name);
      t.trials++;
      ASSERT_NE(result, 0) << "trial " << trial << ": the record was not found";

      std::vector<uint8_t> slot_change(512, 0);
      for (size_t i = 0; i < d.sectors.size(); i++)
        if (d.sectors[i] % s.n == pair_slot)
          for (int b = 0; b < 512; b++) slot_change[b] ^= d.diffs[i][b];
      bool any_false_pass = false, any_undetected = false, any_wrong_header = false;
      auto count_false_pass = [&](uint32_t k, bool revoked) {
        t.false_pass++;
        bool in_header = false;
        for (uint32_t b = 512 * k; b < 512 * k + 512 && b < s.covered; b++)
          in_header = in_header || (s.checked_byte[b] && rebuilt[b] != s.bytes[b]);
        if (in_header) t.false_in_header++;
        any_wrong_header = any_wrong_header || in_header;
        if (revoked) t.caught_by_walk++;
        EXPECT_TRUE(in_header || !revoked) << "trial " << trial << ": sector " << k << " revoked for nothing";
        if (!revoked) any_false_pass = true;
      };
      for (size_t i = 0; i < d.sectors.size(); i++) {
        uint32_t k = d.sectors[i];
        bool detected = Contains(repair.damaged, k);
        bool reported = Contains(repair.recovered, k);
        bool revoked = Contains(repair.revoked, k);
        bool correct = rebuilt.compare(512 * k, std::min<uint32_t>(512, s.covered - 512 * k), s.bytes, 512 * k,
                                       std::min<uint32_t>(512, s.covered - 512 * k)) == 0;
        if (!detected) {  // its check word happens to match: the damage cannot be seen
          t.undetected++;
          any_undetected = true;
          continue;
        }
        if (!Contains(pair_sectors, k)) {
          ASSERT_TRUE(reported && correct) << "trial " << trial << ": single damaged sector " << k << " in " << s.name;
          continue;
        }
        if (Reachable(d.diffs[i], slot_change)) {
          t.reachable++;
          if (reported && correct) t.reachable_rebuilt++;
          else if (reported) t.reachable_wrong++;  // an earlier try matched by chance
          else t.reachable_missed++;
          if (reported && !correct) count_false_pass(k, revoked);
          continue;
        }
        t.unreachable++;
        ASSERT_FALSE(reported && correct) << "trial " << trial << ": no try can give sector " << k << " back";
        if (!reported) t.unreachable_reported++;
        else count_false_pass(k, revoked);
      }
      if (pair) {
        t.pair_trials++;
      } else {
        t.single_trials++;
        if (result == 2 && rebuilt == s.bytes) t.single_exact++;
        else ASSERT_TRUE(any_undetected) << "trial " << trial << ": one damaged sector per slot not rebuilt";
      }
      if (result == 2 && any_wrong_header) {
        t.silent_wrong_headers++;
        std::string where;
        for (uint32_t b = 0; b < s.covered; b++)
          if (s.checked_byte[b] && rebuilt[b] != s.bytes[b]) where += " " + std::to_string(b);
        ADD_FAILURE() << "trial " << trial << " in " << s.name << ": success reported with wrong header bytes at"
                      << where;
      }
      if (result == 2 && rebuilt != s.bytes) {
        t.silent_wrong_results++;
        ASSERT_TRUE(any_false_pass || any_undetected) << "trial " << trial;
      }
      if (result == 2 && rebuilt == s.bytes && trial % 500 == 0) {  // the test command agrees
        ResetState();
        int code;
        {
          QuietStdout quiet;
          code = TestArchive(rebuilt_name.c_str());
        }
        ASSERT_EQ(code, 0) << "trial " << trial;
        t.tested++;
      }
    }
  }
  if (!place.empty()) {
    fs::remove(damaged_name);
    fs::remove(rebuilt_name);
  }
  std::cerr << "recovery campaign: " << t.trials << " trials over " << samples.size() << " archives\n"
            << "  one damaged sector per slot: " << t.single_exact << " of " << t.single_trials
            << " archives rebuilt byte for byte\n"
            << "  two in one slot, reachable by the tries: " << t.reachable_rebuilt << " of " << t.reachable
            << " rebuilt, " << t.reachable_wrong << " wrongly (an earlier try matched), " << t.reachable_missed
            << " missed\n"
            << "  two in one slot, not reachable: " << t.unreachable << ", reported \"cannot recover data\" "
            << t.unreachable_reported << "\n"
            << "  sectors passed as recovered with wrong bytes: " << t.false_pass << ", " << t.false_in_header
            << " of them wrong in header bytes, " << t.caught_by_walk << " caught by the header walk\n"
            << "  damaged sectors whose check word still matched: " << t.undetected << "\n"
            << "  repairs reporting success with wrong bytes: " << t.silent_wrong_results << " (wrong header bytes: "
            << t.silent_wrong_headers << ")\n"
            << "  rebuilt archives tested with t: " << t.tested << "\n";
  EXPECT_EQ(t.reachable_missed, 0u);
  // The 16-bit words: a false match has a chance of at most 1,025 in 65,536 per sector.
  EXPECT_LE(t.false_pass * 40, t.unreachable + t.reachable + 40);
  EXPECT_LE(t.reachable_wrong * 40, t.reachable + 40);
}

}  // namespace
}  // namespace recovery_test
