// switches.cpp - ParseSwitch: every command-line switch, and the switches of the
// environment variable ZOK.
//
// A switch is selected by its first letter, the letters after it compared without
// regard to case; arguments (passwords, paths, names) keep their case. A password is
// wiped from the text it came in as soon as it has been copied.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console/dialogs.h"
#include "console/msg_printf.h"
#include "console/password.h"
#include "console/screen_state.h"
#include "files/exclusions.h"
#include "files/safe_io.h"
#include "frame/command_line.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "frame/wipe.h"
#include "memory/work_area.h"

namespace {

// Case-insensitive equality of the whole switch with word (upper case).
bool Is(const char* text, const char* word) {
  // A text shorter than the word fails here too: its closing zero differs from the expected
  // letter, so nothing past its end is read.
  for (; *word; text++, word++)
    if (std::toupper(static_cast<unsigned char>(*text)) != *word) return false;
  // The text must end where the word ends, so "EP1" does not equal "EP".
  return *text == 0;
}

// Case-insensitive prefix test.
bool Starts(const char* text, const char* word) {
  // Letters after the prefix are left unchecked, which lets callers read a value from them, as in
  // "SFX" followed by a module name.
  for (; *word; text++, word++)
    if (std::toupper(static_cast<unsigned char>(*text)) != *word) return false;
  return true;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

[[noreturn]] void UsageError() {
  ShowUsage(true);
  ErrExit(ERR_NONE, EXIT_USAGE);
}

// Cuts silently at max_len or at the room in dest, whichever is smaller, and always ends dest with
// a zero. Callers that must not lose characters check the length first with RequireNameFits.
void Copy(char* dest, size_t dest_size, const char* text, size_t max_len) {
  size_t n = strnlen(text, max_len);
  if (n > dest_size - 1) n = dest_size - 1;
  std::memcpy(dest, text, n);
  dest[n] = 0;
}

// Clears up to the first zero byte only, so it must run while the text is still whole.
void Wipe(char* text) { WipeBytes(text, std::strlen(text)); }

// Declared ahead because the two functions call each other: a list may name further lists.
void AddExclusionsFromList(const char* list_name, int depth);

// Takes either a name to exclude or "@list". A lone "@" has no list name and is added as an
// ordinary exclusion.
void AddOneExclusion(const char* word, int depth) {
  if (word[0] == '@' && word[1] != 0) {
    // The switch itself has depth 0 and its list depth 1, so at most eight lists nest. An "@" word
    // in the eighth is dropped without a message, while its plain names still count.
    if (depth < 8) AddExclusionsFromList(word + 1, depth + 1);  // a list naming itself ends here
    return;
  }
  AddExclusion(word);
}

// The handle stays open while nested lists are read, so a full chain holds eight handles at once.
void AddExclusionsFromList(const char* list_name, int depth) {
  int handle = SafeOpen(list_name, DOS_READ | DOS_DENY_WRITE);
  char word[80];
  while (ReadListWord(handle, word)) AddOneExclusion(word, depth);
  SafeClose(handle);
}

void ExclusionSwitch(const char* arg) {
  if (*arg == 0) return;
  AddOneExclusion(arg, 0);
  // The new count is stored before the work area is divided again. Before a work area exists,
  // storing the count is enough.
  memory.exclusion_count = static_cast<uint32_t>(exclusion_list.count);
  if (memory.work_area != nullptr) DivideWorkArea();
}

void PasswordSwitch(char* arg) {
  if (*arg != 0) {
    // Copying comes before wiping, since arg is the only source. Characters beyond the 77th are
    // not kept, but the wipe covers them as well.
    Copy(options.password, sizeof options.password, arg, 77);
    Wipe(arg);
    return;
  }
  // Saved so that the switch leaves the output mode as it found it once a password has been
  // entered.
  bool was_stdout = frame.stdout_mode;
  frame.stdout_mode = true;  // the prompt is asked on standard output
  int entered;
  // Zero means ask again, a negative result means the user gave up, and a positive one ends the
  // loop with a password entered.
  while ((entered = EnterPassword(2)) == 0) {
  }
  // A user who asked for a password and gave none does not get a run without one (an
  // archive written in the clear): the run ends as a user break before anything is done.
  if (entered < 0) {
    ShowMessage("", "User break", 3);
    MsgPrintf("\n");
    ErrExit(ERR_NONE, EXIT_BREAK);
  }
  MsgPrintf("\n");
  frame.stdout_mode = was_stdout;
}

// Each letter takes one attribute bit out of the include mask, so several switches add up: "-ehs"
// clears 0x02 and 0x04. D leaves the mask alone and sets the empty directory option. Letters after
// the ninth are ignored.
void ExcludeAttributes(const char* letters) {
  for (int i = 0; i < 9 && letters[i]; i++) {
    switch (Up(letters[i])) {
      case 'A': setup.include_attr &= static_cast<uint8_t>(~0x20); break;
      case 'H': setup.include_attr &= static_cast<uint8_t>(~0x02); break;
      case 'R': setup.include_attr &= static_cast<uint8_t>(~0x01); break;
      case 'S': setup.include_attr &= static_cast<uint8_t>(~0x04); break;
      case 'D': setup.no_empty_dirs = 1; break;
      default: UsageError();
    }
  }
}

// Expects the switch without its dash. Within a letter the order of tests matters: exact words and
// longer names come before the looser tests that would also accept them.
void ApplySwitch(char* text) {
  // Second letter in upper case, or 0 when the switch is a single letter.
  char c1 = text[1] ? Up(text[1]) : 0;
  switch (Up(text[0])) {
    case '$':
      options.volume_label = true;
      options.label_drive = c1;
      break;
    case '?':
      ShowUsage(true);
      ErrExit(ERR_NONE, EXIT_OK);
    case 'A':
      if (c1 == 'C') options.clear_archive_attr = true;
      else if (c1 == 'O') options.archive_attr_only = true;
      else if (Is(text, "AV")) { setup.put_av = 1; options.no_av_check = false; }
      else if (Is(text, "AV-")) { setup.put_av = 0; options.no_av_check = true; }
      break;
    case 'B':
      if (Is(text, "B")) setup.backup = 1;
      else if (Is(text, "BW")) screen.color_on = false;
      break;
    case 'C':
      if (Is(text, "C-")) options.no_comments = true;
      else if (Is(text, "COL")) screen.color_on = true;
      break;  // CFG- was handled before
    case 'D':
      if (Is(text, "DS")) options.no_name_sort = true;
      else if (Is(text, "DH")) options.no_share = true;
      break;
    case 'E':
      // Must be tested before the attribute letters, where the M would end in a usage error. "EP"
      // alone gives 1, and anything longer that starts with EP gives 2.
      if (Is(text, "EMS-")) setup.use_ems = 0;
      else if (Is(text, "EP")) options.exclude_paths = 1;
      else if (Starts(text, "EP")) options.exclude_paths = 2;
      else ExcludeAttributes(text + 1);
      break;
    case 'F':
      if (Is(text, "F")) options.freshen = true;
      break;
    case 'I':
      if (Is(text, "IALT")) options.right_alt_only = true;
      break;
    case 'K':
      if (c1 == 'B') options.keep_broken = true;
      break;
    case 'M':
      if (c1 == 'M') {
        if (Is(text, "MM")) setup.multimedia = 1;
        else if (Is(text, "MMF")) setup.multimedia = 2;
        else if (Starts(text, "MM-")) setup.multimedia = 0;
      } else if (c1 >= '0' && c1 <= '5') {
        // The range test above makes this 0 to 5: "m3" stores 3.
        setup.level = static_cast<uint8_t>(c1 - '0');
      } else {
        UsageError();
      }
      break;
    case 'O':
      if (text[1] == '+') options.overwrite = 1;
      else if (text[1] == '-') options.overwrite = 2;
      else UsageError();
      break;
    case 'P':
      PasswordSwitch(text + 1);
      break;
    case 'R':
      // For RR, the digit after it is the size, so "rr5" stores 5, and a bare "rr" stores 255.
      if (Is(text, "R")) options.recurse = 1;
      else if (Starts(text, "R0")) options.recurse = 2;
      else if (Starts(text, "RR")) setup.recovery_size = text[2] ? static_cast<uint8_t>(text[2] - '0') : 255;
      break;
    case 'S':
      // STD and SFX are whole words and are taken before the solid modes.
      if (Is(text, "STD")) {
        frame.stdout_mode = true;
      } else if (Starts(text, "SFX")) {
        options.make_sfx = true;
        if (text[3]) SetSfxModule(text + 3);
      } else if (Is(text, "S")) {
        options.solid_mode = 1;
      } else if (Starts(text, "S-")) {
        options.solid_mode = 0;
      } else if (c1 == 'E') {
        options.solid_mode = 3;
      } else if (c1 >= '0' && c1 <= '9') {
        options.solid_mode = 2;
        // "s50" selects mode 2 with a group of 50.
        options.solid_group = std::atoi(text + 1);
      }
      break;
    case 'T':
      if (c1 == 'K') options.archive_time = 1;
      else if (c1 == 'L') options.archive_time = 2;
      else UsageError();
      break;
    case 'U':
      if (Is(text, "U")) options.update = true;
      break;
    case 'V':
      if (c1 == 'D') options.erase_disk = true;
      else ParseVolumeSwitch(text + 1);
      break;
    case 'W':
      // Checked first because Copy would shorten a long path without a word.
      RequireNameFits(text + 1, 64);
      Copy(setup.work_dir, sizeof setup.work_dir, text + 1, 64);
      break;
    case 'X':
      ExclusionSwitch(text + 1);
      break;
    case 'Y':
      options.assume_yes = true;
      break;
    case 'Z':
      if (text[1] == 0) {
        // A bare -z stores the single byte 1 in place of a file name, so the field is not empty.
        options.comment_source[0] = 1;
        options.comment_source[1] = 0;
      } else {
        // The same limit is used for the check and the copy, so a name that passes is stored
        // whole.
        RequireNameFits(text + 1, sizeof options.comment_source - 3);
        Copy(options.comment_source, sizeof options.comment_source, text + 1,
             sizeof options.comment_source - 3);
      }
      break;
    default:
      // An empty switch, a dash with nothing behind it, also ends here.
      UsageError();
  }
}

}  // namespace

void ParseVolumeSwitch(const char* text) {
  uint64_t n = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    // Clamping after each digit keeps the next multiplication far below the 64-bit limit, however
    // many digits follow.
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    p++;
  }
  // Reached both without digits and with a zero. The stored volume size is then left unchanged.
  if (n == 0) {
    options.volume_auto = true;
  } else {
    // The unit is the last character of the text, and a digit there means thousands: "100" gives
    // 100,000 bytes and "1440k" gives 1,474,560.
    char unit = *text ? Up(text[std::strlen(text) - 1]) : 0;
    uint64_t size;
    if (unit == 'B') {
      size = n;
    } else if (unit == 'K') {
      size = n * 1024;
    } else if (unit == 'F') {
      // F looks up a fixed byte count for a diskette size; other numbers are taken as bytes.
      switch (n) {
        case 360: size = 362496; break;
        case 720: size = 730112; break;
        case 1200: size = 1213952; break;
        case 1440: size = 1457664; break;
        case 2880: size = 2915328; break;
        default: size = n; break;
      }
    } else {
      size = n * 1000;
    }
    // "5000000k" is 5,120,000,000 bytes and is stored as 0xFFFFFFFF.
    options.volume_size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    options.volume_auto = false;
  }
  // A fixed size under 1000 bytes leaves volumes off: "500b" does not turn them on, "1k" does.
  options.volumes = options.volume_auto || options.volume_size >= 1000;
}

// A command-line switch is applied directly. Environment text is split at dashes that start a
// word: "-y -m5" yields "y" and "m5", and anything before a dash is skipped.
void ParseSwitch(char* text, bool from_env) {
  if (!from_env) {
    ApplySwitch(text);
    return;
  }
  char* p = text;
  while (*p) {
    while (*p && *p != '-') p++;
    if (*p == 0) break;
    char* start = ++p;
    // Runs to white space, so a dash inside a switch, as in "av-", stays part of it. The limit of
    // 80 leaves room for the closing zero in the 81-byte copy.
    size_t len = 0;
    while (start[len] && !std::isspace(static_cast<unsigned char>(start[len])) && len < 80) len++;
    char one[81];
    std::memcpy(one, start, len);
    one[len] = 0;
    bool secret = Up(one[0]) == 'P' && one[1] != 0;
    // Masked only after the copy was taken. The secret test guarantees at least two characters, so
    // len - 1 is not zero.
    if (secret) std::memset(start + 1, 'x', len - 1);  // the environment shows no password
    ApplySwitch(one);
    if (secret) Wipe(one);
    p = start + len;
  }
}
