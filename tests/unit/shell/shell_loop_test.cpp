// shell_loop_test.cpp - the loop's key dispatch on a headless screen: moving, selecting,
// entering directories (also deeper than the position stack), quick search, deleting on
// disk and the keys that end the loop.
#include <vector>

#include "console/keyboard.h"
#include "shell/panel_draw.h"
#include "shell/panel_read.h"
#include "shell/panel_select.h"
#include "shell/shell_keys.h"
#include "shell/shell_loop.h"
#include "shell_fixture.h"

namespace {

class ShellLoopTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shell.started = true;
  }
  static void Panel(int files) {
    panel.entries.clear();
    panel.entries.push_back(Entry("..", 0, true));
    for (int i = 0; i < files; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "f%d", 100 + i);
      panel.entries.push_back(Entry(name, 1));
    }
    panel.panel_count = static_cast<int32_t>(panel.entries.size());
    panel.panel_cursor = panel.panel_top = 0;
  }
  static std::string Cursor() { return panel.entries[panel.panel_cursor].host_name; }
};

TEST_F(ShellLoopTest, MovingKeys) {
  struct Case {
    std::vector<int> keys;
    int32_t cursor, top;
  } cases[] = {
      {{KEY_DOWN, KEY_DOWN, KEY_UP}, 1, 0},
      {{KEY_UP}, 0, 0},
      {{KEY_PGDN}, 17, 0},
      {{KEY_PGDN, KEY_PGDN}, 29, 12},  // kept at the last entry
      {{KEY_END}, 29, 12},
      {{KEY_END, KEY_HOME}, 0, 0},
      {{KEY_END, KEY_DOWN}, 29, 12},
  };
  for (const Case& c : cases) {
    Panel(29);
    for (int key : c.keys) EXPECT_FALSE(DispatchShellKey(key));
    EXPECT_EQ(panel.panel_cursor, c.cursor);
    EXPECT_EQ(panel.panel_top, c.top);
  }
  Panel(0);  // only "..": Down does not move
  DispatchShellKey(KEY_DOWN);
  EXPECT_EQ(panel.panel_cursor, 0);
}

TEST_F(ShellLoopTest, SpaceSelectsAndMovesOnButNeverSelectsTheParent) {
  Panel(3);
  DispatchShellKey(KEY_SPACE);  // on ".."
  EXPECT_EQ(panel.selected_count, 0);
  EXPECT_EQ(panel.panel_cursor, 1);
  DispatchShellKey(KEY_INS);
  DispatchShellKey(KEY_SPACE);
  EXPECT_EQ(panel.selected_count, 2);
  EXPECT_EQ(panel.panel_cursor, 3);
  DispatchShellKey(KEY_SPACE);
  DispatchShellKey(KEY_SPACE);  // the last entry again: unselected, the cursor stays
  EXPECT_EQ(panel.selected_count, 2);
  DispatchShellKey('*');
  EXPECT_EQ(panel.selected_count, 1);
  EXPECT_TRUE(IsSelected(3));
  Panel(0);
  panel.entries.clear();
  panel.panel_count = 0;
  DispatchShellKey(KEY_SPACE);  // an empty panel
  DispatchShellKey('*');
  EXPECT_EQ(panel.panel_cursor, 0);
}

TEST_F(ShellLoopTest, EnteringDirectoriesDeeperThanThePositionStack) {
  // 80 levels below the start: past the 128-entry stack that starts at depth 64.
  std::filesystem::path path = dir_;
  for (int i = 0; i < 80; i++) {
    path /= "d";
    std::filesystem::create_directory(path);
    MakeFile((path / "x").string());
  }
  ReadDirectoryPanel();
  for (int i = 0; i < 80; i++) {
    panel.panel_cursor = 1;
    ASSERT_EQ(Cursor(), "d") << i;
    DispatchShellKey(KEY_ENTER);
    ASSERT_EQ(panel.panel_cursor, 0) << "a new directory starts at the top";
  }
  EXPECT_EQ(shell.panel_depth, 144);
  for (int i = 0; i < 80; i++) {
    DispatchShellKey(KEY_CTRL_PGUP);
    ASSERT_EQ(Cursor(), "d") << "back up at level " << i;
  }
  EXPECT_EQ(shell.panel_depth, PANEL_DEPTH_START);
  EXPECT_EQ(std::filesystem::current_path(), dir_);
}

