// cores_win32.cpp - the cores this process may run on (drawing.h), from its
// affinity mask (within its processor group).
#include <windows.h>  // Required for: GetProcessAffinityMask

#include <bit>
#include <thread>

#include "drawing.h"

namespace plat {

int32_t coresAvailable() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<int32_t>(std::popcount(static_cast<uint64_t>(process)));
  }
  return static_cast<int32_t>(std::thread::hardware_concurrency());
}

}  // namespace plat
