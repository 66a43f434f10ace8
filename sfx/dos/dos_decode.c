/* dos_decode.c - the method 2.0 decoder over the 64 KB window in far memory, stored
 * copying, and the packed-input and output paths of the module (volumes, cipher, CRC).
 *
 * The same algorithm as the archiver's decoder in its plain form: the bits are read most
 * significant first from an 8 KB input buffer, canonical Huffman codes are decoded by the
 * length limits, and output leaves the window whenever the decoding position comes within
 * 270 bytes behind the write position, and at the end. Window offsets are 16 bits and
 * wrap at 65,536 by themselves.
 */
#include "dos_sfx.h"

#define INPUT_SIZE 8192
#define MAIN_SYMBOLS 298
#define DIST_SYMBOLS 48
#define REPEAT_SYMBOLS 28
#define LZ_TABLE_SIZE 374
#define PRE_SYMBOLS 19
#define AUDIO_SYMBOLS 257
#define SYM_REPEAT_LAST 256
#define SYM_SHORT 261
#define SYM_NEW_TABLE 269
#define SYM_LENGTH 270

struct Table {
  u16 limit[16];    /* left-justified limit of all codes of length <= k */
  u16 first[16];    /* position of the first symbol of length k */
  u16 count;
  u16 *symbols;     /* by length, then by symbol */
  u16 *quick;       /* by the next 8 bits: symbol | length << 9 for codes of up to 8 bits, else 0 */
};

struct Lane {
  i16 weight[5], delta[4], last_delta;
  u16 error[11];
  u16 byte_count;
  i16 last_byte;
};

u16 window_seg;

static u8 input[INPUT_SIZE + 8];
static u16 in_addr, in_bit, data_end;
static int first_read;
static int out_mode;
static i32 count;

static u16 main_symbols[MAIN_SYMBOLS], dist_symbols[DIST_SYMBOLS], repeat_symbols[REPEAT_SYMBOLS];
static u16 pre_symbols[PRE_SYMBOLS], audio_symbols[4][AUDIO_SYMBOLS];
static u16 quick[8][256];
static struct Table main_table, dist_table, repeat_table, pre_table, audio_table[4];

static u16 unp, wr;
static u16 old_dist[4], old_index, last_length, last_dist;
static u8 old_lengths[AUDIO_SYMBOLS * 4];
static int audio, channels, cur_channel;
static i16 channel_delta;
static struct Lane lanes[4];

static u8 length_base[28] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28,
                             32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
static u8 length_extra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
static u8 short_base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
static u8 short_extra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
static u16 dist_base[DIST_SYMBOLS];   /* low 16 bits: the 64 KB window's distances wrap */
static u8 dist_extra[DIST_SYMBOLS];

/* ---- packed input and output -------------------------------------------------------- */

/* Up to count packed bytes of the entry (into the next volume when it goes on there),
 * deciphered in 16-byte blocks when the cipher is on. */
static i16 ReadPacked(u8 *buffer, u16 want) {
  u16 total = 0, n, i;
  i16 got;
  while (want > 0) {
    if (sfx.packed_left == 0) {
      if (!(sfx.file_flags & FILE_CONT_NEXT)) break;
      NextVolume(1);
      continue;
    }
    n = sfx.packed_left < (u32)want ? (u16)sfx.packed_left : want;
    got = DosRead(sfx.handle, buffer + total, n);
    if (got < 0) Fail("\r\nRead error");
    if (got == 0) break;
    sfx.packed_left -= (u32)(u16)got;
    want -= got;
    total += got;
  }
  if (cipher_on)
    for (i = 0; i < total; i += 16) DecipherBlock(buffer + i);
  return (i16)total;
}

static void WriteUnpacked(u16 seg, u16 off, u16 n) {
  if (n == 0) return;
  CrcFar(seg, off, n);
  if (out_mode == OUT_FILE && DosWriteFar(sfx.out_handle, seg, off, n) != (i16)n) Fail("\r\nWrite error");
}

static void Flush() {
  if (unp < wr) {
    WriteUnpacked(window_seg, wr, (u16)(0 - wr));
    WriteUnpacked(window_seg, 0, unp);
  } else {
    WriteUnpacked(window_seg, wr, unp - wr);
  }
  wr = unp;
}

/* ---- bit input -------------------------------------------------------------------- */

