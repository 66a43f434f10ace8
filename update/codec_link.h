// codec_link.h - the compressor, stream and cipher services that the update commands use.
//
// One seam between the archive writer and the codec drivers: the writer sets the stream
// up for a file, packs it, flushes the compressor and reads its state only through these
// calls, so the writer does not depend on how the drivers keep their state.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets the stream for packing a disk file (or nothing, handle -1): source handle,
// source_crc = 0xFFFFFFFF, no read limit, no decoder feeding the compressor.
void SetPackSource(int source_handle);
// Packs from memory instead of a file (a comment text): count bytes at data, which must
// stay valid while packing; null ends it.
void SetPackMemorySource(const uint8_t* data, uint32_t count);
// Reads the source again from its first byte (the store fallback).
void RewindPackSource();
// The running CRC of the data read through ReadSourceData (not complemented), and a reset.
uint32_t SourceCrc();
void ResetSourceCrc();

// Packs the source through the compressor (StartCompression). Returns 0, or -1 when a
// callback failed.
int PackSource(int solid, int chain_limit);
// Packs count bytes from memory as one file of its own (not solid, no pending headers, no
// volume cuts, no progress) straight to handle's position, enciphered by WritePacked
// when cipher_version is 20, and ends the packed data. Returns the packed bytes written;
// *source_crc receives the CRC-32 register of the data. A failed write ends with
// "Write error" (exit code 5). The compressor's earlier state is lost.
uint32_t PackMemoryTo(int handle, const uint8_t* data, uint32_t count, int chain_limit, uint32_t* source_crc);
// Encodes the buffered tokens and ends the packed output on a whole byte.
void FlushPacker();
// Encodes the buffered tokens (the compressor's token callback); -1 on failure.
int EncodeBufferedTokens();
// Bytes waiting in the compressor's token buffer.
uint32_t PackerBufferedBytes();
// The compressor's last block was coded in audio mode.
bool PackerLastBlockAudio();
// Clears the compressor for a new run (solid 0) or file (solid 1).
void ResetPacker(int solid);
// Chain limit of a compression level 0..5.
int ChainLimitOf(int level);
// The hash mask of the packing layout (0xFFFF, or 0x7FFF when memory is short), which a
// pack worker's own tables must use too; prepares that layout.
uint16_t PackLayoutHashMask();

// The stream callbacks (ReadSource, WritePacked).
long ReadSourceData(void* buffer, size_t count);
// buffer must have room for 16 bytes of cipher padding behind count.
long WritePackedData(uint8_t* buffer, size_t count);

// Cipher: the version in force for the file being packed (0 none, 20) and the key restart
// at every file's start.
int CipherVersion();
void SetCipherVersion(int version);
void RestartCipherKey();

// Solid updates, on the entry in arc.file_header whose packed data starts at handle's
// position: DecodeEntryQuietly decodes it without writing (output_mode 1 or 2, work
// area layout form 2 or 3) and returns the complemented CRC of the decoded data;
// RepackEntry packs it again from the decoder (0, or -1 on failure).
uint32_t DecodeEntryQuietly(int handle, int solid, bool method20, int output_mode, int form);
int RepackEntry(int handle, int solid_decoder, int solid, int chain_limit);
// Hands the decoder's window to the compressor before new files continue an old stream.
void TakeOverDecodedWindow();
