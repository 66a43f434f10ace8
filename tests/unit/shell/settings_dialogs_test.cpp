// settings_dialogs_test.cpp - the settings dialogs on the headless screen: the options
// menu, the configuration dialog, compression, volume size, drives and the Alt box, and
// the shell keys that open them.
#include <cstdlib>
#include <string>
#include <vector>

#include "../console/console_fixture.h"
#include "shell_fixture.h"
#include "memory/ems.h"
#include "memory/work_area.h"
#include "shell/settings_dialogs.h"
#include "shell/shell_keys.h"
#include "shell/shell_loop.h"

namespace {

// Runs the settings dialogs on scripted input and checks what they return, what they change in
// setup, options and the archive name, and what they leave on the headless screen. Menus that read
// the keyboard get their input queued with Type before the call, so the chunks stand in the order
// in which the menus will consume them. ConfigDialogKey and PollAltBox are instead stepped
// directly, one key or one poll at a time. A second fixture at the end reaches the menus through
// DispatchShellKey, with a panel loaded. Remembered items live in globals, so the fixtures assign
// fresh state in SetUp.
class SettingsDialogsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    options_menu = OptionsMenuState();
    volume_size_menu = VolumeSizeMenuState();
    alt_box = AltBoxState();
  }
  // Rows of a rectangle with the frame characters as + - | and the radio bullet as *.
  static std::string Block(int left, int top, int right, int bottom) {
    std::string text;
    for (int row = top; row <= bottom; row++) {
      for (char c : Row(row, left, right)) {
        // Plain char may be signed, and a frame character such as 0xC4 would then be negative and
        // match none of the comparisons below.
        unsigned char u = static_cast<unsigned char>(c);
        // The straight lines are tested first because their codes also lie inside 0xB3 to 0xDA,
        // the range that becomes a plus. Single and double frames come out the same, so a Block
        // comparison does not tell them apart.
        if (u == 0xC4 || u == 0xCD) c = '-';
        else if (u == 0xB3 || u == 0xBA) c = '|';
        else if (u >= 0xB3 && u <= 0xDA) c = '+';
        else if (u == 7) c = '*';
        text += c;
      }
      text += "\n";
    }
    return text;
  }
  // Snapshot used to check that a menu puts back what it covered. It holds characters only; a
  // changed attribute would not show.
  static std::string Whole() { return Block(1, 1, 80, 25); }
  // Repeats one arrow key as terminal escape sequences in a single string, so that it is typed as
  // one chunk. A key other than Down, Up or Right falls through to the Left sequence.
  static std::string Keys(int key, int times) {
    static const char* const kSeq[] = {"\x1b[B", "\x1b[A", "\x1b[C", "\x1b[D"};
    const char* seq = key == KEY_DOWN ? kSeq[0] : key == KEY_UP ? kSeq[1] : key == KEY_RIGHT ? kSeq[2] : kSeq[3];
    std::string out;
    for (int i = 0; i < times; i++) out += seq;
    return out;
  }
};

// ---- Configuration dialog ---------------------------------------------------------------

