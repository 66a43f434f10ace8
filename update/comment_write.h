// comment_write.h - writing the archive comment: its sources (a file, standard input),
// packing it into a new archive's main-header area, and the sub-block copy that drops
// old comments.
#pragma once

#include <cstdint>

// A comment text held in memory (owned by this module or the caller).
struct CommentText {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// The text of a comment source, at most 62,000 bytes (the rest is ignored): source
// "\x01" is standard input - typed at the terminal (lines with echo, ended by Ctrl-Z
// then Enter, or Ctrl-D) or read to the end of a pipe or file, once per command so that
// every archive of the command gets the same text. Any other source names a file,
// opened read-only with writing denied: with must_open a failure ends the command
// ("Cannot open", exit code 6), otherwise its timed window is shown and false returned.
bool ReadCommentSource(const char* source, bool must_open, CommentText* text);
// Forgets the standard-input text of the previous command.
void ForgetStdinComment();

// Copies the sub-blocks of a header area of size bytes from old_archive's position to
// new_archive's position, dropping those of the given type; returns the bytes dropped.
// Reads never go past the area: a sub-block whose head_size is below 7 or runs past the
// area ends the copy, the rest of the area is dropped as broken ("Comment header
// broken", logged, exit code 1) and old_archive is left at the area's end.
uint32_t CopyMainAreaWithoutComments(int old_archive, int new_archive, uint32_t size, int type);

// Rebuilds the main-header area of new_archive (which holds the MarkerBlock and the
// MainHeader at arc.sfx_offset) with the comment text: the sub-blocks of old_archive's
// area other than comments (old_archive 0: a new archive, none), then the text packed
// with method 2.0 (search limit 250). An empty text removes the comment. Updates
// arc.main_header (ARC_COMMENT, head_size, no authenticity or recovery flags), truncates
// new_archive behind the area and leaves it there. Returns the comment block's head_size,
// 0 when no comment was written.
uint32_t WriteArchiveComment(int old_archive, int new_archive, const uint8_t* text, uint32_t length);

// The comment step of adding: -z / -z<file>, or for a new archive the configured default
// comment file. Prints "Read comment from ..." and writes the comment with volumes off;
// volume_space shrinks by the comment block (at least 512 bytes stay). Nothing happens
// without a source; a file that cannot be opened adds no comment and gives exit code 1.
void AddCommentWhenAsked(int old_archive, int new_archive, bool new_archive_made);
// Reads a standard-input comment source ahead when standard input is not a terminal, so
// that no key poll of the command can take its bytes first.
void PrefetchStdinComment();
