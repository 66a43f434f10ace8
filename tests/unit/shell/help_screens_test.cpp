// help_screens_test.cpp - the shell's two help pages: their layout as text snapshots, the
// keys and buttons that flip and leave them, the rows they follow, the screen put back.
#include "shell/help_screens.h"
#include "viewer_fixture.h"

namespace {

// The help runs here against queued input and a headless screen. Help starts the recording, types
// all keys ahead, runs ShowHelp to its end and returns one screen for each time it waited for a
// key. The tests compare those screens, whole or by rows, with the snapshots below. ShowHelp
// returns only on a leaving key, so the last chunk given to Help must be one.
class HelpTest : public ViewerTest {
 protected:
  // Runs the help with the chunks typed; returns the screens it showed.
  std::vector<std::string> Help(std::initializer_list<std::string> keys) {
    // Recording and typing both come before ShowHelp, which does not return between keys.
    RecordScreens();
    for (const std::string& k : keys) Type(k);
    ShowHelp();
    // Ends the recording, so a later wait adds no screen to the list.
    headless_wait_hook = nullptr;
    return shots;
  }
};

// All 25 rows of 80 columns, in UTF-8. Tests pick rows by number from 1: the separators are rows 3
// and 23, row 5 is an empty line inside the frame, and the lists run from row 6 to 22.
const char* const kPage1 =
    "╔════════════════════════════════════ Help ════════════════════════════════════╗\n"
    "║                            ZOK 1.0  File archiver                            ║\n"
    "╟──────────────────────────────────────────────────────────────────────────────╢\n"
    "║       File functions                          Archive functions              ║\n"
    "║                                                                              ║\n"
    "║   F1   Help                               F1   Help                          ║\n"
    "║   F2   Add files to archive               F2   Test archive files            ║\n"
    "║   F3   View files                         F3   View archive files            ║\n"
    "║   F4   Fresh files                        F4   Extract with full path        ║\n"
    "║   F5   Create volumes                     F5   Add archive comment           ║\n"
    "║   F6   Move files to archive              F6   Extract to current directory  ║\n"
    "║   F7   Update files                       F7   Convert archive to SFX        ║\n"
    "║   F8   Delete files and directories       F8   Delete from archive           ║\n"
    "║   F9   Change options                     F9   Change options                ║\n"
    "║   F10  Quit                               F10  Quit                          ║\n"
    "║   Alt-F2   Create solid archive           Alt-F4   Extract to path           ║\n"
    "║   Alt-F4   Create SFX archive             Alt-F5   Add files comment         ║\n"
    "║   Alt-F5   Create SFX volumes             Alt-F6   Add recovery record       ║\n"
    "║   Alt-F6   Create solid volumes           Alt-F7   Lock archive              ║\n"
    "║   Alt-F7   Create solid SFX volumes                                          ║\n"
    "║   Alt-F8   Repair archive                                                    ║\n"
    "║   Alt-F9   Create solid SFX archive                                          ║\n"
    "╟──────────────────────────────────────────────────────────────────────────────╢\n"
    "║                       Run ZOK -? for command-line help                       ║\n"
    "╚═════════════════════════════════ Page 1 of 2 ════════════════════════════════╝\n";

// Just the ten rows from the heading to the empty line below the lists; the page number in the
// bottom frame is checked on its own.
const char* const kPage2Rows4To13 =
    "║                               Common functions                               ║\n"
    "║                                                                              ║\n"
    "║   Alt-C   toggle color                    SPACE,INS   select file            ║\n"
    "║   Alt-D   change drive                    '+'         select group           ║\n"
    "║   Alt-J   OS shell                        '-'         unselect group         ║\n"
    "║   Alt-M   select compression level        '*'         invert selection       ║\n"
    "║   Alt-P   enter password                  Enter       enter to archive       ║\n"
    "║   Alt-S   save setup                       ←          go to previous volume  ║\n"
    "║   Alt-W   set working directory            →          go to next volume      ║\n"
    "║                                                                              ║\n";

TEST_F(HelpTest, PagesFlipAndTheScreenComesBack) {
  // Some text has to be there first, or a screen put back could not be told from one merely
  // cleared.
  MsgPrintf("%`the shell's panel", 10, 12);
  const std::string before = Text(1, 25);
  // Four keys give four screens, each taken before its key acts: page 1, then page 2 after PgDn,
  // page 1 after F1, page 2 after Down. Enter leaves and shows nothing more.
  auto screens = Help({kPgDn, kF1, kDown, "\r"});
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[0], kPage1);
  EXPECT_EQ(Rows(screens[1], 4, 13), kPage2Rows4To13);
  EXPECT_NE(Rows(screens[1], 25, 25).find(" Page 2 of 2 "), std::string::npos);
  EXPECT_EQ(screens[2], kPage1);  // F1 on page 2: page 1 again
  EXPECT_EQ(Rows(screens[3], 4, 4), Rows(screens[1], 4, 4));
  EXPECT_EQ(Text(1, 25), before);

