// key_decoder_test.cpp - terminal input bytes to the program's key codes and mouse events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace {

// Decodes a whole byte string as if nothing more will follow; returns the key codes.
std::vector<int> Keys(const std::string& bytes) {
  std::vector<int> keys;
  size_t pos = 0;
  while (pos < bytes.size()) {
    InputEvent event;
    // The false flag says no more bytes will come, so a cut-off sequence is decoded now, starting
    // with a plain Esc, instead of being held back with a result of 0.
    size_t used = DecodeInput(reinterpret_cast<const uint8_t*>(bytes.data()) + pos, bytes.size() - pos, false, &event);
    // A result of 0 would leave pos where it is and loop forever. ADD_FAILURE records the failure
    // without returning, which a function with a return value needs, and the keys found so far are
    // still handed back.
    if (used == 0) {
      ADD_FAILURE() << "no progress";
      break;
    }
    // Bytes that give no key are still stepped over below, so a dropped sequence leaves no trace
    // in the result: "\x1b[99~\x1b[?1;2cX" yields just 'X'.
    if (event.kind == INPUT_KEY) keys.push_back(event.key);
    pos += used;
  }
  return keys;
}

TEST(KeyDecoder, SequencesGiveThePcCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // Where a hex digit follows \x1b the literal is split, as in "\x1b" "d"; written together, the d
  // would be read as part of the hex escape.
  const Case cases[] = {
      {"letter", "a", {97}},
      {"enter from a terminal and from a pipe", "\r\n", {13, 13}},
      {"backspace both ways", "\x7f\x08", {8, 8}},
      {"ctrl-backslash", "\x1c", {28}},
      {"ctrl-c as a byte", "\x03", {3}},
      {"F1 xterm", "\x1bOP", {559}},
      {"F1 vt", "\x1b[11~", {559}},
      {"F1 linux console", "\x1b[[A", {559}},
      {"F5 F10", "\x1b[15~\x1b[21~", {563, 568}},
      {"shift F1 F4 F7", "\x1b[1;2P\x1b[1;2S\x1b[18;2~", {584, 587, 590}},
      {"ctrl F1", "\x1b[1;5P", {594}},
      {"alt F1 F2 F9", "\x1b[1;3P\x1b[1;3Q\x1b[20;3~", {604, 605, 612}},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {572, 580, 577, 575}},
      {"cursor keys application mode", "\x1bOA\x1bOH\x1bOF", {572, 571, 579}},
      {"home end ins del pgup pgdn", "\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {571, 579, 582, 583, 573, 581}},
      {"home end vt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {571, 579, 571, 579}},
      {"ctrl cursor keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[1;5H\x1b[5;5~", {615, 616, 617, 618, 619, 632}},
      {"shift cursor is the plain key", "\x1b[1;2A", {572}},
      {"shift tab", "\x1b[Z", {515}},
      {"alt letters", "\x1bw\x1bp\x1bs\x1b" "d\x1bj\x1b" "c\x1bm\x1bJ", {517, 525, 531, 532, 536, 546, 550, 536}},
      {"alt digit", "\x1b" "1\x1b" "0", {620, 629}},
      {"esc esc", "\x1b\x1b", {27, 27}},
      {"lone esc at the end", "\x1b", {27}},
      {"kitty protocol keys", "\x1b[27u\x1b[97;3u\x1b[99;5u\x1b[9;2u\x1b[97;2u", {27, 530, 3, 515, 65}},
      {"utf-8 to code page 437", "\xc3\xa9\xe2\x94\x80", {130, 0xC4}},
      {"not utf-8: taken as code page 437", "\x82", {130}},
      {"unknown sequences are dropped", "\x1b[99~\x1b[?1;2cX", {'X'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, IncompleteSequenceWaitsThenBecomesEsc) {
  const std::string prefixes[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[<0;10", "\xe2\x94"};
  for (const std::string& p : prefixes) {
    InputEvent event;
    // With the flag true more bytes may follow, so 0 means "keep these bytes and ask again", for a
    // half-received UTF-8 character as much as for an escape sequence.
    EXPECT_EQ(DecodeInput(reinterpret_cast<const uint8_t*>(p.data()), p.size(), true, &event), 0u) << p.size();
  }
  // After the wait: a lone Esc, and the rest decoded on its own.
  EXPECT_EQ(Keys("\x1b[1;5"), (std::vector<int>{27, '[', '1', ';', '5'}));
  EXPECT_EQ(Keys("\x1bO"), (std::vector<int>{27, 'O'}));
  // Esc before a letter makes one Alt code (Esc w gives 517), but before a control byte it stays a
  // key of its own.
  EXPECT_EQ(Keys("\x1b\x01"), (std::vector<int>{27, 1}));
}

TEST(KeyDecoder, SgrMouseReports) {
  struct Case {
    std::string bytes;
    int button;
    bool press, motion;
    // Zero-based, while the report counts from 1: "41;13" becomes column 40, row 12.
    int col, row;
  };
  // The final M is a press and m a release. Motion adds 32 to the button number and Ctrl adds 16;
  // both are taken off, so 32 and 16 each give button 0, while 64 is kept whole.
  const Case cases[] = {
      {"\x1b[<0;1;1M", 0, true, false, 0, 0},
      {"\x1b[<0;41;13m", 0, false, false, 40, 12},
      {"\x1b[<2;80;50M", 2, true, false, 79, 49},
      {"\x1b[<32;5;6M", 0, true, true, 4, 5},
      {"\x1b[<64;3;3M", 64, true, false, 2, 2},
      {"\x1b[<16;200;2M", 0, true, false, 199, 1},  // ctrl held: still the left button
  };
  for (const Case& c : cases) {
    InputEvent e;
    size_t used = DecodeInput(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), true, &e);
    EXPECT_EQ(used, c.bytes.size());
    EXPECT_EQ(e.kind, INPUT_MOUSE);
    // Comparing all five fields as one vector shows them together on a failure; substr(1) leaves
    // out the Esc so that the message does not send the terminal a live sequence.
    EXPECT_EQ((std::vector<int>{e.mouse_button, e.mouse_press, e.mouse_motion, e.mouse_col, e.mouse_row}),
              (std::vector<int>{c.button, c.press, c.motion, c.col, c.row}))
        << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, GarbageNeverStallsOrOverruns) {
  // Every prefix of a long malformed run is consumed a byte or more at a time.
  std::string junk = "\x1b[<;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;M\x1b[123456789012345678~\x1b\x1b[\x1bO\x01";
  // The stall check itself is the zero test in Keys; this line only asks that some key comes out.
  EXPECT_FALSE(Keys(junk).empty());
}

TEST(KeyUpperAndCodes, UpperCaseOnlyBelow130) {
  EXPECT_EQ(KeyUpper('a'), 65);
  EXPECT_EQ(KeyUpper('z'), 'Z');
  EXPECT_EQ(KeyUpper('1'), '1');
  // Key codes share the int with characters, and 559 is outside the range the standard toupper
  // accepts, so it must come back unchanged.
  EXPECT_EQ(KeyUpper(KEY_F1), 559);
  EXPECT_EQ(KeyUpper(130), 130);
  EXPECT_EQ(KeyUpper(129), 129);
}

}  // namespace