TEST_F(SettingsDialogsTest, ConfigDialogShowsEveryItemWithItsMark) {
  ConfigDialogState state;
  state.copy = setup;
  ConfigDialog(state, false);
  EXPECT_EQ(Block(5, 4, 75, 21),
            "+--------------------------  Configuration  --------------------------+\n"
            "|  +- Interface options ---------+   +- Include file mask ---------+  |\n"
            "|  | [X] Color        [ ] Sound  |   | [X] Read only    [X] System |  |\n"
            "|  | [ ] Stdout mode  [X] Mouse  |   | [X] Archive      [X] Hidden |  |\n"
            "|  +-----------------------------+   +-----------------------------+  |\n"
            "|  +- Archiving options ---------+   +- Sort order ----------------+  |\n"
            "|  | [X] Always solid archiving  |   | ( ) Unsorted                |  |\n"
            "|  | [ ] Multimedia compression  |   | (*) By name                 |  |\n"
            "|  | [ ] Put recovery record     |   | ( ) By extension            |  |\n"
            "|  | [ ] Put auth. verification  |   | ( ) By size                 |  |\n"
            "|  +-----------------------------+   +-----------------------------+  |\n"
            "|  +- Compression ---------------+   +- Other options -------------+  |\n"
            "|  | ( ) Store        (*) Normal |   | [X] Use 386 instructions    |  |\n"
            "|  | ( ) Fastest      ( ) Good   |   | [X] Use expanded memory     |  |\n"
            "|  | ( ) Fast         ( ) Best   |   | [ ] Log errors to file      |  |\n"
            "|  +-----------------------------+   +-----------------------------+  |\n"
            "|                        [ Ok ]      [ Cancel ]                       |\n"
            "+---------------------------------------------------------------------+\n");
  // Each mark is where the item table says; Ok is the highlighted button.
  for (int i = 0; i < CONFIG_OK; i++) {
    // Items below CONFIG_OK have a mark; the two buttons do not. A chosen radio button holds
    // character 7, which Block shows as a star, and a checked box holds an X.
    char expected = ConfigItemIsOn(setup, i) ? (config_items[i].kind == CONFIG_RADIO ? 7 : 'X') : ' ';
    EXPECT_EQ(Char(config_items[i].mark_col, config_items[i].mark_row), expected) << config_items[i].label;
  }
  // Columns 32 and 44 of row 20 are the first letters of Ok and Cancel: the highlighted button is
  // light cyan on black, the other black on cyan.
  EXPECT_EQ(Attr(32, 20), 0x0B);
  EXPECT_EQ(Attr(44, 20), 0x30);
}

TEST_F(SettingsDialogsTest, ConfigDialogMoves) {
  // Items are numbered group by group: 0-3 interface, 4-7 archiving, 8-13 compression, 14-17 file
  // mask, 18-21 sort order, 22-24 other, 25 Ok, 26 Cancel. Inside a two-column group the left
  // column comes first, so Right from Store (8) lands on Normal (11). Tab goes to the first item
  // of the next group, with each button a stop of its own, while Up and Down wrap over the whole
  // list, 0 to 26 and back.
  struct Case {
    int from, key, to;
  } cases[] = {
      {0, KEY_TAB, 4},        {4, KEY_TAB, 8},         {13, KEY_TAB, 14},        {24, KEY_TAB, 25},
      {25, KEY_TAB, 26},      {26, KEY_TAB, 0},        {0, KEY_SHIFT_TAB, 26},   {8, KEY_SHIFT_TAB, 4},
      {26, KEY_SHIFT_TAB, 25}, {8, KEY_RIGHT, 11},      {18, KEY_RIGHT, 19},      {21, KEY_LEFT, 18},
      {25, KEY_RIGHT, 26},    {7, KEY_RIGHT, 4},       {0, KEY_UP, 26},          {26, KEY_DOWN, 0},
      {12, KEY_HOME, 0},      {3, KEY_END, 25},        {5, 'q', 5},
  };
  for (const Case& c : cases) {
    ConfigDialogState state;
    state.config_item = c.from;
    // A result of 0 means the dialog stays open; 1 is Ok and -1 is Cancel.
    EXPECT_EQ(ConfigDialogKey(state, c.key), 0);
    EXPECT_EQ(state.config_item, c.to) << "from " << c.from << " key " << c.key;
  }
}