static void Refill() {
  i16 n;
  u16 kept;
  int exhausted;
  if (first_read) {
    first_read = 0;
    n = ReadPacked(input, INPUT_SIZE);
    in_addr = in_bit = 0;
    data_end = n > 0 ? n : 0;
    return;
  }
  /* Bits taken beyond the packed data: the stream is damaged and its input used up. */
  exhausted = in_addr > data_end || (in_addr == data_end && in_bit != 0);
  if (exhausted) count = -1;
  MoveBytes(input, input + INPUT_SIZE - 32, 32);
  in_addr &= 31;
  n = exhausted ? 0 : ReadPacked(input + 32, INPUT_SIZE - 32);
  kept = data_end > INPUT_SIZE - 32 ? data_end - (INPUT_SIZE - 32) : 0;
  data_end = n > 0 ? n + 32 : kept;
}

/* The 16 bits from bit in_bit of byte in_addr on (bytes in_addr .. in_addr + 2), and the
 * step past n of them; macros, as every symbol of the stream goes through them. */
#define PEEK16(v)                                                      \
  do {                                                                 \
    u8 *p_ = input + in_addr;                                          \
    v = (u16)p_[0] << 8 | p_[1];                                       \
    if (in_bit) v = v << in_bit | p_[2] >> (8 - in_bit);               \
  } while (0)
#define SKIP(n) (in_bit += (n), in_addr += in_bit >> 3, in_bit &= 7)

static u16 Peek16() {
  u16 v;
  PEEK16(v);
  return v;
}

static void Skip(u16 n) { SKIP(n); }

static u16 GetBits(u16 n) {
  u16 v;
  if (n == 0) return 0;
  PEEK16(v);
  SKIP(n);
  return v >> (16 - n);
}

/* ---- Huffman tables --------------------------------------------------------------- */

static u16 SearchSymbol();

static void BuildTable(struct Table *t, u8 *lengths, u16 n) {
  u16 counts[16], next[16], i, len;
  u32 total = 0, limit;
  int k;
  ClearBytes((u8 *)counts, sizeof counts);
  for (i = 0; i < n; i++) counts[lengths[i] & 15]++;
  counts[0] = 0;
  t->count = n;
  t->limit[0] = 0;
  t->first[0] = 0;
  for (k = 1; k <= 15; k++) {
    total = 2 * (total + counts[k]);
    limit = total << (15 - k);
    t->limit[k] = limit > 0xFFFFL ? 0xFFFF : (u16)limit;
    t->first[k] = t->first[k - 1] + counts[k - 1];
  }
  ClearBytes((u8 *)t->symbols, n * 2);
  MoveBytes((u8 *)next, (u8 *)t->first, sizeof next);
  for (i = 0; i < n; i++) {
    len = lengths[i] & 15;
    if (len) t->symbols[next[len]++] = i;
  }
  /* The quick entries: an 8-bit prefix whose lowest and highest continuations decode to
   * the same code of at most 8 bits decodes to it whatever follows (the limits of the
   * shorter lengths are multiples of 256). */
  for (i = 0; i < 256; i++) {
    len = SearchSymbol(t, i << 8);
    t->quick[i] = len >> 9 <= 8 && len == SearchSymbol(t, i << 8 | 0xFE) ? len : 0;
  }
}

/* The code at the left-justified bits b: symbol | length << 9, by the length limits. */
static u16 SearchSymbol(struct Table *t, u16 b) {
  u16 pos;
  int k = 1;
  b &= 0xFFFE;
  while (k < 15 && b >= t->limit[k]) k++;
  pos = t->first[k] + ((b - t->limit[k - 1]) >> (16 - k));
  return (pos < t->count ? t->symbols[pos] : 0) | k << 9;
}

static u16 DecodeSymbol(struct Table *t) {
  u16 b, e;
  PEEK16(b);
  e = t->quick[b >> 8];
  if (e == 0) e = SearchSymbol(t, b);
  SKIP(e >> 9);
  return e & 0x1FF;
}

