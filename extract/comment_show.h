// comment_show.h - showing comments: the archive comment when an archive is opened, the
// file comments of the verbose listing, the comment text on the screen or stdout.
#pragma once

#include <cstddef>
#include <cstdint>

// Limits of comment texts.
constexpr uint32_t COMMENT_READ_LIMIT = 62000;    // bytes taken from a comment source
constexpr uint32_t COMMENT_BUFFER_SIZE = 65536;   // room for any comment a header can announce

// The display state of comments.
struct CommentDisplay {
  bool show_archive_comment = true;  // cleared in the shell once the comment was shown
  // The last archive comment decoded (ShowText keeps it for cw); null when none.
  const uint8_t* kept_comment = nullptr;
  uint32_t kept_length = 0;
};
extern CommentDisplay comment_display;

// Reads 13-byte blocks from the archive's position on, inside the header area that ends
// at area_end, until a CommentHeader (0x75) is found: it goes to arc.comment_header and
// the file is left after its 13 bytes; returns 13. Every other block is skipped by its
// head_size. Returns 0 - the area is broken or holds no comment - when a block's
// head_size is below 7, a block (or the comment) runs past area_end, or the file ends:
// the walk always advances and never reads past the area.
int FindCommentHeader(uint32_t area_end);

// Shows the archive comment of the open archive (arc) when it has one and the display
// flag allows: checks the header and text check values ("Comment header broken",
// "Comment broken - skipped", exit code 1), decodes a packed comment, keeps the text for
// cw (also with -c-) and waits for a key on the screen. The archive position is kept.
void ShowArchiveComment();
// Shows the stored comment of the current file entry (arc.file_header, the archive left
// after its name) on standard output, for the verbose listing. The position is kept.
void ShowFileComment();
// Keeps text as the kept comment and, unless -c-, shows it up to its first Ctrl-Z:
// drawn on the cell screen (RenderAnsi) in screen mode, written to standard output (or
// standard error while messages go there) in stdout mode. When that stream is a
// terminal, control characters other than CR, LF and TAB show as '_', UTF-8 text stays
// and other bytes show as their code page 437 glyph; to a file or pipe they go as they are.
void ShowText(const uint8_t* text, uint32_t length);
// Writes comment bytes to the stdout-mode message stream with the terminal rule above.
void WriteCommentBytes(const uint8_t* text, size_t length);

// Results of DecodePackedComment.
enum CommentDecodeResult : int { COMMENT_DECODED = 0, COMMENT_UNSUPPORTED = 1 };
// Decodes packed_size bytes of a packed comment (method 2.0 for unp_ver above 15, else
// method 1.5) into out, which holds out_room bytes; at most unp_size bytes are produced
// and never more than out_room. *produced gets the count, *crc the complemented CRC-32 of
// the decoded bytes.
int DecodePackedComment(const uint8_t* packed, uint32_t packed_size, uint32_t unp_size, int unp_ver,
                        uint8_t* out, uint32_t out_room, uint32_t* produced, uint32_t* crc);
