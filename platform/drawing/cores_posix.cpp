// cores_posix.cpp - the cores this process may run on (drawing.h), from its
// CPU affinity: under taskset or a container's CPU set that is fewer than
// the machine has.
#include <sched.h>  // Required for: sched_getaffinity, CPU_COUNT

#include <thread>

#include "drawing.h"

namespace plat {

int32_t coresAvailable() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
  return static_cast<int32_t>(std::thread::hardware_concurrency());
}

}  // namespace plat