static void ReadTables() {
  u8 pre_lengths[PRE_SYMBOLS], previous;
  u16 header, size, i, s, n, c;
  if (in_addr > 8167) Refill();
  header = Peek16();
  audio = (header & 0x8000) != 0;
  if (!(header & 0x4000)) ClearBytes(old_lengths, sizeof old_lengths);
  Skip(2);
  size = LZ_TABLE_SIZE;
  if (audio) {
    channels = GetBits(2) + 1;
    if (cur_channel >= channels) cur_channel = 0;
    size = AUDIO_SYMBOLS * channels;
  }
  for (i = 0; i < PRE_SYMBOLS; i++) pre_lengths[i] = GetBits(4);
  BuildTable(&pre_table, pre_lengths, PRE_SYMBOLS);
  for (i = 0; i < size;) {
    if (in_addr > 8187) Refill();
    s = DecodeSymbol(&pre_table);
    if (s < 16) {
      old_lengths[i] = (s + old_lengths[i]) & 15;
      i++;
    } else if (s == 16) {
      n = GetBits(2) + 3;
      previous = i > 0 ? old_lengths[i - 1] : 0;
      for (; n > 0 && i < size; n--) old_lengths[i++] = previous;
    } else {
      n = s == 17 ? GetBits(3) + 3 : GetBits(7) + 11;
      for (; n > 0 && i < size; n--) old_lengths[i++] = 0;
    }
  }
  if (audio) {
    for (c = 0; c < channels; c++) BuildTable(&audio_table[c], old_lengths + AUDIO_SYMBOLS * c, AUDIO_SYMBOLS);
  } else {
    BuildTable(&main_table, old_lengths, MAIN_SYMBOLS);
    BuildTable(&dist_table, old_lengths + MAIN_SYMBOLS, DIST_SYMBOLS);
    BuildTable(&repeat_table, old_lengths + MAIN_SYMBOLS + DIST_SYMBOLS, REPEAT_SYMBOLS);
  }
}

/* ---- the audio predictor ------------------------------------------------------------ */

static u16 Abs16(i16 v) { return v < 0 ? (u16)-v : (u16)v; }

static u16 DecodeAudioByte(u16 s) {
  struct Lane *v = &lanes[cur_channel];
  i16 p, e, d0, d1, d2, d3, dc;
  u16 out, min;
  int i, best;
  v->byte_count++;
  v->delta[3] = v->delta[2];
  v->delta[2] = v->delta[1];
  v->delta[1] = v->last_delta - v->delta[0];
  v->delta[0] = v->last_delta;
  d0 = v->delta[0];
  d1 = v->delta[1];
  d2 = v->delta[2];
  d3 = v->delta[3];
  dc = channel_delta;
  p = 8 * v->last_byte + v->weight[0] * d0 + v->weight[1] * d1 + v->weight[2] * d2 + v->weight[3] * d3 +
      v->weight[4] * dc;
  out = ((u16)(p >> 3) - s) & 0xFF;
  e = (i16)((s ^ 0x80) - 0x80) * 8;
  v->error[0] += Abs16(e);
  v->error[1] += Abs16(e - d0);
  v->error[2] += Abs16(e + d0);
  v->error[3] += Abs16(e - d1);
  v->error[4] += Abs16(e + d1);
  v->error[5] += Abs16(e - d2);
  v->error[6] += Abs16(e + d2);
  v->error[7] += Abs16(e - d3);
  v->error[8] += Abs16(e + d3);
  v->error[9] += Abs16(e - dc);
  v->error[10] += Abs16(e + dc);
  v->last_delta = (i16)(((out - v->last_byte) & 0xFF) ^ 0x80) - 0x80;
  channel_delta = v->last_delta;
  v->last_byte = out;
  if ((v->byte_count & 31) == 0) {
    best = 0;
    min = v->error[0];
    for (i = 1; i < 11; i++)
      if (v->error[i] < min) {
        min = v->error[i];
        best = i;
      }
    ClearBytes((u8 *)v->error, sizeof v->error);
    if (best) {
      i = (best - 1) >> 1;
      if (best & 1) {
        if (v->weight[i] >= -16) v->weight[i]--;
      } else if (v->weight[i] < 16) {
        v->weight[i]++;
      }
    }
  }
  return out;
}

/* ---- the main loop ------------------------------------------------------------------ */

