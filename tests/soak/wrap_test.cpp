// wrap_test.cpp - the pass counter and the debounce after 2^31 - 1 passes.
//
// frameCount wraps from INT32_MAX to INT32_MIN and goes on counting; the
// debounce compares the passes elapsed since the last debounced command, so
// it neither locks up nor opens on every pass when the counters cross the
// wrap. These runs start just below the wrap and go through it with full
// passes (the sanitizer build would stop on any signed overflow).
#include <vector>

#include "support/toy_fixture.h"

namespace {

class WrapTest : public ToyTest {
 protected:
  // Runs passes holding F5 and returns the frameCount of each pass in which
  // it raised the cost rate.
  std::vector<int32_t> raisesWhileHoldingF5(int passes) {
    std::vector<int32_t> raisedAt;
    headlessReleaseAll();
    headlessSetKey(keyF5, true);
    for (int i = 0; i < passes; ++i) {
      const int32_t before = costRate;
      const int32_t frame = frameCount;
      runPass();
      if (costRate != before) raisedAt.push_back(frame);
    }
    return raisedAt;
  }
};

TEST_F(WrapTest, FrameCountWrapsToTheLowestValueAndCountsOn) {
  frameCount = INT32_MAX - 1;
  lastCommandFrame = INT32_MAX - 1;
  runPass();
  EXPECT_EQ(frameCount, INT32_MAX);
  runPass();
  EXPECT_EQ(frameCount, INT32_MIN);
  runPass();
  EXPECT_EQ(frameCount, INT32_MIN + 1);
}

TEST_F(WrapTest, HeldKeyFiresEveryFourteenPassesStraightAcrossTheWrap) {
  // Every phase of the fourteen-pass rhythm against the wrap.
  for (int32_t phase = 0; phase < 14; ++phase) {
    SCOPED_TRACE(phase);
    ASSERT_TRUE(restart(7));
    frameCount = INT32_MAX - 30 + phase;
    lastCommandFrame = frameCount - 14;  // the debounce opens in the first pass
    std::vector<int32_t> raisedAt = raisesWhileHoldingF5(60);
    ASSERT_EQ(raisedAt.size(), 5u) << "60 passes hold 5 openings 14 apart";
    EXPECT_EQ(raisedAt.front(), INT32_MAX - 30 + phase);
    for (size_t i = 1; i < raisedAt.size(); ++i) {
      EXPECT_EQ(static_cast<uint32_t>(raisedAt[i]) - static_cast<uint32_t>(raisedAt[i - 1]), 14u)
          << "between passes " << raisedAt[i - 1] << " and " << raisedAt[i];
    }
    EXPECT_EQ(costRate, 10 + 5);
  }
}

TEST_F(WrapTest, DebounceClosedJustBeforeTheWrapOpensFourteenPassesLater) {
  // The last command ran a few passes before the wrap, exactly on it or just
  // after it; the next one runs 14 passes after it in every case.
  const int32_t lastCommands[] = {INT32_MAX - 13, INT32_MAX - 1, INT32_MAX, INT32_MIN,
                                  INT32_MIN + 5};
  for (int32_t last : lastCommands) {
    SCOPED_TRACE(last);
    ASSERT_TRUE(restart(7));
    lastCommandFrame = last;
    frameCount = wrapAdd(last, 1);
    std::vector<int32_t> raisedAt = raisesWhileHoldingF5(30);
    ASSERT_EQ(raisedAt.size(), 2u);
    EXPECT_EQ(raisedAt[0], wrapAdd(last, 14));
    EXPECT_EQ(raisedAt[1], wrapAdd(last, 28));
  }
}

TEST_F(WrapTest, EveryDebouncedCommandStillWorksAfterTheWrap) {
  frameCount = INT32_MAX - 3;
  lastCommandFrame = INT32_MAX - 3 - 14;
  // F2 freezes, F9 stops the bouncing, F1 hides the help, F4 and F3 set the rate.
  const ScanCode keys[] = {keyF2, keyF9, keyF1, keyF4, keyF3};
  for (ScanCode key : keys) {
    for (int i = 0; i < 14; ++i) passHolding({key});
  }
  EXPECT_EQ(frameCount, INT32_MIN + 66);
  EXPECT_EQ(moveEnabled, -1);
  EXPECT_EQ(wallBounce, -1);
  EXPECT_EQ(helpVisible, -1);
  EXPECT_EQ(costRate, 0);
  EXPECT_EQ(lastCommandFrame, wrapAdd(INT32_MAX - 3, 56));
}

}  // namespace
