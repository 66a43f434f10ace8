// progress.h - the work screen of the archive commands, its progress bars and statistics.
#pragma once

#include <cstdint>

extern int progress_enabled;     // the packing progress routines draw only while set
// 64-bit: a run reads files of up to 4 GB each.
extern int64_t progress_total;   // bytes the packing run will read
extern int64_t progress_done;    // bytes read so far in the run
extern uint32_t progress_start;  // ConsoleClockMs() at the start of the command

// Milliseconds from the monotonic clock, 32 bits (the same clock as MsClock).
uint32_t ConsoleClockMs();

// kind 0 packing, 1 extracting, 2 the short form without progress boxes.
void DrawWorkScreen(int kind);
// kind 0: clear the whole screen; 3: empty the current-file bar. Others do nothing.
void ClearWorkArea(int kind);
// part * scale / whole with the overflow guard and the 100 % cap; 0 when whole is 0.
// part and whole are sizes or counts: their 32 bits are read as unsigned.
int ToPercent(int32_t part, int32_t whole, int32_t scale);
// count: bytes just read; done/total: the current file's bytes read and size. In stdout
// mode a percentage is printed only when it is higher than the last one of the file.
void ShowPackProgress(int32_t count, int32_t done, int32_t total);
// The reads from now on are those of another file (its percentages start again).
void StartFileProgress();
void ShowTotalProgress();
// written/size: the current file's bytes written and unpacked size. The caller skips it
// while decoding into memory. Returns 1 when the internal viewer was left and decoding
// should stop, else 0.
int ShowUnpackProgress(int32_t written, int32_t size);
// Called while a member is being viewed (set by the shell): returns 1 when the user left
// the viewer. Null when nothing is being viewed.
extern int (*unpack_view_hook)(int32_t written, int32_t size);
// kind 0: a files, b directories, c archives, d size, e packed; kind 1: a total,
// b converted; kind 2: a total, b commented.
// Sizes d and e are 64-bit: a run's totals pass 4 GB.
void ShowStatistics(int kind, int32_t a, int32_t b, int32_t c = 0, int64_t d = 0, int64_t e = 0);
