// fit_text.h - long paths and texts made to fit a box or a line of the screen.
//
// A path too long for its place is shortened in the middle, never at its end: the file
// name (what tells two questions about one deep directory apart) stays whole where it
// fits, with as much of the beginning and the end of its directory as room allows, and
// "..." standing for what was left out. Widths are display columns: a UTF-8 sequence is
// one glyph, any other byte one code page 437 character.
#pragma once

#include <string>

// Display width of a text.
int DisplayWidth(const char* text);
// text shortened to at most max_width columns (at least 4), or as it is when it fits.
std::string ShortenPath(const char* text, int max_width);
// For the lines of the work screen: in stdout mode the text as it is (a log keeps every
// name whole), on the screen ShortenPath(text, max_width). The result lives in one of a
// few rotating buffers, valid until the fourth call after this one.
const char* ScreenFit(const char* text, int max_width);
// A path on disk as messages show it: with '/' between its directories, the host's own
// separator, however the program keeps it ("out/" + a member's "DIR\FILE"). Names stored
// in archives are shown as stored, never through this. With a max_width above 0 the result
// is also ScreenFit to it. Rotating buffers as for ScreenFit.
const char* ShownDiskPath(const char* path, int max_width = 0);