  // The normal colours: light cyan on blue, the frame too.
  static int text_attr, frame_attr;
  // The colours must be read while the help waits, since its screen is gone once ShowHelp returns.
  // The lambda captures nothing, hence the static variables. Column 10 of row 6 is the H of the
  // first "Help", and column 1 of row 10 is the left frame.
  headless_wait_hook = [] {
    text_attr = Attr(10, 6);
    frame_attr = Attr(1, 10);
  };
  Type("\x1b");
  ShowHelp();
  EXPECT_EQ(text_attr, 0x1B);
  EXPECT_EQ(frame_attr, 0x1B);
}

// Every key is followed by Esc. A key that flips shows page 2 and lets Esc end the help, so there
// are two screens; a key that leaves does so after the first screen and Esc is never read. A click
// is a press and a release typed as one chunk, and must flip once, not twice.
TEST_F(HelpTest, KeysThatFlipAndKeysThatLeave) {
  const struct {
    const char* name;
    std::string key;
    bool flips;
  } cases[] = {
      {"F1", kF1, true},           {"Up", kUp, true},        {"PgUp", kPgUp, true},
      {"Down", kDown, true},       {"PgDn", kPgDn, true},    {"Esc", "\x1b", false},
      {"Enter", "\r", false},      {"a letter", "q", false}, {"F10", "\x1b[21~", false},
      {"left click", Mouse(0, 5, 5, true) + Mouse(0, 5, 5, false), true},
      {"right click", Mouse(2, 5, 5, true) + Mouse(2, 5, 5, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start for each case: an Esc left unread by a leaving key would otherwise end the
    // next help too early, for instance the left click's after F10.
    Reset(25);
    auto screens = Help({c.key, "\x1b"});
    // ASSERT, not EXPECT, because the second screen is indexed below.
    ASSERT_EQ(screens.size(), c.flips ? 2u : 1u);
    if (c.flips) {
      EXPECT_NE(screens[1].find("Page 2 of 2"), std::string::npos);
    }
  }
}

// On 50 rows the top part stays where it was and the last three rows of the page move down with
// the screen's end: separator, hint and bottom frame go from rows 23 to 25 to rows 48 to 50. The
// rows gained in between are empty lines inside the frame, compared with row 5 of the snapshot.
TEST_F(HelpTest, FrameAndSeparatorsFollowTheRows) {
  Reset(50);
  auto screens = Help({"\x1b"});
  ASSERT_EQ(screens.size(), 1u);
  const std::string& s = screens[0];
  EXPECT_EQ(Rows(s, 3, 3), Rows(kPage1, 3, 3));
  EXPECT_EQ(Rows(s, 6, 6), Rows(kPage1, 6, 6));  // the lists keep their rows
  EXPECT_EQ(Rows(s, 22, 25), Rows(kPage1, 22, 22) + Rows(kPage1, 5, 5) + Rows(kPage1, 5, 5) + Rows(kPage1, 5, 5));
  EXPECT_EQ(Rows(s, 48, 50), Rows(kPage1, 23, 25));
}

}  // namespace
