// parallel_pack.h - the files of a non-solid archive packed on worker threads.
//
// In a non-solid archive every file's packed data stands alone: the compressor and the
// back end start afresh, and the cipher key is set up again when the data begins. A
// worker packs a file ahead of its turn with its own compressor and encoder state and
// records, in order, everything the packer would hand to the archive writer: every
// source read (its running CRC and count), every file boundary and every piece of
// packed data (not yet enciphered). When the ordered writer comes to the file it
// replays the record through the very calls the packer makes on the main thread, so the
// headers, the enciphered data, the volume cuts, the messages and the progress come out
// byte for byte as without workers, and every question (a write error, the next volume)
// is asked by the main thread in its turn. A worker whose read fails asks the writer to
// make that read in its turn, with the usual Abort/Retry/Ignore question.
//
// Memory: a worker's state (window, chains, hash heads, token buffer, read-ahead: about
// 400 KB) plus
// the recorded output of the files handed out ahead: at most threads + 2 files, each
// holding at most PACK_AHEAD_TOTAL / (threads + 2) bytes (1 to 16 MB); a worker that gets
// that far ahead of the writer waits for it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PACK_AHEAD_TOTAL = 64u << 20;

// Starts the workers when the run can use them: ThreadCount() above 1, a non-solid
// archive written, a level above 0. Call after the update list is complete.
void StartPackWorkers();
// Stops the workers and drops what they have not handed over. Safe without workers.
void StopPackWorkers();
// The writer has taken update-list record `index` (from 0): hands the files of the
// records ahead to the workers and drops work for records already passed.
void PackAhead(uint32_t index);
// When a worker packs the current record's file (named item_name): replays its record
// into the archive output and returns true (write errors end the command as packing
// here does). False: nothing was done and the caller packs the file itself.
bool ReplayWorkerPackedFile(const char* item_name);
// With ZOK_PIECE_STATS set: notes the statistics of the file just parsed in pieces.
void NoteFilePieceStats(const char* name);
