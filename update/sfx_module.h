// sfx_module.h - the self-extractor module in front of self-extracting archives: the
// built-in image the archiver carries, writing it (or a module file), and command s.
#pragma once

#include <cstdint>

// The built-in module's image, embedded at build time (generated from the module program).
extern const uint8_t sfx_image[];
extern const uint32_t sfx_image_size;

// Writes the built-in module at the handle's position; the bytes written, or -1.
long WriteSfxModule(int handle);
// Writes the module file named by -sfx<module> (copied whole) or the built-in module;
// returns the module's length. A failed write ends with "Write error", exit code 5.
uint32_t PutSfxModule(int handle);
// The name of the self-extracting file for an archive name: the extension (after the
// last '.') replaced by "EXE", or ".EXE" appended; the rest keeps the user's spelling.
void SfxNameOf(char* out, unsigned size, const char* archive_name);
// Command s: every archive of the name list becomes NAME.EXE beside it.
void ConvertToSfx();
