// parallel_decode.h - the members of a non-solid archive decoded on worker threads.
//
// Every member of a non-solid archive is decoded from a fresh decoder state, so workers
// decode the members that follow the current one (a walk over the headers ahead, made
// with positioned reads), each with its own decoder, window and cipher key, and record
// every packed read and every piece of decoded output with its running CRC. When the
// member loop comes to a member a worker has decoded (the same header position, sizes,
// flags and method), the record is replayed through the steps the decoder's callbacks
// take here: the file is written, the progress shown and the CRC checked in the same
// order and with the same messages as without workers. Anything the loop does not take
// (unselected members, a skipped overwrite) is dropped.
//
// Used for t, x, e and p of single-volume archives of the current layout; solid
// archives, volumes, method 1.5, large dictionaries and the viewer stay on the main
// thread, and so do members below 128 KB: the hand-overs would cost more than they save.
// Where the output goes while the member waits for its turn:
// - T: nowhere. The worker records only the sizes and check values, for any size.
// - X and E: into a temporary file of its own in the destination (made by the member
//   loop, through the confined output). At the member's turn the loop asks and decides
//   as ever, begins the output, and the file written ahead takes the place of the staged
//   one (which then is put in place or deleted as always); a member not taken loses its
//   file. At most 1 GB, and half the destination's free space, is written ahead. A file
//   that cannot be written ahead (a full disk) makes the loop write that member itself,
//   after every other file written ahead has gone, and ends writing ahead in the archive.
// - P (and X, E where no file can be written ahead): in memory, for members up to 16 MB,
//   at most DECODE_AHEAD_TOTAL bytes between them.
// Workers begin the largest member handed out first (the longest decides when all is
// done); a member no worker has begun when its turn comes is decoded by the loop itself.
// Memory: 74 KB per worker, plus what is kept in memory as above.
#pragma once

#include <cstddef>

constexpr size_t DECODE_AHEAD_TOTAL = 64u << 20;

// For the archive just opened (arc): starts the workers when they can help.
void StartDecodeWorkers();
// Stops them; safe without workers.
void StopDecodeWorkers();
// The member loop has read the header at arc.block_pos: hands that member and the ones
// after it to the workers, and drops the work for members already passed.
void DecodeAhead();
// When a worker decoded the current member (arc.file_header at arc.block_pos) with the
// password in options: replays its record into the stream set up for the member (its
// output, progress and CRC) and returns true. False: the caller decodes it.
bool ReplayWorkerDecodedMember();