static void DecodeLoop() {
  u16 s, len, dist, i;
  while (count >= 0) {
    if (in_addr > data_end || (in_addr == data_end && in_bit != 0)) break;  /* damaged data */
    if (in_addr > 8162) {
      Refill();
      if (count < 0) break;
    }
    if ((u16)(wr - unp) < 270 && wr != unp) Flush();
    if (audio) {
      s = DecodeSymbol(&audio_table[cur_channel]);
      if (s == 256) {
        ReadTables();
        continue;
      }
      FarPut(window_seg, unp++, DecodeAudioByte(s));
      if (++cur_channel >= channels) cur_channel = 0;
      count--;
      continue;
    }
    s = DecodeSymbol(&main_table);
    if (s < 256) {
      FarPut(window_seg, unp++, s);
      count--;
      continue;
    }
    if (s >= SYM_LENGTH) {
      i = s - SYM_LENGTH;
      len = length_base[i] + 3 + GetBits(length_extra[i]);
      s = DecodeSymbol(&dist_table);
      dist = dist_base[s] + 1 + GetBits(dist_extra[s]);
      if (dist >= 0x2000) len++;
    } else if (s == SYM_NEW_TABLE) {
      ReadTables();
      continue;
    } else if (s == SYM_REPEAT_LAST) {
      len = last_length;
      dist = last_dist;
    } else if (s < SYM_SHORT) {
      dist = old_dist[(old_index - (s - 256)) & 3];
      s = DecodeSymbol(&repeat_table);
      len = length_base[s] + 2 + GetBits(length_extra[s]);
      if (dist >= 0x101) len++;
      if (dist >= 0x2000) len++;
    } else {
      i = s - SYM_SHORT;
      dist = short_base[i] + 1 + GetBits(short_extra[i]);
      len = 2;
    }
    old_dist[old_index & 3] = dist;
    old_index++;
    last_dist = dist;
    last_length = len;
    count -= len;
    FarCopy(window_seg, unp, dist, len);
    unp += len;
  }
}

static void Decompress20(u32 size, int solid) {
  u16 i;
  u32 base = 0;
  if (dist_extra[47] == 0) {   /* the distance tables, made once */
    for (i = 0; i < DIST_SYMBOLS; i++) {
      dist_extra[i] = i < 4 ? 0 : i < 34 ? (i - 2) >> 1 : 16;
      dist_base[i] = (u16)base;
      base += 1L << dist_extra[i];
    }
    main_table.symbols = main_symbols;
    dist_table.symbols = dist_symbols;
    repeat_table.symbols = repeat_symbols;
    pre_table.symbols = pre_symbols;
    main_table.quick = quick[0];
    dist_table.quick = quick[1];
    repeat_table.quick = quick[2];
    pre_table.quick = quick[3];
    for (i = 0; i < 4; i++) {
      audio_table[i].symbols = audio_symbols[i];
      audio_table[i].quick = quick[4 + i];
    }
  }
  if (!solid) {
    unp = wr = 0;
    ClearBytes((u8 *)old_dist, sizeof old_dist);
    old_index = last_length = last_dist = 0;
    ClearBytes(old_lengths, sizeof old_lengths);
    audio = 0;
    channels = 1;
    cur_channel = 0;
    channel_delta = 0;
    ClearBytes((u8 *)lanes, sizeof lanes);
    FarZero(window_seg);
  }
  count = (i32)size - 1;
  in_addr = in_bit = 0;
  first_read = 1;
  Refill();
  if (!solid) ReadTables();
  DecodeLoop();
  /* A new-table symbol right behind the file's last byte belongs to it: the next file of
   * a solid archive starts with those tables. */
  if (in_addr + 5 <= data_end &&
      DecodeSymbol(audio ? &audio_table[cur_channel] : &main_table) == (audio ? 256 : SYM_NEW_TABLE))
    ReadTables();
  Flush();
}

void DecodeStream(u8 method, u32 size, int solid, int mode) {
  u16 want, got, produce;
  out_mode = mode;
  crc_value = 0xFFFFFFFFL;
  if (method != '0') {
    Decompress20(size, solid);
    return;
  }
  /* Stored: pieces of up to 4,096 bytes (whole cipher blocks when enciphered). With
   * OUT_WINDOW the text goes to the window's start. */
  unp = 0;
  while (size > 0) {
    want = size < 4096L ? (u16)size : 4096;
    if (cipher_on) want = (want + 15) & ~15;
    got = ReadPacked(input, want);
    if (got == 0) break;
    produce = size < (u32)got ? (u16)size : got;
    if (mode == OUT_WINDOW) {
      if ((u32)unp + produce > 0xFFF0L) break;
      FarMove(window_seg, unp, data_seg, (u16)input, produce);
      unp += produce;
    }
    WriteUnpacked(data_seg, (u16)input, produce);
    size -= produce;
  }
}
