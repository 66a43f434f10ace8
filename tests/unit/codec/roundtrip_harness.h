// roundtrip_harness.h - packs byte strings with the method 2.0 compressor into memory and
// decodes them back with Decompress20, as the archive writer and extraction would; shared
// by the compressor's tests, its fuzz target and its benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/decompress20.h"
#include "codec/encode_tokens.h"
#include "codec/stream_driver.h"
#include "update/pending_headers.h"

namespace roundtrip {

using Bytes = std::vector<uint8_t>;

struct PackOptions {
  int level = 3;
  bool solid = false;          // every file after the first continues the stream
  int multimedia = 0;          // 0 off, 1 -mm, 2 -mmf
  const char* password = nullptr;
  int read_piece = 0;          // > 0: the source returns at most this many bytes a read
  uint8_t hash_mask_high = 0xFF;
};

// The compressor's and the decoder's memory (fixed, as in the work area).
struct CodecMemory {
  Bytes window = Bytes(65536);
  std::vector<uint16_t> chain_low = std::vector<uint16_t>(CHAIN_TABLE_ENTRIES);
  std::vector<uint16_t> chain_high = std::vector<uint16_t>(CHAIN_TABLE_ENTRIES);
  std::vector<uint16_t> hash_heads = std::vector<uint16_t>(32768);
  Bytes tokens = Bytes(TOKEN_BUFFER_BYTES);
  Bytes dec_window = Bytes(65536);
  Bytes dec_input = Bytes(DECODE_INPUT_BYTES);
};
inline CodecMemory& Memory() {
  static CodecMemory m;
  return m;
}

// Where the packer's callbacks read and write.
struct PackIo {
  const Bytes* source = nullptr;
  size_t source_pos = 0;
  int read_piece = 0;
  std::vector<Bytes>* packed = nullptr;
  int current = -1;            // file whose packed data is being written
  const char* password = nullptr;
  const Bytes* input = nullptr;
  size_t input_pos = 0;
  Bytes* output = nullptr;
};
inline PackIo io;

inline int ReadFromSource(uint8_t* buffer, int count) {
  size_t left = io.source->size() - io.source_pos;
  size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
  if (io.read_piece > 0 && n > static_cast<size_t>(io.read_piece)) n = io.read_piece;
  if (n > 0) std::memcpy(buffer, io.source->data() + io.source_pos, n);
  io.source_pos += n;
  return static_cast<int>(n);
}

inline int WriteToPacked(uint8_t* buffer, int count) {
  if (io.current < 0) return -1;  // packed data outside a file
  if (io.password) {
    count = (count + 15) & ~15;
    for (int i = 0; i < count; i += 16) EncipherBlock(buffer + i);
  }
  Bytes& out = (*io.packed)[io.current];
  out.insert(out.end(), buffer, buffer + count);
  return count;
}

inline void OnBoundary(int kind) {
  if (kind == BOUNDARY_BEGIN) {
    io.current++;
    if (io.password) SetPasswordKey(io.password);
  }
}

inline int ReadFromInput(uint8_t* buffer, int count) {
  size_t left = io.input->size() - io.input_pos;
  size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
  if (n > 0) std::memcpy(buffer, io.input->data() + io.input_pos, n);
  io.input_pos += n;
  return static_cast<int>(n);
}

inline int WriteToOutput(const uint8_t* buffer, int count) {
  io.output->insert(io.output->end(), buffer, buffer + count);
  return count;
}

inline void InstallPackHooks() {
  InitCrcTable();
  packed_output.write_packed = WriteToPacked;
  packed_output.file_boundary = OnBoundary;
  packed_output.first_pending_flags = nullptr;
}

// Packs one more file of a sequence into packed (which grows by one entry). solid: the
// file continues the stream. finish: encode what is buffered and end the packed output.
inline int PackOne(const Bytes& file, std::vector<Bytes>& packed, const PackOptions& opt, bool solid,
                   bool finish) {
  CodecMemory& m = Memory();
  packed.emplace_back();
  io.source = &file;
  io.source_pos = 0;
  io.read_piece = opt.read_piece;
  io.packed = &packed;
  io.password = opt.password;
  ResetEncoder(solid);
  cipher.cipher_version = opt.password ? CIPHER_BLOCK : 0;  // as the archive writer sets it
  compress20.multimedia = opt.multimedia;
  int r = Compress20(m.window.data(), m.chain_low.data(), m.chain_high.data(), m.hash_heads.data(),
                     opt.hash_mask_high, ReadFromSource, EncodeTokens, solid, LevelChainLimit[opt.level],
                     m.tokens.data());
  if (r < 0) return r;
  if (finish || LastBlockAudio()) {
    if (EncodeTokens() < 0) return -1;
    if (FinishPackedOutput() < 0) return -1;
  }
  return 0;
}

// Packs files as one archive would: each file's packed data separately.
inline std::vector<Bytes> Pack(const std::vector<Bytes>& files, const PackOptions& opt) {
  InstallPackHooks();
  std::vector<Bytes> packed;
  io.current = -1;
  for (size_t i = 0; i < files.size(); i++) {
    bool solid = opt.solid && i > 0;
    bool finish = !opt.solid || i + 1 == files.size();
    if (PackOne(files[i], packed, opt, solid, finish) < 0) return {};
  }
  return packed;
}

// Decodes one file of size bytes from its packed data; solid continues the decoder state.
// window: the decoder's window (the decoder's own by default).
inline Bytes UnpackOne(const Bytes& packed_file, size_t size, bool solid, const char* password,
                       uint8_t* window = nullptr) {
  CodecMemory& m = Memory();
  Bytes input = packed_file;
  if (password) {
    SetPasswordKey(password);
    for (size_t i = 0; i + 16 <= input.size(); i += 16) DecipherBlock(input.data() + i);
  }
  Bytes out;
  io.input = &input;
  io.input_pos = 0;
  io.output = &out;
  decode_io.read_packed = ReadFromInput;
  decode_io.write_unpacked = WriteToOutput;
  stream.pause_after_flush = false;
  stream.remaining_size = static_cast<int32_t>(size);
  Decompress20(window ? window : m.dec_window.data(), m.dec_input.data(), solid);
  return out;
}

inline std::vector<Bytes> Unpack(const std::vector<Bytes>& packed, const std::vector<Bytes>& originals,
                                 const PackOptions& opt) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < packed.size(); i++)
    out.push_back(UnpackOne(packed[i], originals[i].size(), opt.solid && i > 0, opt.password));
  return out;
}

inline uint32_t Crc(const Bytes& b) { return Crc32(0xFFFFFFFFu, b.data(), b.size()) ^ 0xFFFFFFFFu; }

}  // namespace roundtrip
