// sfx_extract.cpp - the module's list, test and extract loops: passwords, directories,
// the overwrite question, solid skipping and the CRC check of every entry.
#include <cstring>

#include "codec/cipher.h"
#include "sfx/sfx_state.h"

namespace {

void PrintName() { SfxPrintText(reinterpret_cast<const uint8_t*>(sfx.name), std::strlen(sfx.name)); }

void PrintBlanks(int count) {
  char blanks[64];
  while (count > 0) {
    int n = count < 63 ? count : 63;
    std::memset(blanks, ' ', static_cast<size_t>(n));
    blanks[n] = 0;
    SfxPrint(blanks);
    count -= n;
  }
}

// " Ok" behind the name, in the column the name leaves (one blank after a question).
void FinishLine(bool asked) {
  int len = static_cast<int>(std::strlen(sfx.name));
  PrintBlanks(asked ? 1 : 55 - len);
  SfxPrint(" Ok");
}

// Reads a password without echo: '*' per character, backspace removes one, Enter ends.
void ReadPassword() {
  size_t len = 0;
  for (;;) {
    int key = SfxReadKey();
    if (key < 0) SfxFail("");  // no password can come any more
    if (key == '\r' || key == '\n') break;
    if (key == 8 || key == 127) {
      if (len > 0) {
        sfx.password[--len] = 0;
        SfxPrint("\b \b");
      }
      continue;
    }
    if (len < SFX_PASSWORD_CHARS) {
      sfx.password[len++] = static_cast<char>(key);
      SfxPrint("*");
    }
  }
  sfx.password[len] = 0;
  sfx.password_set = true;
}

void SetUpCipher() {
  if (!(sfx.file.head_flags & FILE_ENCRYPTED)) {
    cipher.cipher_version = 0;
    return;
  }
  if (!sfx.password_set || !sfx.use_for_all) {
    SfxPrint("\r\nEnter password: ");
    ReadPassword();
    if (sfx.main.head_flags & ARC_SOLID) {
      sfx.use_for_all = true;
    } else {
      SfxPrint("\r\nUse this password for all encrypted files (Y/N): ");
      int key = SfxReadKey();
      sfx.use_for_all = key == 'Y' || key == 'y';
    }
  }
  SetPasswordKey(sfx.password);
  cipher.cipher_version = CIPHER_BLOCK;
}

// Makes the directories of every prefix of `clean` that ends before a '\'.
void MakeParents(const char* clean) {
  char prefix[FILE_NAME_BUFFER];
  for (size_t i = 0; clean[i]; i++) {
    if (clean[i] != '\\') continue;
    std::memcpy(prefix, clean, i);
    prefix[i] = 0;
    SfxMakeDir(prefix);
  }
}

enum CreateOutcome { CREATE_DONE, CREATE_SKIPPED, CREATE_FAILED };

// Creates the output file, asking before an existing one is replaced.
CreateOutcome CreateOutput(const char* clean, bool* asked) {
  MakeParents(clean);
  int result = SfxCreateOutput(clean, sfx.overwrite_all, &sfx.out);
  if (result == SFX_EXISTS) {
    *asked = true;
    SfxPrint("\r\n");
    PrintName();
    SfxPrint(" already exists. Overwrite: Yes/No/All/Quit ");
    for (;;) {
      int key = SfxReadKey();
      if (key < 0 || key == 'Q' || key == 'q') SfxFail("");
      if (key == 'N' || key == 'n') return CREATE_SKIPPED;
      if (key == 'A' || key == 'a') sfx.overwrite_all = true;
      if (key == 'Y' || key == 'y' || key == 'A' || key == 'a') break;
    }
    result = SfxCreateOutput(clean, true, &sfx.out);
  }
  if (result != SFX_CREATED) {
    SfxPrint("\r\nCannot create ");
    PrintName();
    sfx.error = 1;
    return CREATE_FAILED;
  }
  sfx.writing = true;
  return CREATE_DONE;
}

void ExtractEntry() {
  const bool testing = sfx.command == 'T';
  SfxPrint(testing ? "\r\nTesting " : "\r\nExtracting ");
  PrintName();
  int dict = DictCode(sfx.file.head_flags);
  if (sfx.file.unp_ver != 20 || !(dict == 0 || dict > 0x80)) SfxFail(": unknown method");
  SetUpCipher();

  char clean[FILE_NAME_BUFFER];
  SfxCleanName(sfx.name, clean, sizeof clean);
  if (sfx.file.file_attr & 0x10) {
    if (testing) {
      FinishLine(false);
    } else if (clean[0]) {
      MakeParents(clean);
      if (SfxMakeDir(clean) == 0) FinishLine(false);
    }
    return;
  }

  bool asked = false;
  if (!testing) {
    CreateOutcome outcome = clean[0] ? CreateOutput(clean, &asked) : CREATE_FAILED;
    if (outcome == CREATE_FAILED && clean[0] == 0) {
      SfxPrint("\r\nCannot create ");
      PrintName();
      sfx.error = 1;
    }
    if (outcome != CREATE_DONE) {
      // In a solid archive the entry is still decoded, so the entries after it come out right.
      if (sfx.main.head_flags & ARC_SOLID) {
        SfxPrint("\r\n      skipping ...");
        SfxDecodeEntry(true);
      }
      return;
    }
  }

  SfxDecodeEntry(testing);
  bool good = ~sfx.crc == sfx.file.file_crc;
  if (!testing) {
    sfx.writing = false;
    if (good)
      good = SfxCommitOutput(&sfx.out, sfx.file.file_time, static_cast<int>(sfx.file.file_attr & 0x2F)) == 0;
    else
      SfxDiscardOutput(&sfx.out);
  }
  if (good) {
    FinishLine(asked);
  } else {
    SfxPrint("\t    CRC FAILED");
    sfx.error = 1;
  }
}

}  // namespace

void SfxListLoop() {
  while (SfxNextFileHeader()) {
    SfxPrint("\r\n");
    PrintName();
  }
}

void SfxExtractLoop() {
  while (SfxNextFileHeader()) {
    // A volume label, or the rest of an entry whose beginning was skipped.
    if ((sfx.file.file_attr & 0x08) || (sfx.file.head_flags & FILE_CONT_PREV)) continue;
    ExtractEntry();
  }
  SfxWipePassword();
}
