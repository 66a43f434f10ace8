// av_data.h - the 305 bytes of authenticity data behind an AvHeader: their layout, the
// built-in keys, the creation text, the stored form's cipher and the archive check value.
//
// Writer (update/authenticity.cpp), reader (update/check_authenticity.cpp) and the
// self-extractor share these definitions, so the layout and the default keys exist once.
// The keys are settings (frame/av_settings.h); the values here are their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/av_defaults.h"

constexpr size_t AV_DATA_SIZE = 305;

// Fields of the data: offset and size.
constexpr size_t AV_TIME_TEXT = 0, AV_TIME_TEXT_SIZE = 30;  // "hh:mm:ss  d Mon yyyy"
constexpr size_t AV_MODIFIED = 30;                           // 1 changed, 0 created
constexpr size_t AV_CHECK_VALUE = 31;                        // CRC-32 register, 4 bytes
constexpr size_t AV_NAME = 65, AV_NAME_SIZE = 80;            // archive file name
constexpr size_t AV_OWNER = 145, AV_OWNER_SIZE = 160;        // owner text

// The stored form (volumes): AvHeader (14) + the data, its first 304 bytes enciphered
// in 19 blocks of 16.
constexpr uint16_t AV_STORED_HEAD_SIZE = 14 + AV_DATA_SIZE;
constexpr int AV_CIPHER_BLOCKS = 19;
// The packed form is packed with this chain limit.
constexpr int AV_CHAIN_LIMIT = 250;
// Highest av_ver and unp_ver understood; lowest unp_ver.
constexpr uint8_t AV_VERSION = 20;
constexpr uint8_t AV_MIN_UNP_VER = 15;

// Built-in default of the setting av15_keys: the four key words of the 1.5 cipher used for
// blocks with av_ver 0 (the key's default, AV_KEY_DEFAULT, is in format/av_defaults.h).
constexpr uint16_t AV_DEFAULT_OLD_KEYS[4] = {0x7A4B, 0x1F63, 0xC3D5, 0x58E1};

// "%02u:%02u:%02u  %u %s %u" from a DOS date-time (time in the low 16 bits), into the
// 30-byte field at out (zero-filled; cut to 29 characters). A month outside 1..12
// (a broken time stamp) shows as "???".
void FormatAvTime(uint32_t dos_time, uint8_t* out);

// Copies the text field at data[offset], size bytes, into out (size + 1 bytes): it ends
// at the first zero byte or at the field's end, whichever comes first, and control
// characters become '_', so a field without a terminator is still printed bounded.
void AvTextField(const uint8_t* data, size_t offset, size_t size, char* out);

// The stored form's cipher on the 305 bytes (the last byte stays plain), with the block
// keys in force (the caller has set the authenticity key).
void EncipherStoredAv(uint8_t* data);
void DecipherStoredAv(uint8_t* data);

// The archive check value: the CRC-32 register (initial 0xFFFFFFFF, not complemented)
// after the bytes of handle from offset 0 up to `end`; the file's
// position is restored. Returns false when the file ends before `end`.
bool ArchiveCheckValue(int handle, uint32_t end, uint32_t* value);
