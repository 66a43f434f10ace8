// lock_question_test.cpp - the shell's question before k: the archive's file name as text
// (a '%' in it shows as itself), Ok locks, Cancel and Esc do not.
#include "../console/console_fixture.h"

#include "update/lock_archive.h"

namespace {

class LockQuestionTest : public ConsoleTest {};

TEST_F(LockQuestionTest, NameShownAndAnswers) {
  struct Case {
    const char* keys;
    bool lock;
  } cases[] = {{"\r", true}, {"o", true}, {"c", false}, {"\x1b", false}};
  for (const Case& c : cases) {
    Reset(25);
    Type(c.keys);
    EXPECT_EQ(LockQuestion("C:\\WORK\\UP_50%S.ZOK"), c.lock) << c.keys;
    bool found = false;
    for (int row = 1; row <= 25; row++) found = found || Row(row).find("Lock archive UP_50%S.ZOK") != std::string::npos;
    EXPECT_TRUE(found) << c.keys;
  }
}

}  // namespace
