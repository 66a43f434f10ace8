/* dos_io.c - the DOS services of the self-extractor module (INT 21h through Int21),
 * console output and keys from standard input, and small byte helpers.
 */
#include "dos_sfx.h"

u16 data_seg;
u32 crc_value;
u32 crc_table[256];

static struct DosRegs r;
static int key_source = -1;   /* -1 not known yet, 0 the console, 1 a file or device */
static int last_key;

static int Call(u16 ax) {
  r.ax = ax;
  r.ds = data_seg;
  r.es = data_seg;
  return Int21(&r);
}

void PrintN(char *text, u16 count) {
  r.bx = 1;
  r.cx = count;
  r.dx = (u16)text;
  Call(0x4000);
}

void Print(char *text) { PrintN(text, TextLen(text)); }

void PrintFar(u16 seg, u16 off, u16 count) { DosWriteFar(1, seg, off, count); }

/* Keys come through standard input: from the console without echo (INT 21h 08h), from
 * a redirected file byte by byte, where the line feed of a CR LF pair is passed over. */
int ReadKey() {
  u8 c;
  if (key_source < 0) {
    r.bx = 0;
    Call(0x4400);
    key_source = (r.dx & 0x81) == 0x81 ? 0 : 1;
  }
  if (key_source == 0) {
    Call(0x0800);
    if ((r.ax & 0xFF) != 0) return r.ax & 0xFF;
    Call(0x0800);   /* an extended key: its scan code follows */
    return 0x100 | (r.ax & 0xFF);
  }
  for (;;) {
    if (DosRead(0, &c, 1) != 1) return -1;
    if (c == '\n' && last_key == '\r') {
      last_key = 0;
      continue;
    }
    last_key = c;
    return c == '\n' ? '\r' : c;
  }
}

int DosOpenRead(char *path) {
  r.dx = (u16)path;
  return Call(0x3D20) ? -1 : (int)r.ax;   /* read only, deny write */
}

int DosIsDevice(int handle) {
  r.bx = handle;
  return !Call(0x4400) && (r.dx & 0x80) != 0;
}

i16 DosRead(int handle, u8 *buffer, u16 count) {
  return DosReadFar(handle, data_seg, (u16)buffer, count);
}

i16 DosReadFar(int handle, u16 seg, u16 off, u16 count) {
  r.bx = handle;
  r.cx = count;
  r.dx = off;
  r.ax = 0x3F00;
  r.ds = seg;
  return Int21(&r) ? -1 : (i16)r.ax;
}

i16 DosWriteFar(int handle, u16 seg, u16 off, u16 count) {
  r.bx = handle;
  r.cx = count;
  r.dx = off;
  r.ax = 0x4000;
  r.ds = seg;
  return Int21(&r) ? -1 : (i16)r.ax;
}

int DosSeek(int handle, u32 position) {
  r.bx = handle;
  r.cx = (u16)(position >> 16);
  r.dx = (u16)position;
  return Call(0x4200) ? -1 : 0;
}

void DosClose(int handle) {
  r.bx = handle;
  Call(0x3E00);
}

int DosGetAttr(char *path) {
  r.dx = (u16)path;
  return Call(0x4300) ? -1 : (int)(r.cx & 0xFF);
}

void DosSetAttr(char *path, u16 attr) {
  r.cx = attr;
  r.dx = (u16)path;
  Call(0x4301);
}

int DosCreateTemp(char *path) {
  r.cx = 0;
  r.dx = (u16)path;
  return Call(0x5A00) ? -1 : (int)r.ax;
}

int DosRename(char *from, char *to) {
  r.dx = (u16)from;
  r.di = (u16)to;
  return Call(0x5600) ? -1 : 0;
}

void DosDelete(char *path) {
  r.dx = (u16)path;
  Call(0x4100);
}

int DosMakeDir(char *path) {
  r.dx = (u16)path;
  return Call(0x3900) ? -1 : 0;
}

void DosSetTime(int handle, u32 dos_time) {
  r.bx = handle;
  r.cx = (u16)dos_time;
  r.dx = (u16)(dos_time >> 16);
  Call(0x5701);
}

int DosMajorVersion() {
  Call(0x3000);
  return r.ax & 0xFF;
}

u16 DosAlloc(u16 paragraphs) {
  r.bx = paragraphs;
  return Call(0x4800) ? 0 : r.ax;
}

void DosFree(u16 seg) {
  r.ax = 0x4900;
  r.ds = data_seg;
  r.es = seg;
  Int21(&r);
}

void DosExit(int code) {
  Call(0x4C00 | (code & 0xFF));
}

void CopyText(char *to, char *from, u16 size) {
  u16 i;
  for (i = 0; i + 1 < size && from[i]; i++) to[i] = from[i];
  to[i] = 0;
}

u16 TextLen(char *text) {
  u16 n = 0;
  while (text[n]) n++;
  return n;
}

void ClearBytes(u8 *p, u16 count) {
  while (count--) *p++ = 0;
}

void MoveBytes(u8 *to, u8 *from, u16 count) {
  while (count--) *to++ = *from++;
}

u16 Le16(u8 *p) { return p[0] | (u16)p[1] << 8; }

u32 Le32(u8 *p) { return Le16(p) | (u32)Le16(p + 2) << 16; }

void Crc32(u8 *p, u16 count) { CrcFar(data_seg, (u16)p, count); }

void InitCrcTable() {
  u16 i, k;
  u32 c;
  for (i = 0; i < 256; i++) {
    c = i;
    for (k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320L : c >> 1;
    crc_table[i] = c;
  }
}
