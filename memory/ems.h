// ems.h - simulated LIM expanded memory: 64 KB blocks of four 16 KB pages, mapped one
// block at a time into the page frame.
//
// ZOK_EMS=<kilobytes> makes an expanded-memory driver present with that much memory
// (default: absent). Mapping a block copies the frame's contents back to the block that
// was mapped and brings the new one in, so the frame behaves like the real page frame.
#pragma once

#include <cstdint>

constexpr uint32_t EMS_BLOCK_BYTES = 65536;
// The page frame: EMS_BLOCK_BYTES bytes, valid for the whole run.
extern uint8_t* const ems_frame;

// Allocates one 64 KB block; returns its handle, or -1 when the setting use_ems is off,
// no driver is present, or the memory is used up.
int EmsOpen();
// Maps the block of handle into the frame; nothing for -1; a bad handle ends the
// program with "Not enough memory" (8).
void EmsMapAll(int handle);
// Releases the block; nothing for -1.
void EmsFree(int handle);