TEST_F(SettingsDialogsTest, ConfigDialogSpaceChangesOnlyTheCopy) {
  // The expected values count from the fixture's setup. All four mask boxes start checked, which
  // is 0x27: clearing read only (0x01) leaves 0x26 and clearing hidden (0x02) leaves 0x25. The
  // recovery box stores 255 when on and 0 when off, and a compression button stores its distance
  // from item 8, so item 13 gives level 5.
  struct Case {
    int item;
    bool (*changed)(const SetupRecord&);
  } cases[] = {
      {0, [](const SetupRecord& r) { return r.color == 0; }},
      {3, [](const SetupRecord& r) { return r.mouse == 0; }},
      {4, [](const SetupRecord& r) { return r.always_solid == 0; }},
      {6, [](const SetupRecord& r) { return r.recovery_size == 255; }},
      {8, [](const SetupRecord& r) { return r.level == 0; }},
      {13, [](const SetupRecord& r) { return r.level == 5; }},
      {14, [](const SetupRecord& r) { return r.include_attr == 0x26; }},
      {17, [](const SetupRecord& r) { return r.include_attr == 0x25; }},
      {21, [](const SetupRecord& r) { return r.sort_order == 3; }},
      {23, [](const SetupRecord& r) { return r.use_ems == 0; }},
  };
  for (const Case& c : cases) {
    ConfigDialogState state;
    state.copy = setup;
    state.config_item = c.item;
    EXPECT_EQ(ConfigDialogKey(state, KEY_SPACE), 0);
    EXPECT_TRUE(c.changed(state.copy)) << config_items[c.item].label;
  }
  // The cases above set levels 0 and 5 in their copies; the live record must still hold 3, because
  // only ApplyConfig may change it.
  EXPECT_EQ(setup.level, 3);
  // A second Space on a check box puts it back; on a radio button it stays chosen.
  ConfigDialogState state;
  state.copy = setup;
  state.config_item = 6;
  ConfigDialogKey(state, KEY_SPACE);
  ConfigDialogKey(state, KEY_SPACE);
  EXPECT_EQ(state.copy.recovery_size, 0);
  state.config_item = 9;
  ConfigDialogKey(state, KEY_SPACE);
  ConfigDialogKey(state, KEY_SPACE);
  EXPECT_EQ(state.copy.level, 1);
  // Enter is Ok everywhere but on Cancel; Esc cancels.
  EXPECT_EQ(ConfigDialogKey(state, KEY_ENTER), 1);
  state.config_item = CONFIG_CANCEL;
  EXPECT_EQ(ConfigDialogKey(state, KEY_ENTER), -1);
  state.config_item = 3;
  EXPECT_EQ(ConfigDialogKey(state, KEY_ESC), -1);
}

