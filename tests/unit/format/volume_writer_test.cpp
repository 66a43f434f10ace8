// volume_writer_test.cpp - the writer's change of volume and erasing a volume's disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/safe_io.h"
#include "format/archive_reader.h"
#include "format/archive_state.h"
#include "format/volumes.h"
#include "format_test_util.h"

namespace zoktest {
namespace {

// NextVolume reaches its caller's variables through the pointers in the global volume_writer. The
// fixture owns those variables and wires them up before each test, so a test sets the state
// through its own members and reads the changes there after the call.
class VolumeWriterTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // These records are globals that outlive a test. A switch left on by an earlier one, such as
    // erase_disk, would otherwise change the result here.
    options = Options{};
    setup = SetupRecord{};
    std::memset(frame.temp_dir, 0, sizeof frame.temp_dir);
    // A new VolumeWriter puts what is not wired below, such as volume_size, back to its default;
    // the test that needs it sets it itself.
    volume_writer = VolumeWriter{};
    volume_writer.output_handle = &output;
    volume_writer.part_packed = &part_packed;
    volume_writer.header_pos = &header_pos;
    volume_writer.latest_time = &latest_time;
    volume_writer.volume_space = &volume_space;
    volume_writer.pending_header = &pending;
    volume_writer.pending_name = pending_name;
  }
  void TearDown() override {
    // The pointers lead into this fixture object, which is destroyed after the test, so they are
    // dropped before they can dangle.
    volume_writer = VolumeWriter{};
    unsetenv("ZOK_REMOVABLE");
    ScratchTest::TearDown();
  }
  int output = 0;
  uint32_t part_packed = 0, header_pos = 0, latest_time = 0;
  int32_t volume_space = 0;
  FileHeader pending;
  char pending_name[FILE_NAME_BUFFER] = {};
};

// Reads the MainHeader and the first FileHeader of a volume file.
void ReadVolume(const char* name, MainHeader* main, FileHeader* file, uint32_t* sfx_offset) {
  int h = DosOpen(name, DOS_READ);
  ASSERT_GT(h, 4);
  // IsArchive and ReadHeader work on the global archive handle, so it is swapped for this volume's
  // handle and put back at the end.
  int saved = arc.archive_handle;
  arc.archive_handle = h;
  ASSERT_NE(IsArchive(), ARCFORM_NONE);
  *main = arc.main_header;
  *sfx_offset = arc.sfx_offset;
  // The archive comment stands before the first file header, so it has to be passed before
  // ReadHeader can find that block.
  SkipMainComment();
  // With a result of zero or less, *file keeps what the caller had in it.
  if (ReadHeader(BLOCK_FILE) > 0) *file = arc.file_header;
  DosClose(h);
  arc.archive_handle = saved;
}

