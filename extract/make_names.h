// make_names.h - the names extraction gives to members: relative below the destination, host-legal.
#pragma once

// Makes a member name (in place, zero-terminated, '\' separators) relative so that the
// extracted file lies inside the destination: a drive prefix (through the last ':' of
// the first component kept) is removed, and so are leading, doubled and trailing
// separators and every "." and ".." component. The result may be empty when nothing is left.
void MakeRelativeName(char* name);

// Makes a relative member name (in place) legal and harmless as a host file name. Long
// names, several dots and the characters "+,;[]" are legal here and kept; control
// characters (1..31 and 127), which could rewrite the user's terminal when the name is
// shown, become '_'.
void MakeDosName(char* name);

// The name part of a path: what follows its last '\' (or '/').
const char* NamePart(const char* path);
