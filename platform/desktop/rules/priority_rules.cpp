// priority_rules.cpp - the frame loop's priority on Linux: which nice to set
// or ask for (rules.h). Pure, so that the headless tests reach them.
#include <sys/resource.h>  // Required for: RLIM_INFINITY

#include <algorithm>

#include "rules.h"

namespace plat {

int32_t niceWithinLimit(int32_t wanted, int32_t current, uint64_t limit) {
  // The kernel reads the limit as 20 - nice, 1 .. 40 (nice 19 .. -20); above
  // 40 (RLIM_INFINITY too) it allows every nice.
  const uint64_t clamped = limit == RLIM_INFINITY ? 40 : std::min<uint64_t>(limit, 40);
  const int32_t floor = 20 - static_cast<int32_t>(clamped);
  const int32_t level = std::max(wanted, floor);
  return level < current ? level : current;
}

int32_t niceToAskBroker(int32_t minNiceLevel, int32_t current) {
  return minNiceLevel < current ? minNiceLevel : current;
}

}  // namespace plat
