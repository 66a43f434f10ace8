/* dos_main.c - the MS-DOS self-extractor module: banner, command, the search for the
 * archive behind its own image, the header walk with its volumes, and the list, test and
 * extract loops.
 */
#include "dos_sfx.h"

#define SEARCH_LIMIT 50000L
#define SEARCH_STEP 2000
#define SEARCH_READ 2048
/* The module's memory block: 73,760 bytes, of which the decoder's window takes the first
 * 64 KB. The input buffer is kept in the data segment instead of the block's tail, where
 * the bit reader reaches it without far pointers. */
#define MEMORY_PARAGRAPHS 0x1202
#define ATTR_DEVICE 0x40           /* not an attribute of DOS: marks a device name */

struct SfxState sfx;

static u8 buffer[SEARCH_READ];

/* ---- small services ----------------------------------------------------------------- */

void WipePassword() { ClearBytes((u8 *)sfx.password, sizeof sfx.password); }

void Fail(char *text) {
  if (sfx.out_handle > 0) {  /* a half-written file is not left behind; its target stays */
    DosClose(sfx.out_handle);
    DosDelete(sfx.out_name);
  }
  Print(text);
  WipePassword();
  DosExit(1);
}

/* Ctrl-Break: the file being written is removed and the run ends with exit code 1. */
void OnBreak() { Fail(""); }

int ReadExact(u8 *to, u16 n) {
  i16 got = DosRead(sfx.handle, to, n);
  if (got < 0) Fail("\r\nRead error");
  return got == (i16)n;
}

static void PrintName() { Print(sfx.name); }

static void Announce() {
  Print(sfx.command == 'T' ? "\r\nTesting " : "\r\nExtracting ");
  PrintName();
}

/* ---- start ---------------------------------------------------------------------------- */

static void Usage() {
  Print("\r\nUsage:  ZOKSFX [-command]\r\n");
  Print("\r\nCommands:");
  Print("\r\ne: Extract from archive (default)          t: Test archive");
  Print("\r\nv: List contents of archive\r\n");
  DosExit(0);
}

/* The command from the command tail in the PSP. */
static char ParseCommand() {
  u8 *tail = (u8 *)0x81, *end = tail + *(u8 *)0x80, third;
  *end = 0;
  while (*tail == ' ' || *tail == '\t') tail++;
  if (*tail == 0 || *tail == '\r') return 'E';
  third = tail[1] ? tail[2] : 0;
  if ((tail[0] == '-' || tail[0] == '/') && tail[1] && (third < 0x21 || third > 0x7E)) {
    switch (tail[1] | 0x20) {
      case 'e': return 'E';
      case 't': return 'T';
      case 'v': return 'V';
    }
  }
  Usage();
  return 0;
}

/* The program's own path, behind the environment (DOS 3.0 and later). */
static void OwnPath() {
  u16 env = *(u16 *)0x2C, off = 0, i;
  while (FarGet(env, off) || FarGet(env, off + 1)) off++;
  off += 4;   /* the two zeros and the count of strings that follows */
  for (i = 0; i + 1 < PATH_CHARS && (sfx.path[i] = FarGet(env, off + i)) != 0; i++);
  sfx.path[i] = 0;
}

/* The marker is put together here, so that the image holds no copy of it (the search
 * would find the module itself). */
static void MarkerBytes(u8 *marker) {
  marker[0] = 'Z';
  marker[1] = 'o';
  marker[2] = 'k';
  marker[3] = '!' ;
  marker[4] = 0x1A;
  marker[5] = 0x07;
  marker[6] = 0x00;
}

static int FindArchive() {
  u8 marker[MARKER_SIZE];
  u32 pos;
  i16 got, i, j;
  MarkerBytes(marker);
  for (pos = 0; pos < SEARCH_LIMIT; pos += SEARCH_STEP) {
    if (DosSeek(sfx.handle, pos) < 0) return 0;
    got = DosRead(sfx.handle, buffer, SEARCH_READ);
    if (got <= 0) return 0;
    for (i = 0; i + MARKER_SIZE < got; i++) {
      if (buffer[i] != marker[0]) continue;
      for (j = 1; j < MARKER_SIZE && buffer[i + j] == marker[j]; j++);
      if (j == MARKER_SIZE) {
        sfx.archive_start = pos + (u16)i;
        return 1;
      }
    }
  }
  return 0;
}

static int ReadMainHeader() {
  u8 bytes[MAIN_HEADER_SIZE];
  if (!ReadExact(bytes, MAIN_HEADER_SIZE)) return 0;
  sfx.main_flags = Le16(bytes + 3);
  sfx.main_size = Le16(bytes + 5);
  sfx.av_pos = Le32(bytes + 9);
  return sfx.main_size >= MAIN_HEADER_SIZE;
}

