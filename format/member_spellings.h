// member_spellings.h - the spellings of the members of the archive being read, for the
// mask selection (files/mask_list.h: a plain mask that a member carries in exactly its
// spelling selects only members of that spelling).
#pragma once

// Walks the headers of the open archive (current layout; this volume only) and notes
// every member name with NoteMemberSpelling, after forgetting the previous archive's.
// Reads nothing but block headers and names; the archive position is kept. A walk that
// meets something it cannot read just ends there.
void NoteArchiveSpellings();
