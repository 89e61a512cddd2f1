// toy_fixture.h - a started headless toy for tests: seeded platform, canvas,
// fresh pool and settings; everything torn down again after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "input/input.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "support/headless_session.h"
#include "view/view.h"

// A spawned coordinate: `wanted`, or when that is NAN a whole number drawn
// at random between the bounds.
inline void expectSpawnCoordinate(float actual, float wanted, float low, float high) {
  if (std::isnan(wanted)) {
    EXPECT_EQ(actual, std::floor(actual));
    EXPECT_GE(actual, low);
    EXPECT_LE(actual, high);
  } else {
    EXPECT_EQ(actual, wanted);
  }
}

class ToyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start(12345, canvasAtStart)); }
  void TearDown() override { stop(); }

  // A fresh pool and settings, and the platform started with `seed`.
  [[nodiscard]] static ::testing::AssertionResult start(uint64_t seed,
                                                        CanvasAtStart wanted = CanvasAtStart::Made) {
    const std::string failure = startHeadless(seed, wanted);
    if (failure.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure;
  }
  static void stop() { stopHeadless(); }
  [[nodiscard]] static ::testing::AssertionResult restart(uint64_t seed,
                                                          CanvasAtStart wanted = CanvasAtStart::Made) {
    stop();
    return start(seed, wanted);
  }

  CanvasAtStart canvasAtStart = CanvasAtStart::Made;  // for SetUp's start

  // Runs one pass holding exactly the given keys.
  void passHolding(std::initializer_list<ScanCode> keys) {
    headlessReleaseAll();
    for (ScanCode k : keys) headlessSetKey(k, true);
    runPass();
  }

  static Color pixel(int32_t surface, int32_t x, int32_t y) {
    SurfaceView v = viewSurface(surface);
    return v.pixels[static_cast<int64_t>(y) * v.width + x];
  }

  // Bounding box of the pixels of one colour (alpha ignored); empty: right < left.
  struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    int64_t count = 0;
  };
  static Box boxOf(int32_t surface, Color color) {
    SurfaceView v = viewSurface(surface);
    Box b;
    for (int32_t y = 0; y < v.height; ++y) {
      for (int32_t x = 0; x < v.width; ++x) {
        if ((v.pixels[y * v.width + x] & 0xFFFFFF) != (color & 0xFFFFFF)) continue;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        ++b.count;
      }
    }
    return b;
  }
};