// Takes one file through SET.EXE, SET.Z00 and SET.Z01 with two calls of NextVolume. The first
// starts from a volume with a module, a comment and extra flags, the second from the bare volume
// the first one made, which shows what is carried over and what is not.
TEST_F(VolumeWriterTest, NextVolumeClosesThisVolumeAndOpensTheNext) {
  // The first volume: a module, the MainHeader with a comment, and a file being written.
  Bytes first = ArchiveWriter(ARC_AV | ARC_RECOVERY, "comment").Module(1000).bytes();
  WriteFileBytes("SET.EXE", first);
  std::snprintf(frame.archive_name, sizeof frame.archive_name, "SET.EXE");
  output = DosOpen("SET.EXE", DOS_READWRITE);
  ASSERT_GT(output, 4);
  OpenExisting("SET.EXE");
  ASSERT_EQ(IsArchive(), ARCFORM_SFX);
  CloseArchive();
  pending = FileHeader{};
  std::strcpy(pending_name, "BIG.BIN");
  pending.name_size = 7;
  pending.head_size = FILE_HEADER_SIZE + 7;
  pending.file_time = DosTime(2020, 1, 2, 3, 4, 6);
  pending.file_crc = 0x11111111;
  // The file header goes right behind the leading blocks, so its position is the size of the
  // archive so far.
  header_pos = static_cast<uint32_t>(first.size());
  SafeSeek(output, 0, DOS_SEEK_END);
  // Only zeros hold the place of the file header. NextVolume has to come back and fill it in once
  // the packed size of the part is known, which ReadVolume checks below.
  SafeWrite(output, std::string(pending.head_size, '\0').data(), pending.head_size);
  SafeWrite(output, "0123456789", 10);
  // Must equal the bytes just written, because it becomes the pack_size of the closed part.
  part_packed = 10;
  volume_space = 100000;

  std::string out = Captured([&] { NextVolume(1); });
  EXPECT_STREQ(frame.archive_name, "SET.Z00");
  EXPECT_EQ(part_packed, 0u);
  EXPECT_EQ(arc.volume_count, 1);
  // These flags still describe the part just closed, which goes on in the next volume but began in
  // this one. FILE_CONT_PREV joins them at the next change of volume.
  EXPECT_TRUE(pending.head_flags & FILE_CONT_NEXT);
  EXPECT_FALSE(pending.head_flags & FILE_CONT_PREV);
  EXPECT_EQ(latest_time, pending.file_time);
  // The marker and a bare MainHeader take 20 bytes together, and the file header follows at once.
  EXPECT_EQ(header_pos, 20u);
  // Room for the next part's header is already passed over, so packed data continues behind it.
  EXPECT_EQ(DosTell(output), 20 + pending.head_size);
  // The new file header is charged to volume_space, but the 20 leading bytes are not.
  EXPECT_EQ(volume_space, 100000 - pending.head_size);  // set_volume_space is not set here
  EXPECT_NE(out.find(" Creating archive SET.Z00"), std::string::npos) << out;
  EXPECT_NE(out.find(" ...       BIG.BIN"), std::string::npos) << out;

  // The closed volume: marked as a volume, the cut part with its size and no CRC.
  MainHeader main;
  FileHeader file;
  uint32_t sfx = 0;
  ReadVolume("SET.EXE", &main, &file, &sfx);
  EXPECT_EQ(sfx, 1000u);
  EXPECT_TRUE(main.head_flags & ARC_VOLUME);
  EXPECT_TRUE(main.head_flags & ARC_COMMENT);
  EXPECT_EQ(file.pack_size, 10u);
  EXPECT_EQ(file.file_crc, 0xFFFFFFFFu);
  EXPECT_EQ(file.head_flags & (FILE_CONT_NEXT | FILE_CONT_PREV), FILE_CONT_NEXT);

  // The next volume: no module, no comment, no AV or recovery flags.
  SafeWrite(output, "abcde", 5);
  part_packed = 5;
  header_pos = 20;
  Captured([&] { NextVolume(1); });
  EXPECT_STREQ(frame.archive_name, "SET.Z01");
  EXPECT_EQ(pending.head_flags & (FILE_CONT_NEXT | FILE_CONT_PREV), FILE_CONT_NEXT | FILE_CONT_PREV);
  ReadVolume("SET.Z00", &main, &file, &sfx);
  EXPECT_EQ(sfx, 0u);
  EXPECT_EQ(main.head_size, MAIN_HEADER_SIZE);
  EXPECT_EQ(main.head_flags & (ARC_COMMENT | ARC_AV | ARC_RECOVERY), 0);
  EXPECT_TRUE(main.head_flags & ARC_VOLUME);
  EXPECT_EQ(file.pack_size, 5u);
  EXPECT_EQ(file.head_flags & (FILE_CONT_NEXT | FILE_CONT_PREV), FILE_CONT_NEXT | FILE_CONT_PREV);
  DosClose(output);
}