/* ---- headers and volumes ------------------------------------------------------------ */

/* The FileHeader whose 32 bytes are in sfx.file: its name, its check, the data behind it. */
static void ReadFileHeaderRest() {
  u16 name_size = Le16(sfx.file + 26), keep = name_size < NAME_CHARS ? name_size : NAME_CHARS;
  u16 head_size = Le16(sfx.file + 5);
  sfx.file_flags = Le16(sfx.file + 3);
  if (!ReadExact((u8 *)sfx.name, keep)) Fail("\r\nBroken archive");
  sfx.name[keep] = 0;
  crc_value = 0xFFFFFFFFL;
  Crc32(sfx.file + 2, FILE_HEADER_SIZE - 2);
  Crc32((u8 *)sfx.name, keep);
  for (; keep < name_size; keep++) {   /* the rest of a long name still counts */
    if (!ReadExact(buffer, 1)) Fail("\r\nBroken archive");
    Crc32(buffer, 1);
  }
  if (head_size < FILE_HEADER_SIZE + name_size || ((u16)~crc_value) != Le16(sfx.file)) Fail("\r\nBroken archive");
  sfx.packed_left = Le32(sfx.file + 7);
  sfx.next_block = sfx.header_pos + head_size + sfx.packed_left;
  /* The data starts behind the whole header: a file comment may follow the name. */
  if (DosSeek(sfx.handle, sfx.header_pos + head_size) < 0) Fail("\r\nBroken archive");
}

static int IsDigit(char c) { return c >= '0' && c <= '9'; }

/* The next volume's name: NAME.EXE, NAME.ZOK -> NAME.Z00 -> NAME.Z01 ... */
static int NextVolumeName() {
  char *ext = 0, *p;
  for (p = sfx.path; *p; p++) {
    if (*p == '\\' || *p == ':') ext = 0;
    if (*p == '.') ext = p + 1;
  }
  if (ext == 0 || TextLen(ext) != 3) return 0;
  if ((ext[0] | 0x20) == 'e' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'e') {
    ext[0] = 'Z';
    ext[1] = 'O';
    ext[2] = 'K';
  }
  if (!IsDigit(ext[1]) || !IsDigit(ext[2])) {
    ext[1] = ext[2] = '0';
    return 1;
  }
  if (ext[2]++ < '9') return 1;
  ext[2] = '0';
  if (ext[1]++ < '9') return 1;
  ext[1] = '0';
  ext[0] = ext[0] == '9' ? 'A' : ext[0] + 1;
  return ext[0] > 0x20 && ext[0] < 0x7F && ext[0] != '\\';
}

static char *ShownName() {
  char *shown = sfx.path, *p;
  for (p = sfx.path; *p; p++)
    if (*p == '\\' || *p == ':') shown = p + 1;
  return shown;
}

void NextVolume(int announce) {
  u8 marker[MARKER_SIZE], right[MARKER_SIZE];
  int i;
  u32 running = crc_value;   /* of the entry that goes on here */
  CheckAuthenticity(0);
  DosClose(sfx.handle);
  if (!NextVolumeName()) Fail("\r\nBroken archive");
  while ((sfx.handle = DosOpenRead(sfx.path)) < 0) {
    Print("\r\nInsert disk with ");
    Print(ShownName());
    if (ReadKey() < 0) Fail("");   /* nobody can insert it once the input has ended */
  }
  MarkerBytes(right);
  if (!ReadExact(marker, MARKER_SIZE)) Fail("\r\nBroken archive");
  for (i = 0; i < MARKER_SIZE; i++)
    if (marker[i] != right[i]) Fail("\r\nBroken archive");
  if (!ReadMainHeader()) Fail("\r\nBroken archive");
  Print("\r\n\r\nVolume ");
  Print(ShownName());
  Print("\r\n");
  CheckAuthenticity(1);
  sfx.header_pos = MARKER_SIZE + sfx.main_size;
  if (DosSeek(sfx.handle, sfx.header_pos) < 0 || !ReadExact(sfx.file, FILE_HEADER_SIZE) || sfx.file[2] != 0x74)
    Fail("\r\nBroken archive");
  ReadFileHeaderRest();
  crc_value = running;
  if (announce) Announce();
}

/* The next FileHeader into sfx.file and sfx.name, other blocks skipped; 0 at the end. */
static int NextFileHeader() {
  u16 flags, size;
  for (;;) {
    sfx.header_pos = sfx.next_block;
    if (DosSeek(sfx.handle, sfx.header_pos) < 0 || !ReadExact(sfx.file, FILE_HEADER_SIZE)) {
      if (!(sfx.file_flags & FILE_CONT_NEXT)) return 0;
      NextVolume(0);   /* the entry's continuation is the next entry */
      return 1;
    }
    if (sfx.file[2] == 0x74) {
      ReadFileHeaderRest();
      return 1;
    }
    flags = Le16(sfx.file + 3);
    size = Le16(sfx.file + 5);
    if (size < 7) Fail("\r\nBroken archive");
    sfx.next_block = sfx.header_pos + size + ((flags & 0x8000) ? Le32(sfx.file + 7) : 0L);
  }
}

