// The frame loop's priority: which nice the loop sets itself within
// RLIMIT_NICE, which it asks rtkit for, and when it leaves it alone.
#include <gtest/gtest.h>
#include <sys/resource.h>  // Required for: RLIM_INFINITY

#include <cstdint>
#include <string>

#include "platform/desktop/rules/rules.h"

namespace {

TEST(FrameLoopPriority, TheNiceLimitAllowsDownTo20MinusItsValueAndNeverAboveTheCurrent) {
  struct Case {
    int32_t wanted;
    int32_t current;
    uint64_t limit;  // RLIMIT_NICE's soft limit
    int32_t level;
  };
  const Case cases[] = {
      {-11, 0, 0, 0},               // the default limit: nothing lower than 0
      {-11, 0, 20, 0},              // down to nice 0: no raise
      {-11, 0, 25, -5},             // down to -5: as far as it goes
      {-11, 0, 31, -11},            // down to -11: all of it
      {-11, 0, 40, -11},            // down to -20: no further than wanted
      {-11, 0, 1000, -11},          // past 40 the kernel allows every nice
      {-11, 0, RLIM_INFINITY, -11},
      {-11, 5, 18, 2},              // started at nice 5 (nice -n 5): down to 2
      {-11, -15, RLIM_INFINITY, -15},  // already higher than wanted: left as it is
      {-11, -11, 31, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("current " + std::to_string(c.current) + ", limit " + std::to_string(c.limit));
    EXPECT_EQ(plat::niceWithinLimit(c.wanted, c.current, c.limit), c.level);
  }
}

TEST(FrameLoopPriority, RtkitIsAskedForItsLeastNiceOnlyWhenThatIsHigherPriority) {
  EXPECT_EQ(plat::niceToAskBroker(-15, 0), -15);
  EXPECT_EQ(plat::niceToAskBroker(-11, 0), -11);
  EXPECT_EQ(plat::niceToAskBroker(0, 0), 0);     // nothing to gain: not asked
  EXPECT_EQ(plat::niceToAskBroker(-15, -19), -19);
  EXPECT_EQ(plat::niceToAskBroker(-15, 5), -15);
}

TEST(FrameLoopPriority, OnlyNormalLeavesThePriorityAlone) {
  EXPECT_TRUE(plat::priorityLeftAlone("normal"));
  for (const char* setting : {static_cast<const char*>(nullptr), "", "high", "Normal", "normal "}) {
    EXPECT_FALSE(plat::priorityLeftAlone(setting)) << (setting ? setting : "(unset)");
  }
}

}  // namespace
