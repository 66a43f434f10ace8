// list_line.h - the pieces of a listing line: the date fields in the country's order,
// the attribute letters and the dictionary letter.
#pragma once

#include <cstdint>

// The five two-digit fields of a DOS date and time, in the order of the country's date
// format (0 month-day-year, 2 year-month-day, any other day-month-year), then hours and
// minutes. Each field is "%02d" (two characters and a terminator).
struct ListDate {
  char first[3], second[3], third[3], hour[3], minute[3];
};
ListDate FormatListDate(uint32_t file_time, int date_order);

// "VDRHSA" with '.' for each clear bit (0x08, 0x10, 0x01, 0x02, 0x04, 0x20); out holds 7 bytes.
void FormatAttributes(uint32_t file_attr, char* out);

// 'a' + (dictionary code >> 5), or a blank for a directory (code above 0x80).
char DictionaryLetter(uint16_t head_flags);
