// work_area_link.cpp - the file services' view of the work area.
#include "files/work_area_link.h"

#include "memory/work_area.h"

uint8_t* FilesWorkArea() {
  if (memory.work_area == nullptr) AllocateMemory();
  return memory.work_area;
}

uint32_t FilesWorkAllocSize() {
  FilesWorkArea();
  return memory.work_alloc_size;
}

uint32_t FilesWorkSize() {
  FilesWorkArea();
  return memory.work_size;
}
