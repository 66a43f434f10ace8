// comment_commands.h - the command handlers c (archive comment), cf (file comments) and
// cw (write the archive comment to a file).
#pragma once

// Command c: for every archive of the name list, the comment from -z<file>, standard
// input (-z) or the editor replaces the archive comment (an empty text removes it); the
// archive is rebuilt through a temporary archive and replaced by FinishArchive. An
// archive that cannot be opened, is none or may not be changed is passed over; a
// cancelled edit leaves it untouched.
void CommentArchives();
// Command cf: for every entry that matches the masks the editor's text replaces its file
// comment (an empty text removes it); the entry's other sub-blocks are kept.
void CommentFiles();
// Command cw: writes the whole archive comment (also what follows a Ctrl-Z) to the file
// named by the first mask, asking before an existing file is overwritten.
void WriteCommentToFile();
