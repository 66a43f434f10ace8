// fit_text_test.cpp - long paths shortened in the middle, and box texts kept inside their boxes.
#include "console/fit_text.h"

#include "console_fixture.h"

namespace {

TEST(ShortenPath, KeepsTheFileNameAndBothEndsOfTheDirectory) {
  struct Case {
    const char* text;
    int width;
    const char* expected;
  };
  const Case cases[] = {
      {"out/name.txt", 12, "out/name.txt"},                                // fits: as it is
      {"aaaaaaaaaa/bbbbbbbbbb/cccc/name.txt", 20, "aaaa...cccc/name.txt"},  // name whole
      {"dir\\sub\\deeper\\file.c", 16, "dir...per\\file.c"},                  // '\' separates too
      {"dir/averyveryverylongfilename.txt", 16, "dir/...ename.txt"},       // a name too long
      {"no_directory_at_all_here.txt", 12, "no_...re.txt"},
      {"répertoire/très/long/ñame.txt", 16, "ré...ng/ñame.txt"},            // glyphs, not bytes
  };
  for (const Case& c : cases) {
    std::string got = ShortenPath(c.text, c.width);
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_LE(DisplayWidth(got.c_str()), c.width) << c.text;
  }
}

class BoxTextTest : public ConsoleTest {
 protected:
  // Every row between the box's top and bottom frame starts and ends with its sides.
  void ExpectInsideFrame() {
    int top = 1;
    while (top <= 25 && ColumnOf("\xC9", top) == 0) top++;
    ASSERT_LE(top, 25) << "no box";
    int left = ColumnOf("\xC9", top), right = ColumnOf("\xBB", top);
    for (int row = top + 1; Char(left, row) != 0xC8; row++) {
      ASSERT_LT(row, 25);
      EXPECT_EQ(Char(left, row), 0xBA) << Row(row);
      EXPECT_EQ(Char(right, row), 0xBA) << Row(row);
      for (int col = 1; col < left; col++) EXPECT_EQ(Char(col, row), ' ') << Row(row);
    }
  }
};

TEST_F(BoxTextTest, LongTextsStayInsideTheirBoxes) {
  const std::string deep = "out/" + std::string(60, 'd') + "/last_file_name.txt";
  const std::string question = "%^%#rOverwrite " + deep + " ?";
  Type("y");
  AskQuestion(7, "File already exists", question.c_str(), "_Yes_No", "");
  ExpectInsideFrame();
  EXPECT_NE(Row(12).find("last_file_name.txt ?"), std::string::npos) << Row(12);

  Reset(25);
  ShowMessage(("Enter password for " + std::string(90, 't')).c_str(), ("Cannot open " + deep).c_str(), 4);
  ExpectInsideFrame();
  EXPECT_NE(Row(12).find("last_file_name.txt"), std::string::npos) << Row(12);
}

}  // namespace