/* ---- extraction ------------------------------------------------------------------- */

/* A stored name made into a path below the current directory: no drive, no leading
 * '\', no "." or ".." components; '/' becomes '\'. */
static void CleanName(char *stored, char *clean) {
  char *p = stored, *start;
  u16 len = 0, n, i;
  if ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z' && p[1] == ':') p += 2;
  while (*p) {
    while (*p == '\\' || *p == '/') p++;
    start = p;
    while (*p && *p != '\\' && *p != '/') p++;
    n = p - start;
    if (n == 0 || (n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.')) continue;
    if (len + 1 + n > NAME_CHARS) break;
    if (len) clean[len++] = '\\';
    for (i = 0; i < n; i++) clean[len++] = (u8)start[i] < 0x20 ? '_' : start[i];
  }
  clean[len] = 0;
}

static void MakeParents(char *clean) {
  u16 i;
  for (i = 0; clean[i]; i++) {
    if (clean[i] != '\\') continue;
    clean[i] = 0;
    DosMakeDir(clean);
    clean[i] = '\\';
  }
}

static void FinishLine(int asked) {
  u16 len = TextLen(sfx.name), n = asked ? 1 : len < 55 ? 55 - len : 0;
  while (n--) Print(" ");
  Print(" Ok");
}

static void ReadPassword() {
  u16 len = 0;
  int key;
  for (;;) {
    key = ReadKey();
    if (key < 0) Fail("");
    if (key == '\r') break;
    if (key == 8) {
      if (len > 0) {
        sfx.password[--len] = 0;
        Print("\b \b");
      }
      continue;
    }
    if (key == 0 || key > 0xFF) continue;   /* an extended key (cursor, function keys) */
    if (len < PASSWORD_CHARS) {
      sfx.password[len++] = key;
      Print("*");
    }
  }
  sfx.password[len] = 0;
  sfx.password_set = 1;
}

static void SetUpCipher() {
  int key;
  cipher_on = 0;
  if (!(sfx.file_flags & FILE_ENCRYPTED)) return;
  if (!sfx.password_set || !sfx.use_for_all) {
    Print("\r\nEnter password: ");
    ReadPassword();
    if (sfx.main_flags & ARC_SOLID) {
      sfx.use_for_all = 1;
    } else {
      Print("\r\nUse this password for all encrypted files (Y/N): ");
      key = ReadKey();
      sfx.use_for_all = key == 'Y' || key == 'y';
    }
  }
  SetPasswordKey(sfx.password);
  cipher_on = 1;
}

/* A name such as CON or PRN: DOS opens the device, the data would go to the screen or
 * the printer. */
static int IsDeviceName(char *name) {
  int handle = DosOpenRead(name), device;
  if (handle < 0) return 0;
  device = DosIsDevice(handle);
  DosClose(handle);
  return device;
}

/* Starts the output for `clean`: 1 when it is being written, 0 when the entry is skipped
 * (N, or a failure, reported). The file is written under a temporary name beside its
 * target and put in place only when its check is good (CommitOutput), so that a damaged
 * entry or a full disk never destroys a file that was there. */
static int CreateOutput(char *clean, int *asked) {
  int existing, key, handle = -1;
  u16 i, dir_len = 0;
  MakeParents(clean);
  existing = IsDeviceName(clean) ? ATTR_DEVICE : DosGetAttr(clean);
  if (existing >= 0 && !(existing & (0x10 | ATTR_DEVICE)) && !sfx.overwrite_all) {
    *asked = 1;
    Print("\r\n");
    PrintName();
    Print(" already exists. Overwrite: Yes/No/All/Quit ");
    for (;;) {
      key = ReadKey();
      if (key < 0 || key == 'Q' || key == 'q') Fail("");
      if (key == 'N' || key == 'n') return 0;
      if (key == 'A' || key == 'a') sfx.overwrite_all = 1;
      if (key == 'Y' || key == 'y' || key == 'A' || key == 'a') break;
    }
  }
  /* A read-only file, a directory, a volume label or a device is not replaced. */
  if (existing < 0 || !(existing & (0x19 | ATTR_DEVICE))) {
    for (i = 0; clean[i]; i++)
      if (clean[i] == '\\') dir_len = i + 1;
    MoveBytes((u8 *)sfx.out_name, (u8 *)clean, dir_len);
    if (dir_len == 0) {
      sfx.out_name[0] = '.';
      sfx.out_name[1] = '\\';
      dir_len = 2;
    }
    ClearBytes((u8 *)sfx.out_name + dir_len, 14);
    handle = DosCreateTemp(sfx.out_name);
  }
  if (handle < 0) {
    Print("\r\nCannot create ");
    PrintName();
    sfx.error = 1;
    return 0;
  }
  sfx.out_handle = handle;
  sfx.out_exists = existing >= 0;
  CopyText(sfx.out_target, clean, sizeof sfx.out_target);
  return 1;
}

/* Closes the output with its time; a good one replaces its target and gets its attributes,
 * a bad one is removed. The outcome: 1 in place. */
static int CommitOutput(int good, u16 attr) {
  DosSetTime(sfx.out_handle, Le32(sfx.file + 20));
  DosClose(sfx.out_handle);
  sfx.out_handle = 0;
  if (good) {
    if (sfx.out_exists) DosDelete(sfx.out_target);
    good = DosRename(sfx.out_name, sfx.out_target) == 0;
  }
  if (!good) {
    DosDelete(sfx.out_name);
    return 0;
  }
  if (attr != 0) DosSetAttr(sfx.out_target, attr);
  return 1;
}

static void ExtractEntry() {
  int testing = sfx.command == 'T', asked = 0, good;
  u8 method = sfx.file[25], dict = sfx.file_flags & 0xE0;
  char clean[NAME_CHARS + 1];
  Announce();
  if (sfx.file[24] != 20 || !(dict == 0 || dict > 0x80)) Fail(": unknown method");
  SetUpCipher();
  CleanName(sfx.name, clean);
  if (sfx.file[28] & 0x10) {   /* a directory */
    if (testing) {
      FinishLine(0);
    } else if (clean[0]) {
      MakeParents(clean);
      if (DosMakeDir(clean) == 0) FinishLine(0);
    }
    return;
  }
  if (!testing && !(clean[0] && CreateOutput(clean, &asked))) {
    if (!clean[0]) {
      Print("\r\nCannot create ");
      PrintName();
      sfx.error = 1;
    }
    /* In a solid archive the entry is still decoded, so that the entries after it come out right. */
    if (sfx.main_flags & ARC_SOLID) {
      Print("\r\n      skipping ...");
      sfx.decoding = 1;
      DecodeStream(method, Le32(sfx.file + 11), (sfx.file_flags & FILE_SOLID) != 0, OUT_TEST);
      sfx.decoding = 0;
    }
    return;
  }
  sfx.decoding = 1;
  DecodeStream(method, Le32(sfx.file + 11), (sfx.file_flags & FILE_SOLID) != 0, testing ? OUT_TEST : OUT_FILE);
  sfx.decoding = 0;
  good = ~crc_value == Le32(sfx.file + 16);
  if (!testing) good = CommitOutput(good, sfx.file[28] & 0x27);
  if (good) {
    FinishLine(asked);
  } else {
    Print("\t    CRC FAILED");
    sfx.error = 1;
  }
}

/* ---- the run ------------------------------------------------------------------------ */

int main() {
  data_seg = GetDS();
  Print("\r\nZOK SFX archive");
  Print("\r\nSFX module version 2.01\r\n");
  sfx.command = ParseCommand();
  InstallHandlers();
  if (DosMajorVersion() < 3) Fail("\r\nMS DOS 3.0 or later required");
  InitCrcTable();
  window_seg = DosAlloc(MEMORY_PARAGRAPHS);
  if (window_seg == 0) Fail("\r\nNot enough memory");
  OwnPath();
  sfx.handle = DosOpenRead(sfx.path);
  if (sfx.handle < 0) DosExit(1);
  if (!FindArchive()) Fail("\r\nBroken archive");
  if (DosSeek(sfx.handle, sfx.archive_start + MARKER_SIZE) < 0 || !ReadMainHeader()) Fail("\r\nBroken archive");
  ShowComment();
  CheckAuthenticity(1);
  sfx.next_block = sfx.archive_start + MARKER_SIZE + sfx.main_size;
  if (sfx.command == 'V') {
    while (NextFileHeader()) {
      Print("\r\n");
      PrintName();
    }
  } else {
    while (NextFileHeader()) {
      /* A volume label, or the rest of an entry whose beginning was skipped. */
      if ((sfx.file[28] & 0x08) || (sfx.file_flags & FILE_CONT_PREV)) continue;
      ExtractEntry();
    }
    WipePassword();
  }
  CheckAuthenticity(0);
  DosClose(sfx.handle);
  DosFree(window_seg);
  Print("\r\n\r\nDone");
  WipePassword();
  DosExit(sfx.error);
  return 0;
}
