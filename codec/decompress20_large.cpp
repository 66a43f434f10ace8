// decompress20_large.cpp - the method 2.0 decoder for dictionaries up to 1 MB: a 64 KB
// window whose earlier contents live on in up to 16 history blocks (history_slots.h).
//
// The window is written out at every wrap (two 32 KB writes) and at the end. A match
// whose distance reaches before the window start is fetched from the history into a
// small buffer first, then stored at the decoding position. The remaining count is the
// shared stream.remaining_size: it is kept in a local in the loop and exchanged with
// the shared value around every output call, where a viewer may stop the decoding.
#include <cstring>

#include "codec/audio_decode.h"
#include "codec/decode20_input.h"
#include "codec/history_slots.h"
#include "codec/stream_driver.h"
#include "console/dialogs.h"
#include "files/safe_io.h"
#include "frame/err_exit.h"
#include "frame/state.h"
#include "memory/ems.h"
#include "platform/platform.h"

uint32_t large_reserve_bytes = 20000;

static void WriteRange(uint32_t from, uint32_t to) {
  decode_io.write_unpacked(dec.window + from, static_cast<int>(to - from));
}

// The window has wrapped: write what is left of it, then age the history.
static void WindowWrap() {
  if (dec.wr_ptr < 32768) {
    WriteRange(dec.wr_ptr, 32768);
    dec.wr_ptr = 32768;
  }
  WriteRange(dec.wr_ptr, WINDOW_SIZE);
  dec.wr_ptr = 0;
  AgeHistory(dec.window);
}

// The length a match gains from its distance.
static inline uint32_t LongDistanceExtra(uint32_t dist) {
  return (dist >= DIST_LONGER_1 ? 1u : 0u) + (dist >= DIST_LONGER_2 ? 1u : 0u);
}

void Decompress20Large(uint8_t* work, uint32_t work_bytes, bool solid) {
  uint8_t* previous_window = dec.large ? nullptr : dec.window;
  if (!solid || !history.layout_set) {
    uint32_t reserve = frame.command[0] == CMD_VIEW_EXTRACTED ? 0 : large_reserve_bytes;
    if (SetUpHistoryMemory(work, work_bytes, reserve) == 0) {
      MessageBox("ERROR", "Not enough memory to extract", 4, 0);
      ErrExit(ERR_NONE, EXIT_MEMORY);
    }
  }
  dec.window = history.window;
  dec.in.buffer = history.input;
  if (!solid) {
    ResetDecodeState();
    std::memset(dec.window, 0, WINDOW_SIZE);
    ClearHistorySlots();
  } else if (previous_window != nullptr && previous_window != dec.window) {
    std::memmove(dec.window, previous_window, WINDOW_SIZE);  // the 64 KB decoder's stream goes on here
  }
  dec.large = true;

  dec.count = stream.remaining_size - 1;
  StartDecodeInput();
  if (!solid) ReadCodeTables();

  uint8_t* window = dec.window;
  BitInput in = dec.in;
  uint32_t unp = dec.unp_ptr;
  int64_t count = dec.count;
  auto save = [&] { dec.in = in; dec.unp_ptr = unp; dec.count = count; };
  auto load = [&] { in = dec.in; unp = dec.unp_ptr; count = dec.count; };
  auto put = [&](uint8_t byte) {
    window[unp] = byte;
    unp = (unp + 1) & 0xFFFF;
    if (unp == 0) {
      dec.unp_ptr = 0;
      dec.in = in;
      stream.remaining_size = count;  // the output call may change it (a viewer's stop)
      WindowWrap();
      count = stream.remaining_size;
    }
  };
  uint8_t fetch[MAX_DECODED_MATCH];

  while (count >= 0) {
    if (in.in_addr * 8 + in.in_bit > dec.data_end * 8) {  // corrupt: past the packed data
      count = -1;
      break;
    }
    if (in.in_addr > MAIN_REFILL_AT) {
      save();
      stream.remaining_size = count;
      RefillInput();
      load();
      if (count < 0) break;
    }
    if (dec.audio) {
      uint32_t s = DecodeSymbol(in, dec.audio_table[dec.cur_channel]);
      if (s == AUDIO_NEW_TABLE) {
        save();
        ReadCodeTables();
        load();
        continue;
      }
      uint8_t byte = DecodeAudioByte(dec.audio_state[dec.cur_channel], dec.channel_delta, static_cast<uint8_t>(s));
      if (++dec.cur_channel >= dec.channels) dec.cur_channel = 0;
      count--;
      put(byte);
      continue;
    }

    uint32_t s = DecodeSymbol(in, dec.main_table);
    if (s < 256) {
      count--;
      put(static_cast<uint8_t>(s));
      continue;
    }
    uint32_t len, dist;
    if (s >= SYM_LENGTH) {
      uint32_t i = s - SYM_LENGTH;
      len = LengthBase[i] + 3 + in.Get(LengthExtra[i]);
      uint32_t d = DecodeSymbol(in, dec.dist_table);
      dist = DistBase[d] + 1 + in.Get(DistExtra[d]);
      len += LongDistanceExtra(dist);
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
      uint32_t r = DecodeSymbol(in, dec.repeat_table);
      len = LengthBase[r] + 2 + in.Get(LengthExtra[r]);
      if (dist >= OLD_DIST_LONGER) len++;
      len += LongDistanceExtra(dist);
    } else {
      uint32_t i = s - SYM_SHORT;
      dist = ShortDistBase[i] + 1 + in.Get(ShortDistExtra[i]);
      len = 2;
    }
    dec.old_dist[dec.old_dist_index & 3] = dist;
    dec.old_dist_index++;
    dec.last_dist = dist;
    dec.last_length = len;
    count -= static_cast<int64_t>(len);

    if (dist <= unp) {
      uint32_t src = unp - dist;
      if (dist >= len && unp + len < WINDOW_SIZE) {
        std::memcpy(window + unp, window + src, len);
        unp += len;
      } else {
        for (uint32_t i = 0; i < len; i++) put(window[(src + i) & 0xFFFF]);
      }
      continue;
    }
    // The source lies before the window start: in history slot b >> 16.
    uint32_t b = dist - unp - 1;
    int slot = static_cast<int>(b >> 16);
    uint32_t offset = 65535 - (b & 0xFFFF);
    uint32_t fetched = len < HISTORY_BLOCK - offset ? len : HISTORY_BLOCK - offset;
    if (slot < HISTORY_SLOTS) {
      ReadHistory(slot, offset, fetch, fetched);
    } else {
      std::memset(fetch, 0, fetched);  // beyond the history (corrupt distance)
    }
    if (fetched < len) {
      if (slot > 0 && slot <= HISTORY_SLOTS) {
        ReadHistory(slot - 1, 0, fetch + fetched, len - fetched);
      } else {
        for (uint32_t j = fetched; j < len; j++) fetch[j] = j < dist ? window[j - fetched] : fetch[j - dist];
      }
    }
    for (uint32_t j = 0; j < len; j++) put(fetch[j]);
  }

  save();
  DecodeEndLookAhead();
  dec.unp_ptr = unp;
  stream.remaining_size = dec.count;
  WriteRange(dec.wr_ptr, dec.unp_ptr);
  dec.wr_ptr = dec.unp_ptr;
}

void ReleaseHistory(bool keep_swap_file) {
  if (history.swap_handle != 0 && !keep_swap_file) {
    DosClose(history.swap_handle);
    DosDelete(history.swap_name);
    history.swap_handle = 0;
    history.swap_name[0] = 0;
  }
  ClearHistorySlots();
  history.layout_set = false;
  dec.large = false;
}
