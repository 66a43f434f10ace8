// method15_fixtures_test.cpp - archives with method 1.5 members, old (1.3) layout and
// current layout, for the end-to-end test test_method15.py, which runs the real program
// on them. DISABLED_WriteMethod15Fixtures writes them, and the original files under
// orig/, into ZOK_FIXTURE_OUT.
//
// The members are packed by the test-side 1.5 encoder; encrypted ones are enciphered
// with the byte cipher their version uses (1.3: the inverse of StreamCipher13Decode from
// the password's sums; 1.5: StreamCipher15, which is its own inverse).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "format/av_data.h"
#include "format/av_defaults.h"
#include "format/blocks.h"
#include "tests/unit/codec/roundtrip_data.h"
#include "tests/support/archive_writer.h"
#include "tests/support/encode15.h"

namespace zoktest {
namespace {

std::string Text(size_t n, uint64_t seed) {
  auto v = roundtrip::TextLike(n, seed);
  return std::string(v.begin(), v.end());
}
std::string Binary(size_t n, uint64_t seed) {
  auto v = roundtrip::Structured(n, seed);
  return std::string(v.begin(), v.end());
}
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Encipher13(Bytes packed, const char* password) {
  SetPasswordKey(password);
  uint8_t sum = cipher.old_sum, xr = cipher.old_xor, rot = cipher.old_rot;
  for (auto& b : packed) {
    xr = static_cast<uint8_t>(xr + rot);
    sum = static_cast<uint8_t>(sum + xr);
    b = static_cast<uint8_t>(b + sum);
  }
  return packed;
}
Bytes Encipher15(Bytes packed, const char* password) {
  SetPasswordKey(password);
  StreamCipher15(packed.data(), packed.size());
  return packed;
}

// A current-layout member packed with method 1.5.
EntryOptions Packed15(const Bytes& packed, uint16_t flags = 0) {
  EntryOptions o;
  o.unp_ver = 15;
  o.method = '3';
  o.use_packed = true;
  o.packed = std::string(packed.begin(), packed.end());
  o.flags = flags;
  return o;
}

// Appends a packed authenticity block of version 0 (method 1.5, StreamCipher15 with the
// built-in key and key words) to a current-layout archive, with its main header pointing
// at it, as an old version made them.
Bytes WithOldAuthenticity(Bytes archive, const std::string& name, const std::string& owner) {
  const uint32_t av_pos = static_cast<uint32_t>(archive.size());
  MainHeader m;
  ParseMainHeader(archive.data() + MARKER_SIZE, &m);
  m.head_flags |= ARC_AV;
  m.av_pos = av_pos;
  m.head_crc = MainHeaderCrc(m);
  BuildMainHeader(m, archive.data() + MARKER_SIZE);
  Bytes data(AV_DATA_SIZE, 0);
  const std::string when = "12:00:00  1 Jan 1996";
  std::copy(when.begin(), when.end(), data.begin() + AV_TIME_TEXT);
  PutLe32(data.data() + AV_CHECK_VALUE, Crc32(0xFFFFFFFFu, archive.data(), archive.size()));
  std::copy(name.begin(), name.end(), data.begin() + AV_NAME);
  std::copy(owner.begin(), owner.end(), data.begin() + AV_OWNER);
  Bytes packed = Encode15(data);
  SetPasswordKey(AV_KEY_DEFAULT);
  for (int i = 0; i < 4; i++) cipher.old_keys[i] = AV_DEFAULT_OLD_KEYS[i];
  StreamCipher15(packed.data(), packed.size());
  AvHeader h;
  h.head_size = static_cast<uint16_t>(AV_HEADER_SIZE + packed.size());
  h.unp_ver = 15;
  h.method = '4';
  h.av_ver = 0;
  h.av_crc = ~Crc32(0xFFFFFFFFu, data.data(), data.size());
  h.head_crc = AvHeaderCrc(h);
  uint8_t raw[AV_HEADER_SIZE];
  BuildAvHeader(h, raw);
  archive.insert(archive.end(), raw, raw + AV_HEADER_SIZE);
  archive.insert(archive.end(), packed.begin(), packed.end());
  return archive;
}

TEST(Method15Fixtures, DISABLED_WriteMethod15Fixtures) {
  const char* out = std::getenv("ZOK_FIXTURE_OUT");
  ASSERT_NE(out, nullptr);
  InitCrcTable();
  std::string dir = out;
  std::filesystem::create_directories(dir + "/orig/DOCS");
  auto orig = [&](const std::string& name, const std::string& data) {
    ASSERT_TRUE(WriteFileBytes(dir + "/orig/" + name, B(data)));
  };
  const std::string readme = Text(5000, 1), guide = Text(30000, 2), data = Binary(90000, 3);
  const std::string stored = "stored as it is\r\n", secret = Text(3000, 4), note = "noted\r\n";
  orig("README.TXT", readme);
  orig("DOCS/GUIDE.TXT", guide);
  orig("DATA.BIN", data);
  orig("STORED.TXT", stored);
  orig("SECRET.TXT", secret);
  orig("NOTE.TXT", note);

  Encode15Options varied;
  varied.vary = true;
  {
    OldArchiveWriter w;
    w.PackedFile("README.TXT", readme, Encode15(B(readme)));
    w.File("DOCS", "", 0x10);
    w.PackedFile("DOCS\\GUIDE.TXT", guide, Encode15(B(guide), varied));
    w.PackedFile("DATA.BIN", data, Encode15(B(data)), 5);
    w.File("STORED.TXT", stored);
    w.PackedFile("SECRET.TXT", secret, Encipher13(Encode15(B(secret)), "old"), 3, FILE_ENCRYPTED);
    w.File("NOTE.TXT", note, 0x20, 2, 0, "A note on the note.\r\n");
    ASSERT_TRUE(WriteFileBytes(dir + "/OLD15.ZOK", w.bytes()));
  }
  {
    // One solid stream over three members.
    Encoder15 e(varied);
    Bytes a = e.EncodeFile(B(readme)), b = e.EncodeFile(B(guide)), c = e.EncodeFile(B(data));
    OldArchiveWriter w(ARC_SOLID);
    w.PackedFile("README.TXT", readme, a);
    w.PackedFile("GUIDE.TXT", guide, b, 3, FILE_SOLID);
    w.PackedFile("DATA.BIN", data, c, 3, FILE_SOLID);
    ASSERT_TRUE(WriteFileBytes(dir + "/OLDSOLID.ZOK", w.bytes()));
  }
  {
    // A volume set: GUIDE.TXT's packed data split across the two volumes.
    Bytes packed = Encode15(B(guide), varied);
    size_t half = packed.size() / 2;
    OldArchiveWriter v1(ARC_VOLUME), v2(ARC_VOLUME);
    v1.PackedFile("README.TXT", readme, Encode15(B(readme)));
    v1.PackedFile("GUIDE.TXT", guide, Bytes(packed.begin(), packed.begin() + half), 3, FILE_CONT_NEXT);
    v2.PackedFile("GUIDE.TXT", guide, Bytes(packed.begin() + half, packed.end()), 3, FILE_CONT_PREV);
    ASSERT_TRUE(WriteFileBytes(dir + "/OLDVOL.ZOK", v1.bytes()));
    ASSERT_TRUE(WriteFileBytes(dir + "/OLDVOL.Z00", v2.bytes()));
  }
  {
    // A packed archive comment, enciphered from the default sums of the old comment cipher.
    const std::string comment = "An archive of the old layout, with a packed comment.\r\n";
    Bytes packed = Encode15(B(comment));
    uint8_t sum = 0x5A, xr = 0x4F, rot = 0x4B;
    for (auto& b : packed) {
      xr = static_cast<uint8_t>(xr + rot);
      sum = static_cast<uint8_t>(sum + xr);
      b = static_cast<uint8_t>(b + sum);
    }
    OldArchiveWriter w;
    w.PackedComment(packed, static_cast<uint16_t>(comment.size()));
    w.PackedFile("README.TXT", readme, Encode15(B(readme)));
    ASSERT_TRUE(WriteFileBytes(dir + "/OLDCOMM.ZOK", w.bytes()));
  }
  {
    ArchiveWriter w;
    w.File("README.TXT", readme, Packed15(Encode15(B(readme))));
    ASSERT_TRUE(WriteFileBytes(dir + "/CUR15AV.ZOK", WithOldAuthenticity(w.bytes(), "CUR15AV.ZOK", "an old maker")));
  }
  {
    OldArchiveWriter w;
    w.PackedFile("README.TXT", readme, Encode15(B(readme)), 3, 0, 0x0100);
    ASSERT_TRUE(WriteFileBytes(dir + "/OLDBAD.ZOK", w.bytes()));
  }
  {
    ArchiveWriter w;
    w.File("README.TXT", readme, Packed15(Encode15(B(readme))));
    w.File("DATA.BIN", data, Packed15(Encode15(B(data), varied)));
    w.File("SECRET.TXT", secret, Packed15(Encipher15(Encode15(B(secret)), "pw15"), FILE_ENCRYPTED));
    ASSERT_TRUE(WriteFileBytes(dir + "/CUR15.ZOK", w.bytes()));
  }
  {
    Encoder15 e;
    Bytes a = e.EncodeFile(B(readme)), b = e.EncodeFile(B(guide)), c = e.EncodeFile(B(data));
    ArchiveWriter w(ARC_SOLID);
    w.File("README.TXT", readme, Packed15(a));
    w.File("GUIDE.TXT", guide, Packed15(b, FILE_SOLID));
    w.File("STORED.TXT", stored);
    w.File("DATA.BIN", data, Packed15(c, FILE_SOLID));
    ASSERT_TRUE(WriteFileBytes(dir + "/CUR15S.ZOK", w.bytes()));
  }
}

}  // namespace
}  // namespace zoktest