TEST_F(SettingsDialogsTest, ConfigDialogMouseHitRule) {
  // The first five cases pin the width of the target. The mark of Color is at 0-based column 10,
  // and columns 7 to 15 hit it, three to the left and five to the right, while 6 and 16 miss. The
  // last two cases are a row with no item and the gap between the buttons.
  struct Case {
    int col, row, item;  // 0-based mouse position
  } cases[] = {
      {10, 5, 0}, {7, 5, 0}, {15, 5, 0}, {6, 5, -1}, {16, 5, -1}, {27, 6, 3},  {44, 6, 15},
      {61, 5, 16}, {10, 15, 8}, {32, 19, 25}, {46, 19, 26}, {10, 4, -1}, {38, 19, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigItemAt(c.col, c.row), c.item) << c.col << "," << c.row;
  // A click acts as Space on an item, as Enter on a button.
  ConfigDialogState state;
  state.copy = setup;
  // The third argument is the clicked item, and key 0 says that no key came with it. The click
  // also moves the highlight to that item, as the check of config_item shows.
  EXPECT_EQ(ConfigDialogKey(state, 0, 2), 0);
  EXPECT_EQ(state.copy.sound, 1);
  EXPECT_EQ(state.config_item, 2);
  EXPECT_EQ(ConfigDialogKey(state, 0, CONFIG_CANCEL), -1);
  EXPECT_EQ(ConfigDialogKey(state, 0, CONFIG_OK), 1);
}

TEST_F(SettingsDialogsTest, UncheckingArchiveWarnsThatNoFileWouldBeTaken) {
  ConfigDialogState state;
  state.copy = setup;
  state.config_item = 15;
  // The warning is looked for in the bytes written to the terminal, not on the screen model.
  std::string out = Stdout([&] { ConfigDialogKey(state, KEY_SPACE); });
  EXPECT_NE(out.find("Files here all have the archive attribute: none will be shown or added"), std::string::npos);
  // The warning does not refuse the change: the archive bit, 0x20, is cleared all the same.
  EXPECT_EQ(state.copy.include_attr & 0x20, 0);
  // Checking it again says nothing.
  EXPECT_EQ(Stdout([&] { ConfigDialogKey(state, KEY_SPACE); }), "");
}

TEST_F(SettingsDialogsTest, OptionsMenuRunsTheDialogOkAppliesCancelLeaves) {
  // Configuration (item 1): Tab to "Always solid archiving", Space, Right twice to
  // "Put recovery record", Space, then Enter (Ok).
  options.solid_mode = 1;
  // This Enter is for the options menu and opens the dialog; the chunks after it are read by the
  // dialog itself.
  Type("\r");
  Type("\t");
  Type(" ");
  // Moves from item 4 to item 6, the recovery record.
  Type(Keys(KEY_DOWN, 2));
  Type(" ");
  Type("\r");
  options_menu.item = 1;
  // The result asks for a full redraw after Ok and after Esc alike, so it does not tell the two
  // apart; the checks on setup do.
  EXPECT_EQ(OptionsMenu(), KEY_FULL_REDRAW);
  EXPECT_EQ(setup.always_solid, 0);
  EXPECT_EQ(setup.recovery_size, 255);
  // Solid mode was 1 before the call. Switching off the always solid setting has to clear it as
  // well, or the session would go on packing solid.
  EXPECT_EQ(options.solid_mode, 0);
  EXPECT_EQ(options_menu.item, 1);

  // The same changes, then Esc: nothing changes, solid mode included.
  ResetKeyboard();
  // Taken after the first run, so always_solid is 0 here. Space turns it on in the copy, and Esc
  // must drop that copy.
  SetupRecord before = setup;
  Type("\r");
  Type("\t");
  Type(" ");
  // Esc is a chunk of its own because the arrow key sequences begin with the same byte.
  Type("\x1b");
  EXPECT_EQ(OptionsMenu(), KEY_FULL_REDRAW);
  EXPECT_EQ(setup.always_solid, before.always_solid);
  EXPECT_EQ(setup.recovery_size, before.recovery_size);
  EXPECT_EQ(options.solid_mode, 0);
}

TEST_F(SettingsDialogsTest, OptionsMenuCodesAndRememberedItem) {
  // Item 1 is Configuration, so a case with n Downs ends on item n + 1: one Down gives item 2 and
  // KEY_ALT_P.
  struct Case {
    int downs, code;
  } cases[] = {{1, KEY_ALT_P}, {2, KEY_ALT_W}, {3, KEY_COMMENT_FILE}, {4, KEY_VIEWER},
               {5, KEY_ALT_D}, {6, KEY_ALT_S}};
  for (const Case& c : cases) {
    ResetKeyboard();
    options_menu.item = 1;
    Type(Keys(KEY_DOWN, c.downs) + "\r");
    EXPECT_EQ(OptionsMenu(), c.code);
    EXPECT_EQ(options_menu.item, c.downs + 1);
  }
  // The next opening starts on the remembered item; Esc forgets it.
  ResetKeyboard();
  // The loop left the menu on item 7, so a bare Enter must return KEY_ALT_S again.
  std::string screen_before = Whole();
  Type("\r");
  EXPECT_EQ(OptionsMenu(), KEY_ALT_S);
  EXPECT_EQ(Whole(), screen_before);
  ResetKeyboard();
  Type("\x1b");
  EXPECT_EQ(OptionsMenu(), 0);
  EXPECT_EQ(options_menu.item, 1);
}

TEST_F(SettingsDialogsTest, ApplyConfigEffects) {
  // Starts from the live record, so that just the fields changed below differ when the copy is
  // applied.
  SetupRecord copy = setup;
  copy.color = 0;
  copy.mouse = 0;
  copy.always_solid = 0;
  options.solid_mode = 1;
  ApplyConfig(copy);
  EXPECT_FALSE(screen.color_on);
  EXPECT_EQ(mouse_present, 0);
  EXPECT_EQ(setup.mouse, 0);
  EXPECT_EQ(options.solid_mode, 0);
  // On a monochrome adapter the display stays black and white.
  screen.mono_adapter = true;
  copy.color = 1;
  ApplyConfig(copy);
  EXPECT_FALSE(screen.color_on);
  screen.mono_adapter = false;
  // Switching expanded memory off gives its block back.
  setenv("ZOK_EMS", "1024", 1);
  // With ZOK_EMS set the open succeeds, which gives ApplyConfig a real handle to release.
  memory.ems_handle = EmsOpen();
  // Stops the test if no handle was obtained; otherwise the check for -1 below would pass without
  // anything having been released.
  ASSERT_GE(memory.ems_handle, 0);
  copy.use_ems = 0;
  ApplyConfig(copy);
  EXPECT_EQ(memory.ems_handle, -1);
  // ZOK_EMS is still set at this point, so the refusal can only come from use_ems.
  EXPECT_EQ(EmsOpen(), -1);  // the setting is off now
  // The environment belongs to the whole process and would carry over into later tests.
  unsetenv("ZOK_EMS");
}

// ---- Compression ----------------------------------------------------------------------------

TEST_F(SettingsDialogsTest, CompressionMenuOffersTheLevelAndSetsTheChoice) {
  setup.level = 2;
  // The menu opens on the current level, so one Down from 2 gives 3. Had it opened on the first
  // entry, the result would be 1.
  Type("\x1b[B\r");
  CompressionMenu();
  EXPECT_EQ(setup.level, 3);
  Type("\x1b");
  CompressionMenu();
  EXPECT_EQ(setup.level, 3);
}

// ---- Volume size -------------------------------------------------------------------------------

TEST_F(SettingsDialogsTest, VolumeFieldSizes) {
  // The product of number and unit must fit in 32 bits, at most 4294967295. With 1000 the last
  // number that fits is 4294967; with 1024 it is 4194303, since 4194304 * 1024 is exactly 2 to the
  // power 32. Leading blanks are skipped, reading stops at the first character that is not a
  // digit, and an empty field is a valid 0.
  struct Case {
    const char* text;
    uint32_t unit;
    bool ok;
    uint32_t size;
  } cases[] = {
      {"1400", 1000, true, 1400000},   {"1400", 1024, true, 1433600},      {"", 1000, true, 0},
      {"  12x", 1000, true, 12000},    {"4294967", 1000, true, 4294967000u}, {"4294968", 1000, false, 0},
      {"4194303", 1024, true, 4294966272u}, {"4194304", 1024, false, 0}, {"99999999999999", 1000, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t size = 0;
    EXPECT_EQ(VolumeFieldSize(c.text, c.unit, &size), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

TEST_F(SettingsDialogsTest, VolumeSizeMenuFieldsAndList) {
  // Focus starts in the field counted in 1000s; one Tab goes to the field counted in 1024s and a
  // second to the list. The case with three Downs must stay the first one that picks from the
  // list: the list remembers its item between cases, and three Downs reach 1.44 M only from the
  // top row. A typed 0 means the same as Autodetect. In the last case x answers the message, and
  // the field then starts empty, so 2 gives 2000.
  struct Case {
    std::vector<std::string> input;
    int result;
    uint32_t size;
    bool automatic;
  } cases[] = {
      {{"1400\r"}, 1, 1400000, false},
      {{"\t", "1400\r"}, 1, 1433600, false},
      {{"\t", "\t", "\x1b[B\x1b[B\x1b[B\r"}, 1, 1457664, false},
      {{"\t", "\t", "\x1b[F\r"}, 1, 0, true},
      {{"0\r"}, 1, 0, true},
      {{"\t", "\t", "\t", "1400\r"}, 1, 1400000, false},  // Tab in the list: the first field again
      {{"\x1b"}, 0, 7, false},
      {{"\t", "\t", "\x1b"}, 0, 7, false},
      // Too large: refused with a message, then the same field again.
      {{"99999999\r", "x", "2\r"}, 1, 2000, false},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    // A size of 7 matches no choice in the table, so a cancelled menu that wrote to the option
    // would be noticed.
    options.volume_size = 7;
    options.volume_auto = false;
    std::string before = Whole();
    for (const std::string& chunk : c.input) Type(chunk);
    EXPECT_EQ(VolumeSizeMenu(), c.result) << c.input[0];
    EXPECT_EQ(options.volume_size, c.size) << c.input[0];
    EXPECT_EQ(options.volume_auto, c.automatic) << c.input[0];
    EXPECT_EQ(Whole(), before);
    // The shadow flag is a global shared by the boxes; the menu must leave it on whichever way it
    // ends.
    EXPECT_TRUE(box_shadow);
  }
}

TEST_F(SettingsDialogsTest, VolumeSizeMenuLayoutAndRememberedItem) {
  DrawVolumeSizeMenu();
  EXPECT_EQ(Block(21, 8, 60, 17),
            "+---------- Enter volume size ---------+\n"
            "|                     +------------+   |\n"
            "|   Thousand bytes    |   360  K   |   |\n"
            "|                     |   720  K   |   |\n"
            "|                     |   1.2  M   |   |\n"
            "|                     |   1.44 M   |   |\n"
            "|   Kilobytes         |   2.88 M   |   |\n"
            "|                     | Autodetect |   |\n"
            "|                     +------------+   |\n"
            "+--------------------------------------+\n");
  // Empty fields are just blanks in the text above, so their place can be checked by colour alone:
  // row 11 lies under the first label and row 15 under the second.
  EXPECT_EQ(Attr(25, 11), 0x07);  // the fields, light grey on black
  EXPECT_EQ(Attr(38, 15), 0x07);
  EXPECT_TRUE(box_shadow);
  // Two Tabs reach the list and two Downs go from item 1 to item 3, the 1.2 M entry.
  Type("\t\t\x1b[B\x1b[B\r");
  EXPECT_EQ(VolumeSizeMenu(), 1);
  EXPECT_EQ(options.volume_size, 1213952u);
  EXPECT_EQ(volume_size_menu.list_item, 3);
  // The next opening offers the remembered item: Enter takes it.
  ResetKeyboard();
  Type("\t\t\r");
  EXPECT_EQ(VolumeSizeMenu(), 1);
  EXPECT_EQ(options.volume_size, 1213952u);
}

TEST_F(SettingsDialogsTest, VolumeSizeMenuClicksMoveTheFocus) {
  // Mouse positions are 0-based and screen rows 1-based: mouse row 12 is screen row 13, the 1.44 M
  // line. A click only moves the focus, so Enter is still needed to accept; in the second case 3
  // is then counted in units of 1024, giving 3072.
  struct Case {
    std::vector<std::string> input;
    int result;
    uint32_t size;
  } cases[] = {
      // From the first field, a click on the list's fourth row opens it there.
      {{Mouse(0, 45, 12, true) + Mouse(0, 45, 12, false), "\r"}, 1, 1457664},
      // A click on the second field's label moves there.
      {{Mouse(0, 26, 13, true) + Mouse(0, 26, 13, false), "3\r"}, 1, 3072},
      // A click outside the box cancels.
      {{Mouse(0, 2, 2, true) + Mouse(0, 2, 2, false)}, 0, 7},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    options.volume_size = 7;
    for (const std::string& chunk : c.input) Type(chunk);
    EXPECT_EQ(VolumeSizeMenu(), c.result);
    EXPECT_EQ(options.volume_size, c.size);
  }
}

// ---- Drives ----------------------------------------------------------------------------------

TEST_F(SettingsDialogsTest, TheHostHasOneDrive) {
  DriveList list = BuildDriveList();
  // Checked with ASSERT because the next line reads the first element.
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.drive[0], 2);
  // The argument is a drive to leave out, and drives count from 0 for A, so leaving out 2 removes
  // C and empties the list.
  EXPECT_EQ(BuildDriveList(2).count, 0);
  // The destination menu leaves out the work drive: nothing to offer, nothing drawn.
  std::strcpy(frame.archive_name, "C:DATA.ZOK");
  std::string before = Whole();
  EXPECT_EQ(SelectDestinationDrive(), -1);
  EXPECT_STREQ(frame.archive_name, "C:DATA.ZOK");
  EXPECT_EQ(Whole(), before);
  EXPECT_EQ(DriveMenuOver(DriveList()), -1);
  // A drive chosen elsewhere takes the place of the name's drive.
  ReplaceArchiveDrive(3);
  EXPECT_STREQ(frame.archive_name, "D:DATA.ZOK");
  // A name without a drive gets one put in front, and its directory part stays as it is.
  std::strcpy(frame.archive_name, "WORK\\DATA.ZOK");
  ReplaceArchiveDrive(0);
  EXPECT_STREQ(frame.archive_name, "A:WORK\\DATA.ZOK");
}

TEST_F(SettingsDialogsTest, DriveMenuKeysAndClicks) {
  // Built by hand, since the host's own list has a single drive and could not show moving or
  // wrapping.
  DriveList list;
  list.count = 3;
  list.drive[0] = 0;  // A
  list.drive[1] = 2;  // C, current: preselected
  list.drive[2] = 3;  // D
  // Results are drive numbers, not positions in the list, and -1 means nothing was chosen. An
  // available letter is taken at once without Enter. For n = 3 the letters stand at columns 39, 41
  // and 43, so A is at 42 - 3 + 0 = 39. Left twice from C goes to A and then wraps to D.
  struct Case {
    std::string input;
    int result;
  } cases[] = {
      {"\r", 2},
      {"d", 3},
      {"b\r", 2},  // not available: ignored
      {"\x1b[C\r", 3},
      {"\x1b[C\x1b[C\r", 0},  // from the last to the first
      {"\x1b[D\x1b[D\r", 3},
      {"\x1b[F\r", 3},
      {"\x1b[H\r", 0},
      {"\x1b", -1},
      // Letters at columns 42 - n + 2i (1-based): D at column 43, mouse column 42.
      {Mouse(0, 42, 10, true) + Mouse(0, 42, 10, false), 3},
      {Mouse(0, 42, 11, true) + Mouse(0, 42, 11, false), -1},
      {Mouse(2, 42, 10, true) + Mouse(2, 42, 10, false), -1},  // the right button
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    std::string before = Whole();
    Type(c.input);
    EXPECT_EQ(DriveMenuOver(list), c.result) << c.input;
    EXPECT_EQ(Whole(), before);
  }
}

// ---- Alt box -------------------------------------------------------------------------------------

TEST_F(SettingsDialogsTest, AltBoxFollowsTheHeldAltKey) {
  std::string before = Whole();
  // PollAltBox reports changes, not the state: 1 when the box appears, -1 when it goes, and 0 when
  // nothing changed, as on the second poll with Alt still held.
  EXPECT_EQ(PollAltBox(), 0);
  SetHeldModifiers(true, false);
  EXPECT_EQ(PollAltBox(), 1);
  EXPECT_EQ(PollAltBox(), 0);
  EXPECT_EQ(Block(44, 13, 75, 21),
            "+------------  ALT  -----------+\n"
            "|  ALT-C   Toggle color        |\n"
            "|  ALT-D   Select drive        |\n"
            "|  ALT-J   DOS shell           |\n"
            "|  ALT-M   Select compression  |\n"
            "|  ALT-P   Set password        |\n"
            "|  ALT-S   Save setup          |\n"
            "|  ALT-W   Set work directory  |\n"
            "+------------------------------+\n");
  SetHeldModifiers(false, false);
  EXPECT_EQ(PollAltBox(), -1);
  EXPECT_EQ(Whole(), before);
  // With right_alt_only the left Alt does not count.
  options.right_alt_only = true;
  SetHeldModifiers(true, false);
  EXPECT_EQ(PollAltBox(), 0);
  SetHeldModifiers(false, true);
  EXPECT_EQ(PollAltBox(), 1);
  // Takes the box away while Alt is still held, and the screen under it must come back just as it
  // does on release.
  HideAltBox();
  EXPECT_FALSE(alt_box.shown);
  EXPECT_EQ(Whole(), before);
}

}  // namespace

// ---- The shell's keys that open these dialogs ----------------------------------------------

namespace {

// Checks the way from a shell key through a dialog to its effect: a prepared command, a pending
// key or a changed setting.
class SettingsKeysTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shell.started = true;
    // ShellTest::SetUp does not itself reset these two, and a remembered menu item would shift the
    // Downs typed below.
    alt_box = AltBoxState();
    options_menu = OptionsMenuState();
    SetPanel({Entry("..", 0, true), Entry("a.txt", 1)});
  }
};

TEST_F(SettingsKeysTest, VolumeKeysAskTheSizeThenPrepareTheCommand) {
  // Function keys are counted from F1, so KEY_F1 + 4 is F5 and the Alt keys here are Alt-F5 to
  // Alt-F7. They differ only in whether the archive is self-extracting, solid or both.
  struct Case {
    int key;
    bool sfx;
    int solid;
  } cases[] = {
      {KEY_F1 + 4, false, 0}, {KEY_ALT_F1 + 4, true, 0}, {KEY_ALT_F1 + 5, false, 1}, {KEY_ALT_F1 + 6, true, 1}};
  for (const Case& c : cases) {
    ResetKeyboard();
    frame.command[0] = 0;
    // Clears the flags set by the previous case, which would otherwise hide a key that fails to
    // set its own.
    options = Options();
    Type("1400\r");
    // False means that the shell loop goes on; the key prepares the command and does not end the
    // loop.
    EXPECT_FALSE(DispatchShellKey(c.key));
    EXPECT_EQ(frame.command[0], 'A') << c.key;
    EXPECT_TRUE(options.volumes) << c.key;
    EXPECT_EQ(options.volume_size, 1400000u) << c.key;
    EXPECT_EQ(options.make_sfx, c.sfx) << c.key;
    EXPECT_EQ(options.solid_mode, c.solid) << c.key;
  }
  // Cancelled: nothing is prepared.
  ResetKeyboard();
  frame.command[0] = 0;
  options = Options();
  Type("\x1b");
  DispatchShellKey(KEY_F1 + 4);
  EXPECT_EQ(frame.command[0], 0);
  EXPECT_FALSE(options.volumes);
}

TEST_F(SettingsKeysTest, OptionsMenuResultBecomesThePendingKeyAndAKeyRemovesTheAltBox) {
  Type("\x1b[B\r");  // "Set password"
  EXPECT_FALSE(DispatchShellKey(KEY_F1 + 8));
  // The menu's code is not acted on inside this call but left for the loop as its next key.
  EXPECT_EQ(shell.pending_key, KEY_ALT_P);
  shell.pending_key = 0;
  // Alt-M with the compression menu; the Alt box, when shown, goes with any key.
  std::string before = Row(20);
  SetHeldModifiers(true, false);
  ASSERT_EQ(PollAltBox(), 1);
  ResetKeyboard();
  Type("\x1b[B\r");
  DispatchShellKey(KEY_ALT_M);
  EXPECT_FALSE(alt_box.shown);
  // The level was 3, and one Down in the compression menu makes it 4, so Alt-M still did its work
  // after the box was removed.
  EXPECT_EQ(setup.level, 4);
  // Row 20 is where the ALT-W line of the box stood.
  EXPECT_EQ(Row(20).find("ALT-W"), std::string::npos);
}

}  // namespace
