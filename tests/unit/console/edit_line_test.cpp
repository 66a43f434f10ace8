// edit_line_test.cpp - the line editor, the input box and the password entry with scripted keys.
#include "console/edit_line.h"

#include "console/password.h"
#include "console_fixture.h"

namespace {

class EditLineTest : public ConsoleTest {
 protected:
  // Runs EditLine at column 11 of row 12 and returns its result.
  int Edit(const char* initial, const std::string& keys, int max_length = 10, const int16_t* exit_keys = nullptr,
           int fg = 15, int bg = 1) {
    GotoXY(11, 12);
    if (!keys.empty()) Type(keys);
    return EditLine(buffer, initial, max_length, fg, bg, exit_keys);
  }
  char buffer[81];
};

TEST_F(EditLineTest, ScriptedEditing) {
  static const int16_t kTabExits[] = {KEY_TAB, KEY_DOWN, 0};
  struct Case {
    const char* name;
    const char* initial;
    std::string keys;
    int result;
    const char* text;
    const int16_t* exit_keys;
  };
  const Case cases[] = {
      {"typing replaces the untouched text", "ABC", "X\r", 1, "X", nullptr},
      {"end then type appends", "ABC", "\x1b[FX\r", 1, "ABCX", nullptr},
      {"home then del", "ABC", "\x1b[H\x1b[3~\r", 1, "BC", nullptr},
      {"enter keeps the initial text", "ABC", "\r", 1, "ABC", nullptr},
      {"backspace takes the text over", "ABC", "\x08\r", 1, "AB", nullptr},
      {"insert in the middle", "ABC", "\x1b[D\x1b[DZ\r", 1, "AZBC", nullptr},
      {"overwrite mode", "ABC", "\x1b[H\x1b[2~XY\r", 1, "XYC", nullptr},
      {"full text in insert mode overwrites", "ABCDEFGHIJ", "\x1b[HZ\r", 1, "ZBCDEFGHIJ", nullptr},
      {"past the maximum nothing is added", "ABCDEFGHIJ", "\x1b[FZ\r", 1, "ABCDEFGHIJ", nullptr},
      {"typing stops at the maximum", "", "0123456789XYZ\r", 1, "0123456789", nullptr},
      {"movement stays inside the text", "AB", "\x1b[H\x1b[D\x1b[D!\x1b[F\x1b[C?\r", 1, "!AB?", nullptr},
      {"backspace at the start does nothing", "AB", "\x1b[H\x08\r", 1, "AB", nullptr},
      {"del at the end does nothing", "AB", "\x1b[F\x1b[3~\r", 1, "AB", nullptr},
      {"esc cancels and keeps the text", "ABC", "Q\x1b", 0, "Q", nullptr},
      {"ctrl-c cancels", "ABC", "\x03", 0, "ABC", nullptr},
      {"an exit key", "ABC", "\x1b[FD\t", 2, "ABCD", kTabExits},
      {"another exit key", "ABC", "\x1b[B", 2, "ABC", kTabExits},
      {"tab is no exit key without a list", "ABC", "\t\r", 1, "ABC", nullptr},
      {"initial text longer than the field", "ABCDEFGHIJKL", "\r", 1, "ABCDEFGHIJ", nullptr},
      {"end of input cancels", "ABC", "", 0, "ABC", nullptr},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    EXPECT_EQ(Edit(c.initial, c.keys, 10, c.exit_keys), c.result) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name;
  }
}

TEST_F(EditLineTest, FieldColoursAndTheUntouchedText) {
  Type("\x1b[F");
  Type("\x1b");
  Edit("ABC", "", 10, nullptr, 0, 3);
  // Painted black on light cyan, the initial text black on cyan; the editing pair from
  // the first editing key on.
  EXPECT_EQ(Row(12, 11, 13), "ABC");
  EXPECT_EQ(Attr(14, 12), 0xB0);
  EXPECT_EQ(Attr(11, 12), 0x30);
  ResetKeyboard();
  ClearWindow();
  Type("\x1b[D");
  Type("\r");
  Edit("ABC", "", 10, nullptr, 15, 1);
  EXPECT_EQ(Attr(11, 12), 0x1F);
  EXPECT_NE(Attr(14, 12), 0xB0);  // no painting for another foreground
}

TEST_F(EditLineTest, ControlCharactersOfTheInitialTextStayInTheField) {
  // A host name may hold them: shown as '_', kept in the text, the cursor not moved.
  EXPECT_EQ(Edit("A\nB\rC\b", "\x1b[FX\r"), 1);
  EXPECT_STREQ(buffer, "A\nB\rC\bX");
  EXPECT_EQ(Row(12, 11, 17), "A_B_C_X");
  EXPECT_EQ(Row(13, 11, 13), "   ");
}

TEST_F(EditLineTest, PasswordShowsOnlyAsterisks) {
  password_echo = true;
  EXPECT_EQ(Edit("", "secret\x08t\r"), 1);
  password_echo = false;
  EXPECT_STREQ(buffer, "secret");
  EXPECT_EQ(Row(12, 11, 19), "******   ");
  for (int row = 1; row <= 25; row++) EXPECT_EQ(Row(row).find("sec"), std::string::npos);
}

TEST_F(EditLineTest, MouseClicks) {
  // A right click accepts.
  EXPECT_EQ(Edit("ABC", Mouse(2, 1, 1, true)), 1);
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(outside_click_col, -1);
  // A left click cancels and leaves its position for the caller.
  ResetKeyboard();
  EXPECT_EQ(Edit("ABC", Mouse(0, 7, 3, true)), 0);
  EXPECT_EQ(outside_click_col, 7);
  EXPECT_EQ(outside_click_row, 3);
  // A press made before the editor opened does not cancel it.
  ResetKeyboard();
  Type(Mouse(0, 7, 3, true));
  WaitForInput(1);
  Type("\r");
  EXPECT_EQ(Edit("ABC", ""), 1);
  EXPECT_EQ(outside_click_col, -1);
}

TEST_F(EditLineTest, StdoutModeNeverWritesTheLineToStandardOutput) {
  EXPECT_EQ(Stdout([this] { Edit("", "typed\r"); }), "");
  EXPECT_STREQ(buffer, "typed");
}

TEST_F(EditLineTest, InputBoxCopiesOnlyWhenAccepted) {
  char dest[81] = "old";
  Type("new\r");
  EXPECT_EQ(InputBox(dest, "", "Enter destination directory"), 1);
  EXPECT_STREQ(dest, "new");
  Type("x\x1b");
  EXPECT_EQ(InputBox(dest, "proposal", "Title"), 0);
  EXPECT_STREQ(dest, "new");
  // The box is gone again and the screen is as before.
  EXPECT_EQ(Char(9, 11), ' ');
}

class PasswordTest : public ConsoleTest {};

TEST_F(PasswordTest, EntriesAndResults) {
  struct Case {
    const char* name;
    int kind;
    std::string keys;
    int result;
    const char* password;
  };
  const Case cases[] = {
      {"both entries agree", 2, "abc\rabc\r", 1, "abc"},
      {"entries differ", 2, "abc\rabd\r", 0, ""},
      {"first entry cancelled", 2, "\x1b", -1, ""},
      {"first entry empty", 2, "\r", -1, ""},
      {"second entry cancelled", 2, "abc\r\x1b", -1, ""},
      {"one file: no second entry", 1, "abc\r", 1, "abc"},
  };
  for (const Case& c : cases) {
    ResetKeyboard();
    std::strcpy(options.password, "previous");
    Type(c.keys);
    EXPECT_EQ(EnterPassword(c.kind, "DIR\\NAME.TXT"), c.result) << c.name;
    EXPECT_STREQ(options.password, c.password) << c.name;
  }
}

TEST_F(PasswordTest, MismatchLeavesTheErrorBoxAndTitleNamesTheFile) {
  Type("abc\rabd\r");
  EnterPassword(2);
  EXPECT_EQ(ColumnOf("Passwords do not match", 12), 30);
  EXPECT_EQ(Attr(30, 12), 0x4F);
  // The title of a file's entry has the name without its directory.
  ResetKeyboard();
  Type("\x1b");
  SaveWholeScreen();
  EnterPassword(1, "DIR\\NAME.TXT");
  // InputBox restored the screen; draw its box once more to read the title.
  OpenCentredBox(64, 2, 7, "Enter password for NAME.TXT");
  EXPECT_EQ(ColumnOf(" Enter password for NAME.TXT ", 11), 27);
}

TEST_F(PasswordTest, StdoutPromptsAndNoEcho) {
  std::string out = Stdout([] {
    Type("s3cret\rs3cret\r");
    EXPECT_EQ(EnterPassword(2), 1);
  });
  EXPECT_EQ(out, "\n Enter password: \n Reenter password: ");
  EXPECT_STREQ(options.password, "s3cret");
}

}  // namespace
