/* dos_sfx.h - the MS-DOS self-extractor module: its state and the routines its files
 * share. 16-bit C for bcc (small model, one 64 KB segment for code, data and stack);
 * the decoder's window lives in a block of 73,760 bytes allocated from DOS and is
 * reached through the far-memory routines of dos_crt.asm.
 */
#ifndef DOS_SFX_H
#define DOS_SFX_H

typedef unsigned char u8;
typedef unsigned int u16;   /* 16 bits with bcc */
typedef unsigned long u32;
typedef long i32;
typedef int i16;

/* ---- dos_crt.asm ------------------------------------------------------------------ */
struct DosRegs {
  u16 ax, bx, cx, dx, si, di, ds, es;
};
/* Runs INT 21h with the registers of r and stores AX..DI back; the carry flag. */
int Int21();
u16 GetDS();
void FarPut();   /* (seg, off, byte) */
u16 FarGet();    /* (seg, off) */
void FarCopy();  /* (seg, dst, dist, len): forward byte copy inside the segment */
void FarZero();  /* (seg): 64 KB of zeros */
void FarMove();  /* (dst_seg, dst_off, src_seg, src_off, count) */
void CrcFar();   /* (seg, off, count): continues crc_value over the bytes */
void SwapRun();  /* (table, x, y, i): the exchanges of the password key set-up, see dos_cipher.c */
void CryptRounds();  /* (w, keys, subst, forward): the 32 rounds of the block cipher, see dos_cipher.c */
void InstallHandlers();  /* Ctrl-Break calls OnBreak; critical errors fail the DOS call */
extern u32 crc_value;
extern u32 crc_table[256];

/* ---- dos_io.c --------------------------------------------------------------------- */
extern u16 data_seg;
void Print(char *text);
void PrintN(char *text, u16 count);
void PrintFar(u16 seg, u16 off, u16 count);
int ReadKey();  /* a key without echo from standard input (0x100 + scan code for an extended
                  key at the console); -1 once redirected input has ended */
int DosOpenRead(char *path);          /* handle or -1 */
int DosIsDevice(int handle);          /* the handle is a device (CON, NUL, PRN ...), not a file */
i16 DosRead(int handle, u8 *buffer, u16 count);        /* count, or -1 */
i16 DosReadFar(int handle, u16 seg, u16 off, u16 count);
i16 DosWriteFar(int handle, u16 seg, u16 off, u16 count);
int DosSeek(int handle, u32 position);
void DosClose(int handle);
void DosDelete(char *path);
int DosGetAttr(char *path);           /* the attributes of an existing entry, or -1 */
void DosSetAttr(char *path, u16 attr);
int DosCreateTemp(char *path);        /* path: a directory ending in '\' with 13 bytes free,
                                         to which DOS adds the new file's name; handle or -1 */
int DosRename(char *from, char *to);  /* 0 or -1 */
int DosMakeDir(char *path);
void DosSetTime(int handle, u32 dos_time);
int DosMajorVersion();
u16 DosAlloc(u16 paragraphs);         /* segment, or 0 */
void DosFree(u16 seg);
void DosExit(int code);
void CopyText(char *to, char *from, u16 size);
u16 TextLen(char *text);
void ClearBytes(u8 *p, u16 count);
void MoveBytes(u8 *to, u8 *from, u16 count);
u16 Le16(u8 *p);
u32 Le32(u8 *p);
void Crc32(u8 *p, u16 count);         /* continues crc_value */
void InitCrcTable();

/* ---- dos_cipher.c ----------------------------------------------------------------- */
extern int cipher_on;
void SetPasswordKey(char *password);
void SetAvKey();                      /* the built-in authenticity key */
void DecipherBlock(u8 *block);
void SaveCipherState();
void RestoreCipherState();

/* ---- dos_decode.c ----------------------------------------------------------------- */
#define OUT_FILE 0      /* decoded bytes go to the output file */
#define OUT_TEST 1      /* only checked */
#define OUT_WINDOW 2    /* left in the window (comment, authenticity data) */
extern u16 window_seg;
void DecodeStream(u8 method, u32 size, int solid, int mode);

/* ---- dos_main.c ------------------------------------------------------------------- */
#define FILE_CONT_PREV 0x01
#define FILE_CONT_NEXT 0x02
#define FILE_ENCRYPTED 0x04
#define FILE_SOLID 0x10
#define ARC_COMMENT 0x02
#define ARC_SOLID 0x08
#define ARC_AV 0x20
#define MARKER_SIZE 7
#define MAIN_HEADER_SIZE 13
#define FILE_HEADER_SIZE 32
#define NAME_CHARS 79
#define PATH_CHARS 128
#define PASSWORD_CHARS 128

struct SfxState {
  char command;            /* 'E', 'T' or 'V' */
  int handle;              /* the program file, later the current volume */
  char path[PATH_CHARS];   /* its path */
  u32 archive_start;
  u16 main_flags;          /* MainHeader of the current volume */
  u16 main_size;
  u32 av_pos;
  u8 file[FILE_HEADER_SIZE]; /* the current FileHeader as read */
  u16 file_flags;
  char name[NAME_CHARS + 1];
  u32 header_pos, next_block;
  u32 packed_left;         /* packed bytes of the entry still to read in this volume */
  int decoding;            /* an entry is being decoded (a volume may change under it) */
  int out_handle;          /* the file being extracted (under a temporary name), or 0 */
  char out_name[NAME_CHARS + 16];  /* that temporary name */
  char out_target[NAME_CHARS + 1]; /* the name it gets when it is good */
  int out_exists;          /* the target exists and is replaced then */
  char password[PASSWORD_CHARS + 1];
  int password_set, use_for_all, overwrite_all;
  int error;
};
extern struct SfxState sfx;

void Fail(char *text);
void OnBreak();
int ReadExact(u8 *buffer, u16 count);   /* 0 at the end of the file */
void NextVolume(int announce);
void WipePassword();

/* ---- dos_extras.c ----------------------------------------------------------------- */
void ShowComment();
void CheckAuthenticity(int verifying);

#endif
