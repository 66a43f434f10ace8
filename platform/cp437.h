// cp437.h - the PC character set (code page 437) and its Unicode equivalents.
#pragma once

#include <cstddef>
#include <cstdint>

// The glyph of every code as a Unicode code point (0-31 and 127 as the PC shows them).
extern const uint16_t cp437_to_unicode[256];
// The code page 437 code of a code point, or -1 when it has none. Printable ASCII maps
// to itself.
int UnicodeToCp437(uint32_t code_point);
// Writes the UTF-8 form of a code's glyph to out (room for 3 bytes); returns its length.
int Cp437ToUtf8(uint8_t code, char* out);
// Decodes one UTF-8 sequence: returns its length with *code_point set, 0 when the bytes
// are an incomplete but so far valid beginning, -1 when they are not UTF-8.
int DecodeUtf8(const uint8_t* bytes, size_t length, uint32_t* code_point);
