// archive_reader.h - recognising an opened archive, walking its blocks, writing headers.
//
// All routines work on `arc` (format/archive_state.h) and its archive_handle; the file
// services used are the checked ones (files/safe_io.h), so I/O failures end the command.
#pragma once

#include <cstdint>

// Recognises arc.archive_handle (read from position 0): returns an ArcForm. Leaves the
// file after the fixed MainHeader (current layout) or the 7-byte OldMainHeader; for
// ZIP, ARJ and LHA (arc.other_format set) at position 0 with result 0. Shows
// "Archive header broken" and sets main_header_broken when the MainHeader check fails.
int IsArchive();
// The longest self-extractor module behind which IsArchive still finds an archive.
uint32_t LongestFoundModule();
// IsArchive; "Bad archive %s" and exit code 2 when it is none, exit code 3 when the
// MainHeader is broken.
void OpenArchiveOrDie();
// Position of the first block after the main header and its comment, and a seek there.
uint32_t FirstBlockPos();
void SkipMainComment();

// Reads the next block (type 0) or skips blocks until one of `type`. Returns the header
// bytes read (for a FileHeader including its name), 0 at the end or for a broken block.
// A FileHeader goes to arc.file_header/file_name (file left after the name, check failure
// reported and arc.file_header_broken set but the header returned); any other block
// leaves the file at its start. Prints "Unexpected end of archive" when the archive
// ends before the block announced by the previous one.
int ReadHeader(int type);
// Applies the reading rules to arc.file_header/file_name: foreign hosts' attributes,
// old directories, '/' to '\'.
void NormalizeFileHeader();

// 1 valid, 0 broken (with its log line), for the in-memory header of that type.
int CheckHeaderCrc(int type);
// Computes and stores head_crc of the in-memory header of that type.
void SetHeaderCrc(int type);
// Writes the in-memory header of that type (0x72 marker, 0x73, 0x74 with its name,
// 0x75, 0x76, 0x78) to handle with SafeWrite, after SetHeaderCrc.
void WriteHeader(int type, int handle);

// Walks source from its current block, copying what a rewrite keeps to target, until a
// FileHeader is reached (read with ReadHeader(0x74), returns 1) or the end (returns 0).
// after_file: whether the block before the walk counts as copied. A broken FileHeader
// ends the command ("File header broken", exit code 3): a rewrite must not carry it on.
int CopyLeadingBlocks(int source, int target, int after_file);
// 0 allowed, 1 refused (message shown). allow bit 1: locked accepted, bit 2: volumes.
int CheckModifiable(int allow);
// Copies the first sfx_offset bytes of the archive to `target` (nothing without a module).
void CopySfxModule(int target);

// Reading side of volumes: closes the archive, opens the next volume and positions it
// at the data of the continued file. Returns the new handle, or 0 when it is missing or
// not an archive.
int OpenNextVolume(int show_name);

// Hooks filled in by the owners of later parts; null means nothing is done.
struct ArchiveReaderHooks {
  void (*start_av_check)() = nullptr;   // start the authenticity check of a volume
  void (*end_av_check)() = nullptr;     // close it
  void (*flush_packer)() = nullptr;     // flush the codec's pending output before a copy
  void (*set_codec_input)(int handle) = nullptr;  // the new volume becomes the codec's input
  uint32_t* packed_left = nullptr;      // packed bytes still to read for the current file
  uint32_t* packed_total = nullptr;     // packed bytes read in total
};
extern ArchiveReaderHooks reader_hooks;
