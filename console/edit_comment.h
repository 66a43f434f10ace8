// edit_comment.h - EditComment, the multi-line comment editor.
#pragma once

#include <cstdint>

constexpr uint32_t EDIT_COMMENT_LIMIT = 16384;    // no line is taken once the text is this long
constexpr int EDIT_COMMENT_LINE = 80;              // characters per line
constexpr uint32_t EDIT_COMMENT_BUFFER = EDIT_COMMENT_LIMIT + EDIT_COMMENT_LINE + 2;
constexpr uint32_t EDIT_COMMENT_CANCELLED = 0xFFFF;

// Edits a comment line by line at the cursor of the full screen (EditLine, 80
// characters, light cyan on blue, the mouse off). Enter ends a line (stored with CR LF),
// F10 ends the text (its last line without a line end), Esc or Ctrl-C cancel it; no
// further line is taken once the text holds 16,384 bytes. At the last screen row the
// screen scrolls. buffer must hold EDIT_COMMENT_BUFFER bytes. Returns the text length
// (possibly 0), or EDIT_COMMENT_CANCELLED.
uint32_t EditComment(uint8_t* buffer);
