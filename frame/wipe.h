// wipe.h - overwriting secrets (the password and buffers that held it) with zeros.
#pragma once

#include <cstddef>

// Overwrites size bytes of buffer with zeros; the stores are never optimised away.
void WipeBytes(void* buffer, size_t size);
// Overwrites the whole password buffer (options.password).
void WipePassword();
