// solid_pieces.h - a large file of a solid archive packed in pieces on the cores.
#pragma once

// Packs the source file set up by SetPackSource as PackSource does (solid: the stream goes
// on from the file before), with the parse in pieces (codec/parallel_parse.h), when the
// run can use more than one thread and the file is large enough. false: nothing was done,
// the caller packs the file itself.
bool PackSolidFileInPieces(bool solid, int chain_limit);
