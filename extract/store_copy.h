// store_copy.h - StoreCopy: the "decoder" of stored members.
#pragma once

// Copies a stored member: reads 8,192 bytes at a time through ReadPacked (a failed read:
// "Read error", exit code 2), writes through WriteUnpacked never more than
// stream.remaining_size while that is not negative, and counts it down. Stops when
// ReadPacked returns 0, or when the viewer has set remaining_size to VIEW_STOP_SIZE.
void StoreCopy();
