// frame_memory_win32.cpp - whole-picture memory on Windows: VirtualAlloc's
// own reservations, committed at once, returned with VirtualFree; their pages
// given back with MEM_RESET and VirtualUnlock.
#include <windows.h>  // Required for: VirtualAlloc, VirtualFree, VirtualUnlock

#include "surfaces.h"

namespace plat {

FrameMemory::FrameMemory(size_t bytes) {
  if (bytes == 0) return;
  void* mapped = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapped) return;
  start_ = mapped;
  bytes_ = bytes;
}

void FrameMemory::unmap() {
  // MEM_RELEASE takes the whole reservation back; size 0 is what it wants.
  if (start_) {
    const BOOL released = VirtualFree(start_, 0, MEM_RELEASE);
    BRISOMEL_ASSERT(released != 0, "a frame's memory was no reservation");
  }
  start_ = nullptr;
  bytes_ = 0;
}

void FrameMemory::returnPages() const {
  // MEM_RESET: their content is of no more interest (never written to the
  // paging file); VirtualUnlock on pages not locked takes them out of the
  // working set at once (it then "fails" with ERROR_NOT_LOCKED, as meant).
  // They stay committed, so touching them again needs no call; what they
  // hold is then undefined, which a picture about to be drawn anew ignores.
  if (!start_) return;
  const void* reset = VirtualAlloc(start_, bytes_, MEM_RESET, PAGE_READWRITE);
  BRISOMEL_ASSERT(reset != nullptr, "a frame's pages were no reservation");
  VirtualUnlock(start_, bytes_);
}

}  // namespace plat
