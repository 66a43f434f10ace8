// decompress20.cpp - the method 2.0 decoder over one 64 KB window: LZ matches with
// Huffman-coded literals, lengths and distances, and the audio predictor mode.
//
// Output leaves the window whenever the decoding position comes within 270 bytes behind
// the write position (so no step can overrun unwritten bytes) and at the end of the file.
// After such a flush the decoder can pause (analysis hand-over, viewer) and later resume.
// The hot loop keeps its position, count and bit input in locals and writes them back to
// `dec` around every call that needs them (refill, table read, flush).
#include "codec/decompress20.h"

#include <cstring>

#include "codec/audio_decode.h"
#include "codec/decode20_input.h"
#include "codec/stream_driver.h"

DecodeIo decode_io = {ReadPacked, WriteUnpacked};
Decode20State dec;
WindowFlags window_flags;

constexpr uint32_t FLUSH_DISTANCE = 270;

static void FlushWindow() {
  uint8_t* window = dec.window;
  uint32_t unp = dec.unp_ptr, wr = dec.wr_ptr;
  if (unp < wr) {
    decode_io.write_unpacked(window + wr, static_cast<int>(WINDOW_SIZE - wr));
    decode_io.write_unpacked(window, static_cast<int>(unp));
    window_flags.window_wrapped = true;
  } else {
    decode_io.write_unpacked(window + wr, static_cast<int>(unp - wr));
  }
  if (unp != wr) window_flags.window_used = true;
  dec.wr_ptr = unp;
}

// Copies a match inside the 64 KB window as a forward byte copy would; positions wrap
// at 65,536. A source ahead of the destination (a distance that wrapped) reads bytes
// before they are overwritten, which is what memmove does.
static inline void CopyMatch(uint8_t* window, uint32_t unp, uint32_t dist, uint32_t len) {
  uint32_t src = (unp - dist) & 0xFFFF;
  if (src + len <= WINDOW_SIZE && unp + len <= WINDOW_SIZE) {
    if (src > unp || dist >= len) {
      std::memmove(window + unp, window + src, len);
      return;
    }
    if (dist == 1) {
      std::memset(window + unp, window[src], len);
      return;
    }
    if (dist >= 8) {  // a repeating pattern: whole periods at a time
      uint8_t* dst = window + unp;
      while (len > 0) {
        uint32_t n = len < dist ? len : dist;
        std::memcpy(dst, dst - dist, n);
        dst += n;
        len -= n;
      }
      return;
    }
  }
  for (uint32_t i = 0; i < len; i++) window[(unp + i) & 0xFFFF] = window[(src + i) & 0xFFFF];
}

void Decompress20(uint8_t* window, uint8_t* input, bool solid) {
  dec.window = window;
  dec.in.buffer = input;
  if (stream.pause_after_flush) {
    dec.unp_ptr = dec.wr_ptr;  // resume the paused file
    dec.count = stream.remaining_size;
  } else {
    if (!solid) {
      ResetDecodeState();
      std::memset(window, 0, WINDOW_SIZE);
    }
    dec.count = stream.remaining_size - 1;
    StartDecodeInput();
    if (!solid) ReadCodeTables();
  }

  BitInput in = dec.in;
  uint32_t unp = dec.unp_ptr;
  int32_t count = dec.count;
  auto save = [&] { dec.in = in; dec.unp_ptr = unp; dec.count = count; };
  auto load = [&] { in = dec.in; unp = dec.unp_ptr; count = dec.count; };

  while (count >= 0) {
    if (in.in_addr > MAIN_REFILL_AT) {
      save();
      RefillInput();
      load();
      if (count < 0) break;
    }
    if (((dec.wr_ptr - unp) & 0xFFFF) < FLUSH_DISTANCE && dec.wr_ptr != unp) {
      save();
      FlushWindow();
      if (stream.pause_after_flush || stream.remaining_size == VIEW_STOP_SIZE) {
        stream.remaining_size = count;
        return;
      }
    }

    if (dec.audio) {
      uint32_t entry = HuffDecode(dec.audio_table[dec.cur_channel], in.Peek16());
      in.Skip(entry >> 16);
      uint32_t s = entry & 0xFFFF;
      if (s == AUDIO_NEW_TABLE) {
        save();
        ReadCodeTables();
        load();
        continue;
      }
      window[unp] = DecodeAudioByte(dec.audio_state[dec.cur_channel], dec.channel_delta,
                                    static_cast<uint8_t>(s));
      if (++dec.cur_channel >= dec.channels) dec.cur_channel = 0;
      unp = (unp + 1) & 0xFFFF;
      count--;
      continue;
    }

    uint32_t entry = HuffDecode(dec.main_table, in.Peek16());
    in.Skip(entry >> 16);
    uint32_t s = entry & 0xFFFF;
    if (s < 256) {
      window[unp] = static_cast<uint8_t>(s);
      unp = (unp + 1) & 0xFFFF;
      count--;
      continue;
    }
    uint32_t len, dist;
    if (s >= SYM_LENGTH) {
      uint32_t i = s - SYM_LENGTH;
      len = LengthBase[i] + 3 + in.Get(LengthExtra[i]);
      uint32_t d = HuffDecode(dec.dist_table, in.Peek16());
      in.Skip(d >> 16);
      d &= 0xFFFF;
      dist = (DistBase[d] + 1 + in.Get(DistExtra[d])) & 0xFFFF;
      if (dist >= DIST_LONGER_1) len++;
    } else if (s == SYM_NEW_TABLE) {
      save();
      ReadCodeTables();
      load();
      continue;
    } else if (s == SYM_REPEAT_LAST) {
      len = dec.last_length;
      dist = dec.last_dist;
    } else if (s < SYM_SHORT) {
      dist = dec.old_dist[(dec.old_dist_index - (s - 256)) & 3];
      uint32_t r = HuffDecode(dec.repeat_table, in.Peek16());
      in.Skip(r >> 16);
      r &= 0xFFFF;
      len = LengthBase[r] + 2 + in.Get(LengthExtra[r]);
      if (dist >= OLD_DIST_LONGER) len++;
      if (dist >= DIST_LONGER_1) len++;
    } else {
      uint32_t i = s - SYM_SHORT;
      dist = ShortDistBase[i] + 1 + in.Get(ShortDistExtra[i]);
      len = 2;
    }
    dec.old_dist[dec.old_dist_index & 3] = dist;
    dec.old_dist_index++;
    dec.last_dist = dist;
    dec.last_length = len;
    count -= static_cast<int32_t>(len);
    CopyMatch(window, unp, dist, len);
    unp = (unp + len) & 0xFFFF;
  }

  save();
  DecodeEndLookAhead();
  stream.remaining_size = dec.count;
  FlushWindow();
}
