// frame_memory_posix.cpp - whole-picture memory on POSIX: private anonymous
// mappings, returned with munmap, their pages with madvise.
#include <sys/mman.h>  // Required for: mmap, munmap, madvise

#include "surfaces.h"

namespace plat {

FrameMemory::FrameMemory(size_t bytes) {
  if (bytes == 0) return;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  start_ = mapped;
  bytes_ = bytes;
}

void FrameMemory::unmap() {
  // munmap fails only for a range that is no mapping: ours always is one.
  if (start_) {
    const int unmapped = munmap(start_, bytes_);
    BRISOMEL_ASSERT(unmapped == 0, "a frame's memory was no mapping of its own");
  }
  start_ = nullptr;
  bytes_ = 0;
}

void FrameMemory::returnPages() const {
  // MADV_DONTNEED on a private anonymous mapping drops the pages at once
  // (resident memory falls); touched again they come back zeroed.
  if (!start_) return;
  const int dropped = madvise(start_, bytes_, MADV_DONTNEED);
  BRISOMEL_ASSERT(dropped == 0, "a frame's pages were no mapping");
}

}  // namespace plat
