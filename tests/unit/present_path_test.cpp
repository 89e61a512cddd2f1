// Which way the window presents: the display's OpenGL renderer decides,
// unless the user's setting does.
#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/rules/rules.h"

namespace {

using plat::PresentPath;
constexpr PresentPath gpu = PresentPath::Gpu, framebuffer = PresentPath::Framebuffer;

TEST(PresentPath, SoftwareGlAndNoGlChooseTheFramebufferAndTheUserSettingWins) {
  struct Case {
    const char* setting;     // BRISOMEL_PRESENT, null when unset
    const char* glRenderer;  // null: no OpenGL on the display
    PresentPath first;
    bool forced, unknownSetting;
  };
  const Case cases[] = {
      {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, false},
      {nullptr, "softpipe", framebuffer, false, false},
      {nullptr, "Mesa DRI swrast", framebuffer, false, false},
      {nullptr, "GDI Generic Software Rasterizer", framebuffer, false, false},
      {nullptr, nullptr, framebuffer, false, false},
      {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", gpu, false, false},
      {nullptr, "NVIDIA GeForce GTX 1060/PCIe/SSE2", gpu, false, false},
      {"auto", "AMD Radeon RX 580 (polaris10, LLVM 15.0.6, DRM 3.49)", gpu, false, false},
      {"", "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, false},
      {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", gpu, true, false},
      {"GPU", nullptr, gpu, true, false},
      {"framebuffer", "NVIDIA GeForce GTX 1060/PCIe/SSE2", framebuffer, true, false},
      {"opengl", "NVIDIA GeForce GTX 1060/PCIe/SSE2", gpu, false, true},
      {"fast", "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " + (c.glRenderer ? c.glRenderer : "(no GL)"));
    const plat::PresentChoice choice = plat::choosePresentPaths(c.setting, c.glRenderer);
    EXPECT_EQ(choice.first, c.first);
    EXPECT_NE(choice.second, choice.first) << "the other way is the one tried next";
    EXPECT_EQ(choice.forced, c.forced);
    EXPECT_EQ(choice.unknownSetting, c.unknownSetting);
  }
}

// Which rows a present sends: a band clean in the same colour now and when
// last shown is on the screen already; the rest go in as few ranges as touch.
TEST(PresentRules, OnlyBandsNotCleanInTheSameColourBothTimesAreSent) {
  plat::Surface back{};
  back.width = 1280;
  back.height = 1024;
  const int32_t band = plat::bandRowsOf(back);
  ASSERT_EQ(back.height % band, 0) << "the cases below assume whole bands";
  const int32_t bands = back.height / band;
  const uint64_t all = (uint64_t{1} << bands) - 1;
  struct Case {
    const char* what;
    uint64_t shownClean, nowClean;
    Color shownColor, nowColor;
    std::vector<std::pair<int32_t, int32_t>> ranges;  // top band, band count
  };
  const Case cases[] = {
      {"first present: everything", 0, all, 0, 0xFFFFFFFF, {{0, bands}}},
      {"empty field again: nothing", all, all, 0xFFFFFFFF, 0xFFFFFFFF, {}},
      {"help overlay in band 0 only", all & ~uint64_t{1}, all & ~uint64_t{1}, 0xFFFFFFFF, 0xFFFFFFFF, {{0, 1}}},
      {"clear colour changed: everything", all, all, 0xFFFFFFFF, 0xFF000000, {{0, bands}}},
      {"bands 1 and 2 and the last dirty",
       all, all & ~(uint64_t{3} << 1) & ~(uint64_t{1} << (bands - 1)), 7, 7, {{1, 2}, {bands - 1, 1}}},
      {"dirty when last shown, clean now: sent once", all & ~uint64_t{4}, all, 7, 7, {{2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ShownBands shown{c.shownClean, c.shownColor};
    back.cleanBands = c.nowClean;
    back.cleanColor = c.nowColor;
    plat::RowRange out[plat::bandCapacity];
    const int32_t count = plat::changedRows(back, shown, out);
    ASSERT_EQ(count, static_cast<int32_t>(c.ranges.size()));
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(out[i].top, c.ranges[static_cast<size_t>(i)].first * band);
      EXPECT_EQ(out[i].rows, c.ranges[static_cast<size_t>(i)].second * band);
    }
    EXPECT_EQ(shown.cleanBands, c.nowClean) << "the marks are remembered as shown";
    EXPECT_EQ(plat::changedRows(back, shown, out), c.nowClean == all ? 0 : count)
        << "shown again at once: only the dirty bands again";
  }
}

// A window the manager sized otherwise shows the whole picture drawn at the
// scale that fills it, aspect kept and centred, and a pointer over it maps
// back to the pixel shown there.
TEST(PresentRules, APictureInAnotherSizedWindowIsDrawnAtItsFitAndThePointerMapsBack) {
  struct Case {
    int32_t windowW, windowH;
    double devicePerPicture;
    plat::PictureRect at;  // where the frame drawn at that scale goes
  };
  const Case cases[] = {
      {1280, 960, 1.0, {0, 0, 1280, 960}},
      {1600, 1200, 1.25, {0, 0, 1600, 1200}},
      {1600, 1000, 1000.0 / 960, {133, 0, 1333, 1000}},  // wider: a border left and right
      {1280, 1200, 1.0, {0, 120, 1280, 960}},            // taller: a border above and below
      {640, 2000, 0.5, {0, 760, 640, 480}},
      {2560, 1920, 2.0, {0, 0, 2560, 1920}},
      {6000, 4000, 4.0, {440, 80, 5120, 3840}},  // no larger than 4: a border all round
      {3, 1, 1.0 / 16, {1, 0, 1, 1}},            // never a picture of no pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
    const double devicePerPicture = plat::logicalPerPictureToFit(1280, 960, c.windowW, c.windowH);
    EXPECT_DOUBLE_EQ(devicePerPicture, c.devicePerPicture);
    const auto frameW = static_cast<int32_t>(plat::deviceEdge(devicePerPicture, 1280));
    const auto frameH = static_cast<int32_t>(plat::deviceEdge(devicePerPicture, 960));
    const plat::PictureRect at = plat::placePicture(frameW, frameH, c.windowW, c.windowH);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
    EXPECT_EQ(at.width, c.at.width);
    EXPECT_EQ(at.height, c.at.height);
  }
  // The window's centre is the picture's; corners map to corners; outside
  // the picture the mapping goes on past its edges (negative included).
  const int32_t points[][4] = {{800, 600, 640, 480}, {0, 0, 0, 0}, {1599, 1199, 1279, 959}, {-5, -1, -4, -1}};
  for (const auto& p : points) {
    int32_t x = p[0], y = p[1];
    plat::pointerToPicture(1600, 1200, 1280, 960, x, y);
    EXPECT_EQ(x, p[2]) << p[0];
    EXPECT_EQ(y, p[3]) << p[1];
  }
  int32_t x = 133, y = 500;
  plat::pointerToPicture(1600, 1000, 1280, 960, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 480);
}

// At every scale each device pixel maps back to the picture pixel whose
// device pixels (deviceEdge) hold it, on and off the picture.
TEST(PresentRules, EveryDevicePixelMapsToThePicturePixelThatHoldsIt) {
  for (const double devicePerPicture : {0.5, 0.75, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 1000.0 / 960}) {
    SCOPED_TRACE(devicePerPicture);
    int32_t wrong = 0;
    for (int64_t p = -40; p < 1300; ++p) {
      for (int64_t d = plat::deviceEdge(devicePerPicture, p); d < plat::deviceEdge(devicePerPicture, p + 1); ++d) {
        wrong += plat::pictureOfDevice(devicePerPicture, d) != p;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(plat::deviceEdge(devicePerPicture, 1280),
              static_cast<int64_t>(std::floor(1280 * devicePerPicture + 0.5)));
  }
}

// Pacing: one slot a refresh; a late pass is made up by the next ones; a
// long stall starts the slots again; presents that do not wait are noticed.
TEST(PresentRules, PacingKeepsTheRefreshMakesUpLatePassesAndNoticesPresentsThatDoNotWait) {
  constexpr int64_t period = 16'000'000;
  plat::Pacer pacer;
  pacer.periodNs = period;
  const int64_t start = 1'000'000'000;
  EXPECT_EQ(plat::nextPresentSlot(pacer, start), start) << "the first present goes at once";
  EXPECT_EQ(plat::nextPresentSlot(pacer, start + 1000), start + period);
  // Three refreshes late: the next slots are already past, so no sleep.
  EXPECT_EQ(plat::nextPresentSlot(pacer, start + 4 * period), start + 2 * period);
  EXPECT_EQ(plat::nextPresentSlot(pacer, start + 4 * period), start + 3 * period);
  // A stall longer than the catch-up allowance: start again from now.
  const int64_t later = start + (4 + plat::catchUpRefreshes + 2) * period;
  EXPECT_EQ(plat::nextPresentSlot(pacer, later), later);
  plat::restartPacing(pacer);
  EXPECT_EQ(plat::nextPresentSlot(pacer, later + 5), later + 5);

  plat::Pacer vsync;
  vsync.periodNs = period;
  for (int i = 0; i < 10; ++i) plat::notePresent(vsync, start + i * period);
  EXPECT_FALSE(vsync.selfPaced) << "presents that wait a refresh";
  for (int i = 0; i < 3; ++i) plat::notePresent(vsync, start + 9 * period + (i + 1) * 1'000'000);
  EXPECT_TRUE(vsync.selfPaced) << "three presents back in 1 ms each";
}

}  // namespace