TEST_F(ShellLoopTest, QuickSearch) {
  SetPanel({Entry("..", 0, true), Entry("alpha"), Entry("beta"), Entry("Bravo"), Entry("brown")});
  Type("r");
  Type("x");  // no name begins with BRX: not taken
  Type("a");
  Type("\r");
  EXPECT_EQ(QuickSearch('b'), KEY_ENTER);
  EXPECT_EQ(Cursor(), "Bravo");
  Type("\x1b");  // Esc ends with 0, the highlight on the first match
  EXPECT_EQ(QuickSearch('b'), 0);
  EXPECT_EQ(Cursor(), "beta");
  EXPECT_EQ(QuickSearch(KEY_F1), 0);
}

TEST_F(ShellLoopTest, DeletingOnDiskTakesTheHighlightedNameExactly) {
  MakeFile("Foo.txt");
  MakeFile("foo.txt");
  std::filesystem::create_directories("full/inner");
  std::filesystem::create_directory("empty");
  ReadDirectoryPanel();
  ASSERT_EQ(panel.entries[4].host_name, "foo.txt");
  panel.panel_cursor = 4;
  Type("y");
  DispatchShellKey(KEY_F1 + 7);
  EXPECT_TRUE(std::filesystem::exists("Foo.txt"));
  EXPECT_FALSE(std::filesystem::exists("foo.txt"));
  EXPECT_EQ(shell.pending_key, KEY_FULL_REDRAW);
  // Two directories selected: the empty one goes, the full one stays with a warning.
  ReadDirectoryPanel();
  SetSelected(1, true);
  SetSelected(2, true);
  Type("y");
  DispatchShellKey(KEY_DEL);
  EXPECT_FALSE(std::filesystem::exists("empty"));
  EXPECT_TRUE(std::filesystem::exists("full/inner"));
  // A name beginning with a dot is a hidden file here, and deleted like any other.
  MakeFile(".profile");
  ReadDirectoryPanel();
  panel.panel_cursor = 1;
  while (Cursor() != ".profile") panel.panel_cursor++;
  Type("y");
  DispatchShellKey(KEY_F1 + 7);
  EXPECT_FALSE(std::filesystem::exists(".profile"));
  // No: nothing happens.
  ReadDirectoryPanel();
  panel.panel_cursor = 2;
  Type("n");
  DispatchShellKey(KEY_F1 + 7);
  EXPECT_TRUE(std::filesystem::exists("Foo.txt"));
}

TEST_F(ShellLoopTest, ANameWithWildcardsIsNeverGivenToACommand) {
  // "*.txt" is a legal name here; as a mask it would take in every .txt file.
  SetPanel({Entry("..", 0, true), Entry("*.txt"), Entry("a.txt"), Entry("b.txt")});
  panel.panel_cursor = 1;
  DispatchShellKey(KEY_F1 + 5);  // F6: move
  ASSERT_EQ(frame.command[0], 'M');
  Type("\r");  // would accept the name box, were it shown
  EXPECT_FALSE(PrepareShellOperation());
  EXPECT_EQ(frame.command[0], 0);
}

TEST_F(ShellLoopTest, KeysThatEndTheLoopAndOperationKeys) {
  for (int key : {KEY_ESC, KEY_F10}) {
    shell_quit = false;
    Panel(1);
    EXPECT_TRUE(DispatchShellKey(key));
    EXPECT_TRUE(shell_quit);
  }
  struct Case {
    int key;
    char command;
    bool freshen, update, sfx;
    int solid;
  } cases[] = {
      {KEY_F1 + 1, 'A', false, false, false, 0},
      {KEY_ALT_F1 + 1, 'A', false, false, false, 1},
      {KEY_F1 + 3, 'A', true, false, false, 0},
      {KEY_F1 + 5, 'M', false, false, false, 0},
      {KEY_F1 + 6, 'A', false, true, false, 0},
      {KEY_ALT_F1 + 8, 'A', false, false, true, 1},
      {KEY_ALT_F1 + 7, 'R', false, false, false, 0},
  };
  for (const Case& c : cases) {
    frame.command[0] = 0;
    options = Options();
    EXPECT_FALSE(DispatchShellKey(c.key));
    EXPECT_EQ(frame.command[0], c.command) << c.key;
    EXPECT_EQ(options.freshen, c.freshen) << c.key;
    EXPECT_EQ(options.update, c.update) << c.key;
    EXPECT_EQ(options.make_sfx, c.sfx) << c.key;
    EXPECT_EQ(options.solid_mode, c.solid) << c.key;
  }
  // Too little memory to pack: the adding keys do nothing, repair still works.
  memory.pack_memory_low = true;
  frame.command[0] = 0;
  DispatchShellKey(KEY_F1 + 1);
  EXPECT_EQ(frame.command[0], 0);
  DispatchShellKey(KEY_ALT_F1 + 7);
  EXPECT_EQ(frame.command[0], 'R');
  memory.pack_memory_low = false;
}

}  // namespace
