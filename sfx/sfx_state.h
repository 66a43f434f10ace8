// sfx_state.h - the self-extractor module's run state and the routines its files share.
//
// The module runs once: it finds the archive behind its own image, then lists, tests or
// extracts it with plain line-by-line output, following the volumes of a set in order.
// All of its state lives in one record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/blocks.h"
#include "platform/sfx_host.h"

constexpr size_t SFX_PATH_BYTES = 4096;
constexpr size_t SFX_PASSWORD_CHARS = 128;
constexpr uint32_t SFX_SEARCH_LIMIT = 50000;  // the archive starts below this offset
constexpr uint32_t SFX_SEARCH_STEP = 2000;
constexpr uint32_t SFX_SEARCH_READ = 2048;

struct SfxState {
  char command = 'E';                 // 'E' extract, 'T' test, 'V' list
  int handle = -1;                    // the file being read: the program, later a volume
  char path[SFX_PATH_BYTES] = {};     // its path
  uint32_t archive_start = 0;         // offset of the MarkerBlock in the first file
  MainHeader main;                    // of the current volume
  FileHeader file;                    // the current entry
  char name[FILE_NAME_BUFFER] = {};   // its name
  int64_t header_pos = 0;             // where the current entry's header starts
  int64_t next_block = 0;             // where the next block starts
  uint32_t packed_left = 0;           // packed bytes of the entry still to read here
  uint32_t crc = 0xFFFFFFFFu;         // running CRC-32 of the entry's output
  bool test_only = false;             // decode and check, write nothing
  bool decoding = false;              // an entry is being decoded (volumes may change)
  uint8_t* sink = nullptr;            // decoded text goes here instead (comment, authenticity data)
  size_t sink_size = 0, sink_len = 0;
  bool writing = false;               // `out` holds the file being extracted
  SfxOutput out;

  char password[SFX_PASSWORD_CHARS + 1] = {};
  bool password_set = false;
  bool use_for_all = false;
  bool overwrite_all = false;
  int error = 0;                      // the exit code: 1 after a CRC failure or a create failure

  uint8_t* window = nullptr;          // 64 KB, the decoder's window
  uint8_t* input = nullptr;           // the decoder's input buffer
};
extern SfxState& sfx;

// Prints the text and ends the program with exit code 1 (the password is wiped first).
[[noreturn]] void SfxFail(const char* text);
// Wipes the password buffer.
void SfxWipePassword();

// Reads exactly count bytes at the current position; false at the end of the file.
bool SfxReadExact(void* buffer, size_t count);

// Reads the next FileHeader of the current volume into sfx.file and sfx.name, skipping
// other blocks and changing to the next volume at the end of a file whose entry goes
// on there. false at the end of the archive. A damaged header ends the run.
bool SfxNextFileHeader();
// Closes the current volume (after its authenticity information has been described) and
// opens the next one, waiting for it while it is missing; prints "Volume ..." and reads
// the continued entry's header into sfx.file (with announce, its "Testing" or
// "Extracting" line is printed again). Ends the run when the set cannot go on.
void SfxNextVolume(bool announce);

// Lists every entry (command V).
void SfxListLoop();
// Extracts or tests every entry (commands E and T).
void SfxExtractLoop();

// Decodes the current entry: sfx.file's pack_size bytes into unp_size bytes, writing
// them to sfx.out unless test_only, with the running CRC in sfx.crc.
void SfxDecodeEntry(bool test_only);
// Decodes `packed` bytes at the current position (method '0' stored, else method 2.0, not
// solid) into `text`, at most `size` bytes; returns the bytes produced. The running CRC
// is in sfx.crc.
size_t SfxDecodeToMemory(uint8_t method, uint32_t packed, uint8_t* text, size_t size);

// The archive comment behind the MainHeader (a key is awaited after it).
void SfxShowComment();
// The authenticity information: verifying (prints the check's result) or describing
// (prints who made the archive, after a good check).
void SfxCheckAuthenticity(bool verifying);

// Removes a drive, leading separators and "." and ".." components from a stored name,
// turns control characters into '_', and writes the result with '\' separators (at
// most size - 1 bytes). An empty result means there is nothing to make.
void SfxCleanName(const char* stored, char* clean, size_t size);
