// update_pieces_test.cpp - the update list records, stored names, backup names and the
// solid order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "update/solid_order.h"
#include "update/stored_names.h"
#include "update/update_list.h"

namespace {

// The raw buffer is checked byte by byte as well as by decoding, because a matching mistake in
// encoder and decoder would still round-trip. The name takes the bytes before offset 80.
TEST(UpdateItem, RecordLayoutRoundTrips) {
  UpdateItem item;
  std::strcpy(item.item_name, "C:\\SRC\\A.TXT");
  item.base_len = 7;
  item.item_attr = 0x21;
  item.item_time = 0x11223344;
  item.item_action = ACT_REPLACE;
  item.old_pos = 0xA1B2C3D4;
  uint8_t raw[UPDATE_ITEM_SIZE];
  EncodeUpdateItem(item, raw);
  EXPECT_EQ(raw[80], 7);
  EXPECT_EQ(raw[81], 0x21);
  // Four different bytes in the value show the byte order: 0x11223344 puts 0x44 at 84 and 0x11 at
  // 87, low byte first.
  EXPECT_EQ(raw[84], 0x44);
  EXPECT_EQ(raw[87], 0x11);
  EXPECT_EQ(raw[88], ACT_REPLACE);
  // The position follows the action byte directly, so it starts at the odd offset 89 and its high
  // byte 0xA1 lands at 92.
  EXPECT_EQ(raw[89], 0xD4);
  EXPECT_EQ(raw[92], 0xA1);
  UpdateItem back;
  DecodeUpdateItem(raw, &back);
  EXPECT_STREQ(back.item_name, item.item_name);
  EXPECT_EQ(back.item_time, item.item_time);
  EXPECT_EQ(back.old_pos, item.old_pos);
  EXPECT_EQ(back.item_action, item.item_action);
}

TEST(UpdateList, BatchesLongNamesAndRewrittenActions) {
  const char* tmp = std::getenv("ZOK_TEST_TMP");
  // The process id keeps parallel runs apart, which the check for an empty directory at the end
  // depends on.
  std::filesystem::path dir = std::filesystem::path(tmp ? tmp : "/tmp") / ("list-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string dos_dir = dir.string() + "/";
  CreateUpdateList(dos_dir.c_str());
  std::vector<std::string> names;
  const int count = 150;  // more than two batches of eight read and two writes of 64 records
  for (int i = 0; i < count; i++) {
    std::string name = "DIR\\FILE" + std::to_string(i) + ".TXT";
    if (i % 5 == 0) name = std::string(280 + i, 'L') + "\\" + name;  // longer than a record holds
    names.push_back(name);
    UpdateItem item;
    std::snprintf(item.item_name, sizeof item.item_name, "%s", name.c_str());
    item.item_action = ACT_ADD;
    // With i = 5 the base is 265, too large for the single byte between offsets 80 and 81; short
    // names stay at 149 or below and fit.
    item.base_len = static_cast<uint16_t>(i % 5 == 0 ? 260 + i : i);  // a long base only with a long name
    item.old_pos = static_cast<uint32_t>(i * 1000);
    AppendUpdateItem(item);
  }
  // 150 records are two writes of 64 plus 22 more, so the rewind must also make that unfinished
  // last batch readable.
  RewindUpdateList();
  UpdateItem item;
  for (int i = 0; i < count; i++) {
    ASSERT_EQ(NextUpdateItem(&item), 1);
    EXPECT_EQ(item.item_name, names[i]);
    EXPECT_EQ(item.base_len, static_cast<uint16_t>(i % 5 == 0 ? 260 + i : i));
    EXPECT_EQ(item.old_pos, static_cast<uint32_t>(i * 1000));
    // The rewrite applies to the item just returned and must not disturb the reading position,
    // since the loop goes on to check item 14. Item 13 has a short name and item 130 a long one,
    // so both kinds of record are covered.
    if (i == 13 || i == 130) RewriteItemAction(ACT_SKIP);
  }
  EXPECT_EQ(NextUpdateItem(&item), 0);
  RewindUpdateList();
  for (int i = 0; i < count; i++) {
    ASSERT_EQ(NextUpdateItem(&item), 1);
    EXPECT_EQ(item.item_action, i == 13 || i == 130 ? ACT_SKIP : ACT_ADD) << i;
  }
  DeleteUpdateList();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// One disk name and the name expected in the archive. base_len counts characters of the disk name
// and matters with exclude 2: "C:\SRC\" is 7 characters, which leaves "A\B.TXT".
struct NameCase {
  const char* disk;
  int exclude;
  int base_len;
  const char* stored;
};

// A drive, a leading separator and one leading "." or ".." directory go, so "..\..\X" still keeps
// its second "..". Forward slashes are stored as backslashes.
TEST(StoredNames, PathSwitchesAndLeadingParts) {
  const NameCase cases[] = {
      {"C:\\SRC\\A\\B.TXT", 0, 0, "SRC\\A\\B.TXT"},
      {"C:\\SRC\\A\\B.TXT", 2, 7, "A\\B.TXT"},     // -ep1 with base C:\SRC\ .
      {"C:\\SRC\\A\\B.TXT", 1, 0, "B.TXT"},        // -ep
      {"C:..\\SUB\\A.TXT", 0, 0, "SUB\\A.TXT"},
      {"\\WORK\\a", 0, 0, "WORK\\a"},
      {"..\\..\\X", 0, 0, "..\\X"},
      {"sub/long name.tar.gz", 0, 0, "sub\\long name.tar.gz"},  // spelled as on disk
      // only a "." or ".." directory is dropped, never the dot of a name
      {".profile", 0, 0, ".profile"},
      {".git/config", 0, 0, ".git\\config"},
      {"..profile", 0, 0, "..profile"},
      {"./.profile", 0, 0, ".profile"},
      {"../.git/Config", 0, 0, ".git\\Config"},
      {"C:.\\Makefile", 0, 0, "Makefile"},
      {"src/.hidden/.x", 2, 4, ".hidden\\.x"},
  };
  for (const auto& c : cases) {
    char out[260];
    ASSERT_TRUE(StoredNameOf(out, sizeof out, c.disk, c.exclude, c.base_len)) << c.disk;
    EXPECT_STREQ(out, c.stored) << c.disk << " exclude " << c.exclude;
  }
}

// A name already ending in .BAK, in either case, needs another extension or the backup would have
// the name of its source. A dot in a directory part does not count as an extension.
TEST(StoredNames, BackupName) {
  const char* cases[][2] = {{"X.ZOK", "X.BAK"}, {"X.BAK", "X.$BK"}, {"dir\\x.bak", "dir\\x.$BK"},
                            {"NOEXT", "NOEXT.BAK"}, {"a.b\\NOEXT", "a.b\\NOEXT.BAK"}};
  for (const auto& c : cases) {
    char out[100];
    BackupNameOf(out, sizeof out, c[0]);
    EXPECT_STREQ(out, c[1]) << c[0];
  }
}

// The sort moves indices, not keys; the callbacks below look the indices up here, so a test must
// fill this before sorting.
std::vector<SolidSortKey> keys;
void NameAt(uint32_t i, char* out, size_t size) { std::snprintf(out, size, "%s", keys[i].name); }
int AttrAt(uint32_t i) { return keys[i].attr; }
int16_t GroupAt(uint32_t i) { return keys[i].group; }
const SolidSortSource kSource{NameAt, AttrAt, GroupAt};

// SUB comes first despite its group 5, since directories go ahead of groups. Z.EXE follows because
// -1 is below 0, then extension and name decide, with no extension first.
TEST(SolidOrder, DirectoriesGroupsExtensionsNames) {
  keys = {{"B.TXT", 0x20, 0}, {"SUB", 0x10, 5}, {"A.TXT", 0x20, 0}, {"C.DOC", 0x20, 0},
          {"D", 0x20, 0},     {"Z.EXE", 0x20, -1}, {"A.TX", 0x20, 0}, {"A.HTML", 0x20, 0},
          {"B.HTM", 0x20, 0}};
  std::vector<uint32_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  SortSolidChunks(order.data(), order.size(), kSource);
  std::vector<std::string> names;
  for (uint32_t i : order) names.push_back(keys[i].name);
  // .TX sorts before .TXT, and .HTM before .HTML: extensions are compared whole
  EXPECT_EQ(names, (std::vector<std::string>{"SUB", "Z.EXE", "D", "C.DOC", "B.HTM", "A.HTML", "A.TX", "A.TXT",
                                             "B.TXT"}));
}

// B.Txt ends up before b.TXT although it comes later in the input, so the tie is not settled by
// input order.
TEST(SolidOrder, ExtensionsAndNamesWithoutRegardToCase) {
  keys = {{"b.TXT", 0x20, 0}, {"Main.c", 0x20, 0}, {"a.txt", 0x20, 0}, {"B.Txt", 0x20, 0}, {"x.C", 0x20, 0}};
  std::vector<uint32_t> order = {0, 1, 2, 3, 4};
  SortSolidChunks(order.data(), order.size(), kSource);
  std::vector<std::string> names;
  for (uint32_t i : order) names.push_back(keys[i].name);
  // one group per extension whatever its case; names differing only in case keep a fixed order
  EXPECT_EQ(names, (std::vector<std::string>{"Main.c", "x.C", "a.txt", "B.Txt", "b.TXT"}));
}

// The first chunk is filled with B.TXT and three A.TXT spill into the second; a sort over the
// whole array would bring those three to the front.
TEST(SolidOrder, EntriesNeverCrossChunks) {
  keys.clear();
  size_t n = SOLID_SORT_CHUNK + 3;
  // The keys hold pointers into these strings and outlive the test body, hence static.
  static std::vector<std::string> names;
  names.clear();
  for (size_t i = 0; i < n; i++) names.push_back(i < SOLID_SORT_CHUNK ? "B.TXT" : "A.TXT");
  // A separate loop, because growing the vector of names could move the strings and leave earlier
  // key pointers dangling.
  for (size_t i = 0; i < n; i++) keys.push_back({names[i].c_str(), 0x20, 0});
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i);
  SortSolidChunks(order.data(), n, kSource);
  EXPECT_STREQ(keys[order[0]].name, "B.TXT");  // the A.TXT of the second chunk stay behind
  EXPECT_STREQ(keys[order[n - 1]].name, "A.TXT");
}

}  // namespace
