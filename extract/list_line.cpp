// list_line.cpp - the date, attribute and dictionary fields of a listing line.
#include "extract/list_line.h"

#include <cstdio>

#include "format/blocks.h"

namespace {

// The remainder keeps a non-negative value to two digits, so it fits the three bytes with its
// terminator.
void TwoDigits(char* out, int value) { std::snprintf(out, 3, "%02d", value % 100); }

}  // namespace

ListDate FormatListDate(uint32_t file_time, int date_order) {
  uint16_t date = static_cast<uint16_t>(file_time >> 16);
  uint16_t time = static_cast<uint16_t>(file_time);
  // The top seven bits count years from 1980: 25 is 2005, shown as 05.
  int year = ((date >> 9) + 1980) % 100;
  int month = (date >> 5) & 0x0F;
  int day = date & 0x1F;
  int a, b, c;
  if (date_order == 0) {
    a = month, b = day, c = year;
  } else if (date_order == 2) {
    a = year, b = month, c = day;
  } else {
    a = day, b = month, c = year;
  }
  ListDate d;
  TwoDigits(d.first, a);
  TwoDigits(d.second, b);
  TwoDigits(d.third, c);
  TwoDigits(d.hour, time >> 11);
  TwoDigits(d.minute, (time >> 5) & 0x3F);
  return d;
}

void FormatAttributes(uint32_t file_attr, char* out) {
  // Table order, not bit order, sets the columns: 0x21 gives "..R..A".
  static const struct { uint32_t bit; char letter; } kAttr[6] = {
      {0x08, 'V'}, {0x10, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}};
  for (int i = 0; i < 6; i++) out[i] = (file_attr & kAttr[i].bit) ? kAttr[i].letter : '.';
  out[6] = 0;
}

char DictionaryLetter(uint16_t head_flags) {
  int code = DictCode(head_flags);
  // Each step of 0x20 is one letter: 0x40 gives 'c', and 0x80, the last code with a letter, gives
  // 'e'.
  return code > 0x80 ? ' ' : static_cast<char>('a' + (code >> 5));
}
