// wipe.cpp - overwriting secrets with zeros through volatile stores.
#include "frame/wipe.h"

#include "frame/state.h"

void WipeBytes(void* buffer, size_t size) {
  volatile char* p = static_cast<char*>(buffer);
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

void WipePassword() { WipeBytes(options.password, sizeof options.password); }