// "Create next volume ?" is asked only for a removable medium that is not on the work
// directory's drive (the current drive when work_dir names none); -y answers it. With -v
// alone each new volume is sized by the free space found for it.
TEST_F(VolumeWriterTest, AsksForTheNextVolumeOnlyAwayFromTheWorkDrive) {
  // A:SET.ZOK still leads to the scratch directory, as the check for SET.Z00 shows, so only the
  // spelling of the drive differs.
  struct Case {
    const char* what;
    const char* archive;
    const char* work_dir;
    const char* removable;
    bool asked;
  };
  const Case cases[] = {
      {"current drive", "SET.ZOK", "", "1", false},
      {"another drive, no work_dir", "A:SET.ZOK", "", "1", true},
      {"another drive, fixed medium", "A:SET.ZOK", "", "0", false},
      {"work_dir on the archive's drive", "A:SET.ZOK", "A:", "1", false},
      {"work_dir on a third drive", "A:SET.ZOK", "D:\\TMP", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes first = ArchiveWriter().bytes();
    WriteFileBytes("SET.ZOK", first);
    // A file left by the previous row would let the check for SET.Z00 pass without a new volume.
    std::filesystem::remove("SET.Z00");
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "%s", c.archive);
    std::snprintf(setup.work_dir, sizeof setup.work_dir, "%s", c.work_dir);
    setenv("ZOK_REMOVABLE", c.removable, 1);
    // The question is answered at once but still printed, so its text can be looked for.
    options.assume_yes = true;
    options.volume_auto = true;
    uint32_t writer_size = 0;
    volume_writer.volume_size = &writer_size;
    arc.main_header = MainHeader{};
    arc.next_volume_all = false;
    output = DosOpen("SET.ZOK", DOS_READWRITE);
    ASSERT_GT(output, 4);
    pending = FileHeader{};
    std::strcpy(pending_name, "F");
    pending.name_size = 1;
    pending.head_size = FILE_HEADER_SIZE + 1;
    header_pos = static_cast<uint32_t>(first.size());
    SafeSeek(output, 0, DOS_SEEK_END);
    // Zeros for the header and for three packed bytes, to match part_packed.
    SafeWrite(output, std::string(pending.head_size + 3u, '\0').data(), pending.head_size + 3u);
    part_packed = 3;
    std::string out = Captured([&] { NextVolume(1); });
    DosClose(output);
    EXPECT_EQ(out.find("Create next volume ?") != std::string::npos, c.asked) << out;
    EXPECT_TRUE(std::filesystem::exists("SET.Z00"));
    EXPECT_EQ(writer_size, options.volume_size);
    // 1000 bytes is also the smallest size the -v switch accepts.
    EXPECT_GE(writer_size, 1000u);
  }
}

// Erasing needs three things at once: the -vd switch, a removable drive, and a drive other than
// work_drive. Each of the first three rows takes one of them away, and the last row has them all.
TEST_F(VolumeWriterTest, EraseStaysInsideTheArchivesRemovableDirectory) {
  struct Case {
    const char* what;
    const char* removable;
    bool erase_switch;
    char work_drive;
    bool erased;
  };
  const Case cases[] = {
      {"without -vd", "1", false, 'D', false},
      {"fixed drive", "0", true, 'D', false},
      {"drive of the temporary files", "1", true, 'C', false},
      {"removable, other drive", "1", true, 'D', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories("DISK/SUB");
    WriteFileBytes("DISK/OLD.TXT", Bytes{1});
    WriteFileBytes("DISK/SUB/DEEP.TXT", Bytes{2});
    WriteFileBytes("DISK/.HIDDEN", Bytes{3});
    WriteFileBytes("DISK/SET.ZOK", Bytes{4});
    WriteFileBytes("OUTSIDE.TXT", Bytes{5});
    // A read-only file has to be erased like the others.
    std::filesystem::permissions("DISK/OLD.TXT", std::filesystem::perms::owner_read);
    setenv("ZOK_REMOVABLE", c.removable, 1);
    options.erase_disk = c.erase_switch;
    // The scratch directory counts as drive C:, as the message below shows, so 'C' here means that
    // the temporary files share the archive's drive.
    volume_writer.work_drive = c.work_drive;
    setup.work_dir[0] = 0;  // the current directory: this file system
    std::snprintf(frame.archive_name, sizeof frame.archive_name, "DISK\\SET.Z00");
    std::string out = Captured([] { EraseDiskIfAsked(); });
    EXPECT_EQ(!std::filesystem::exists("DISK/OLD.TXT"), c.erased);
    EXPECT_EQ(!std::filesystem::exists("DISK/SUB"), c.erased);
    EXPECT_EQ(out.find("Erasing contents of drive C:") != std::string::npos, c.erased) << out;
    EXPECT_TRUE(std::filesystem::exists("DISK/SET.ZOK"));   // the set being written
    EXPECT_TRUE(std::filesystem::exists("DISK/.HIDDEN"));   // names beginning with '.'
    EXPECT_TRUE(std::filesystem::exists("OUTSIDE.TXT"));
    std::filesystem::remove_all("DISK");
  }
}

}  // namespace
}  // namespace zoktest
