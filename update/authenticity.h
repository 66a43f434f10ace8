// authenticity.h - writing and checking the authenticity information of an archive.
//
// AddAuthenticity appends an AvHeader and 305 bytes of data (when it was made, under
// which name and by whom, and the CRC-32 register over every byte in front of the block,
// the final MainHeader included) to a finished archive. CheckAuthenticity reads the
// block back, compares the register with the archive's bytes, and describes the archive.
// Both use the authenticity key of the settings (frame/av_settings.h) instead of the
// user's password. A good check proves that nobody without that key changed the archive
// after it was made; it does not prove who made it.
#pragma once

#include <cstdint>

// Appends the block to the archive open on handle (read-write), when put_av is set and
// the archive has the current layout: the stored form for a volume (ARC_VOLUME set in
// arc.main_header), otherwise the packed form. changed: the command changed an existing
// archive (the "modified" byte); name: the file's name, recorded without its directories
// (frame.archive_name when null). Rewrites arc.main_header at sfx_offset + 7 with ARC_AV
// and av_pos; leaves the handle at the end of the file. Fatal write errors end the
// command; too little memory to pack (not a volume) skips the block with a message.
void AddAuthenticity(int handle, bool changed, const char* name = nullptr);

enum AvStatus : int {
  AV_GOOD = 0,
  AV_UNKNOWN_FORMAT = 1,
  AV_CORRUPT = 2,
  AV_MISMATCH = 3,
  AV_NOT_CHECKED = -1,
};

// form 1: verifies the block of the open archive (arc.archive_handle) and reports a
// failure; form 0: describes the archive when the last verification was good. Does
// nothing without ARC_AV, for the old layout, for the shell's view command and with -av-.
// The archive's position, the cipher and the decoder state are kept. Returns the status.
int CheckAuthenticity(int form);

// Reads and deciphers the block at av_pos of handle into data (305 bytes), with the
// settings' keys. Returns AV_GOOD or the failure status; never reads or writes past
// the 305 bytes, and an av_pos at or past the end of the file is AV_CORRUPT.
int ReadAvData(int handle, uint32_t av_pos, uint8_t* data);


// The reading hooks of listing, extraction and volume changes.
void ConnectAuthenticityCheck();
