// wayland_e2e_test.cpp - the real toy on native Wayland (DISPLAY unset) inside
// a headless sway, used as a person uses it: keys and pointer from a virtual
// keyboard and pointer, screenshots of the window's client area (found in
// sway's tree), the exit status and the files it writes.
//
// Every case starts its own compositor, so CTest may run them in parallel. A
// failing case keeps its screenshots, the toy's stderr and sway's log under
// failures-wayland-*/ in the build tree. The fixture is native_wayland.h.
//
// Run: brisomel_wayland_e2e --toy=PATH/TO/brisomel --input=PATH/TO/brisomel_wl_input
// (CTest passes both).
#include <gtest/gtest.h>
#include <signal.h>  // Required for: kill

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "native_wayland.h"
#include "support/scratch_directory.h"  // Required for: hasEntryStartingWith

namespace {

TEST_F(NativeWayland, AppearsAsAFixedFloatingWindowShowingOnlyTheHelp) {
  ASSERT_TRUE(startToy());
  Image s = shot("help");
  EXPECT_EQ(window_.appId, appId) << "the window's app id";
  EXPECT_EQ(window_.bufferWidth, width) << "the toy's own width";
  EXPECT_EQ(window_.bufferHeight, height) << "the toy's own height";
  EXPECT_TRUE(window_.focused) << "expected sway to give the new window the focus";
  e2e::expectOnlyTheHelp(s);
}

TEST_F(NativeWayland, F7FillsTheFieldWithinItsBoundsAndF1HidesTheHelp) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  Image s = shot("filled");
  e2e::expectDotsWithinTheField(s);
  EXPECT_GT(black(s, belowOverlay), 5000) << "expected black label text among the dots";
  ASSERT_TRUE(hideHelp());
  EXPECT_GT(nonWhite(shot("hidden"), belowOverlay), 100000) << "the dots must stay while the help is hidden";
}

TEST_F(NativeWayland, F3AndF2FreezeThePicture) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeFullField());
  const auto [a, b] = shotsApart("frozen", 1.0);
  EXPECT_EQ(differing(a, b, counterBox), 0) << "expected the frozen picture unchanged over a second";
  EXPECT_GT(colouredInField(a) * 10, fieldArea) << "expected a filled field to compare";
}

TEST_F(NativeWayland, F11AndAWriteWhatTheWindowAndTheCanvasShow) {
  ASSERT_TRUE(startToy());
  expectSnapshotKeysSaveTheWindow(work_);
}

// Taps through the virtual keyboard shorter than a pass: each reaches the command.
TEST_F(NativeWayland, KeyTapsShorterThanAFrameEachReachTheCommand) {
  ASSERT_TRUE(startToy());
  expectTapsReachTheCommand(work_);
}

// Right clicks through the virtual pointer, press and release in one
// message: each bursts dots (the pointer on the window's own surface).
TEST_F(NativeWayland, RightClicksShorterThanAFrameEachBurstDots) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(hideHelp());
  // Parked after each click: sway draws the pointer into the screenshots.
  const int x = window_.content.left + 900, y = window_.content.top + 620;
  expectClickTapsBurst([&] { return input_.moveTo(x, y) && input_.click(3) && input_.park(); });
}

TEST_F(NativeWayland, ARightClickBurstsDotsUnderThePointer) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(hideHelp());
  EXPECT_TRUE(burstLandsAt(Placement{true, 0, 0, 1, 1}, 900, 620));
}

TEST_F(NativeWayland, HiddenItUsesNoCpuAndShownAgainItMovesOn) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  struct Row {
    const char* name;
    std::vector<std::string> hide, show;  // swaymsg commands
  };
  const Row rows[] = {
      {"in the scratchpad", {criteria(), "move", "scratchpad"}, {criteria(), "scratchpad", "show"}},
      {"on another workspace", {criteria(), "move", "container", "to", "workspace", "2"}, {"workspace", "2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(session_.swaymsg(row.hide).status, 0);
    e2e::sleepSeconds(0.3);
    ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
    EXPECT_FALSE(window_.visible) << "sway still shows the window";
    const long start = toy_.cpuTicks();
    e2e::sleepSeconds(1.0);
    const long ticks = toy_.cpuTicks() - start;
    EXPECT_LE(ticks, 3) << "expected (almost) no CPU while hidden: " << ticks << " ticks of 1/100 s in a second";
    ASSERT_EQ(session_.swaymsg(row.show).status, 0);
    std::string error;
    ASSERT_TRUE(e2e::waitForWaylandWindow(session_, toy_, 5.0, window_, error)) << error;
    e2e::sleepSeconds(0.3);
    const auto [c, d] = shotsApart("shown", 0.3);
    EXPECT_GT(differing(c, d, overlayBox), 10000) << "expected the dots to move on once shown again";
  }
}

TEST_F(NativeWayland, ClosingEndsWithExitCodeZero) {
  struct Row {
    const char* name;
    bool hiddenFirst;
  };
  for (const Row row : {Row{"sway's kill", false}, Row{"sway's kill while in the scratchpad", true}}) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(input_.holdKey("F7"));  // a busy toy
    if (row.hiddenFirst) {
      ASSERT_EQ(session_.swaymsg({criteria(), "move", "scratchpad"}).status, 0);
    }
    e2e::sleepSeconds(0.2);
    const double t0 = e2e::nowSeconds();
    ASSERT_EQ(session_.swaymsg({criteria(), "kill"}).status, 0);
    EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
    EXPECT_LT(e2e::nowSeconds() - t0, 1.0) << "expected the toy to end within a second of the close";
    EXPECT_TRUE(fs::is_empty(work_)) << "files left by a run that saved nothing";
  }
}

// The compositor killed while a save is under way: one line, the save
// written whole, exit status 1 (a close is 0: a script can tell them apart).
TEST_F(NativeWayland, TheCompositorKilledEndsWithOneLineAndStatusOneOnceTheSavesAreWritten) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  ASSERT_TRUE(input_.keyDown("a"));
  const double deadline = e2e::nowSeconds() + 3.0;
  while (!hasEntryStartingWith(work_, ".x.png.") && !fs::exists(work_ + "/x.png") && e2e::nowSeconds() < deadline) {
    e2e::sleepSeconds(0.001);
  }
  const size_t said = toy_.stderrText().size();  // what it said at the start (a note on BRISOMEL_PRESENT)
  ASSERT_EQ(::kill(session_.compositorPid(), SIGKILL), 0);
  EXPECT_EQ(toy_.waitExit(5.0), 1) << "exit status (-1: still running after 5 s)";
  const std::string text = toy_.stderrText().substr(said);
  const std::string line = "brisomel: the connection to the Wayland display was lost (";
  EXPECT_EQ(text.rfind(line, 0), 0u) << text;
  const std::string end = "); ending once the saves are written\n";
  EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line: " << text;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"x.png"}) << "the save written, no temporary file";
  Image saved;
  std::string error;
  EXPECT_TRUE(e2e::readPngFile(work_ + "/x.png", saved, error)) << error;
}

TEST_F(NativeWayland, TiledToTheOutputItShowsThePictureWholeAndTheBurstUnderThePointer) {
  ASSERT_TRUE(launch());
  // A fixed-size window floats; tile it as a tiling desktop may anyway.
  if (window_.floating) {
    ASSERT_EQ(session_.swaymsg({criteria(), "floating", "disable"}).status, 0);
  }
  const double deadline = e2e::nowSeconds() + 5.0;
  while ((window_.floating || window_.content.right - window_.content.left == width) && e2e::nowSeconds() < deadline) {
    e2e::sleepSeconds(0.05);
    e2e::findWaylandWindow(session_, toy_.pid(), window_);
  }
  ASSERT_FALSE(window_.floating) << "sway did not tile the window";
  Image first;
  auto fits = [](const Image& s) { return fitFault(s, placementOf(s)).empty(); };
  const bool fitted = waitForShot("tiled", 10.0, first, fits, false);
  const Placement p = placementOf(first);
  ASSERT_TRUE(fitted) << fitFault(first, p) << " (the toy's own size " << window_.bufferWidth << " x "
                      << window_.bufferHeight << ")";
  e2e::sleepSeconds(e2e::debounceGap);
  ASSERT_TRUE(hideHelp(false));
  EXPECT_TRUE(burstLandsAt(p, 900, 620)) << describe(p);
  expectF11KeepsThePictureSize(work_);
}

// A screenshot of the window against the canvas written by A: the dots where
// the canvas has them, white where it is transparent. Every pixel counts.
AssertionResult showsTheCanvas(const Image& window, const Image& canvas) {
  if (window.width != canvas.width || window.height != canvas.height) {
    return AssertionFailure() << "the window shows " << window.width << " x " << window.height << ", the canvas is "
                              << canvas.width << " x " << canvas.height;
  }
  long wrong = 0;
  std::string firstWrong;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const e2e::Rgba c = canvas.at(x, y), w = window.at(x, y);
      const bool same = c.a == 0 ? window.isWhite(x, y) : (c.a == 255 && c.r == w.r && c.g == w.g && c.b == w.b);
      if (!same && firstWrong.empty()) firstWrong = point(x, y);
      wrong += same ? 0 : 1;
    }
  }
  if (wrong == 0) return AssertionSuccess();
  return AssertionFailure() << wrong << " pixels differ from x.png over white; the first at " << firstWrong;
}

TEST_F(NativeWayland, TiledAndFloatedBackItShowsTheCanvasAtItsOwnSizeAgain) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeFullField());
  ASSERT_TRUE(hideHelp());
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating ? "floated back" : "tiled");
    ASSERT_EQ(session_.swaymsg({criteria(), "floating", "toggle"}).status, 0);
    ASSERT_TRUE(waitUntilPlaced(floating));
  }
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  EXPECT_EQ(window_.bufferWidth, width) << "the toy's own width once floated back";
  EXPECT_EQ(window_.bufferHeight, height) << "the toy's own height once floated back";
  Image canvas;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  Image window;
  auto isCanvas = [&](const Image& s) { return bool(showsTheCanvas(s, canvas)); };
  if (!waitForShot("floated-back", 2.0, window, isCanvas)) {
    EXPECT_TRUE(showsTheCanvas(window, canvas));
  }
}

// At most one pixel in this many may be unlike the canvas at its fit.
constexpr long unlikeAtMostOneIn = 2000;

TEST_F(NativeWayland, TiledBesideAWindowWithTheFocusItShowsTheFittedPictureAtOnce) {
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));

  ASSERT_EQ(session_.swaymsg({criteria(), "floating", "disable"}).status, 0);
  ASSERT_TRUE(waitUntilPlaced(false));
  ASSERT_TRUE(startNeighbour());
  ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
  ASSERT_FALSE(window_.focused) << "expected the terminal to have the focus";
  const int w = window_.content.right - window_.content.left, h = window_.content.bottom - window_.content.top;
  ASSERT_LT(w, e2e::outputWidth * 2 / 3) << "expected the toy tiled beside the terminal, sharing the width";
  // Within a second of the terminal taking the focus: the toy, inactive, is
  // asleep, and only the compositor's configure wakes it.
  Image s;
  std::string firstWrong;
  auto fitted = [&](const Image& shot) {
    firstWrong.clear();
    return shot.width == w && unlikeTheCanvasAtItsFit(shot, canvas, firstWrong) * 100 < long(w) * h;
  };
  EXPECT_TRUE(waitForShot("beside", 1.0, s, fitted, false))
      << "expected x.png drawn at the scale that fits the window of " << w << " x " << h << " (the toy's own " << window_.bufferWidth
      << " x " << window_.bufferHeight << "); " << unlikeTheCanvasAtItsFit(s, canvas, firstWrong)
      << " pixels differ, the first at " << firstWrong;
}

// Floating, resized by the compositor to sizes of its own: each shows the
// whole picture drawn at the scale that fits it, as the README says; the
// toy's own size stays its request (sway keeps it floating).
TEST_F(NativeWayland, FloatingAndResizedByTheCompositorItShowsTheWholePictureFitted) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};  // the requests the toy makes, on its stderr
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));
  struct Row {
    int width, height;
  };
  // The sizes are the container's: sway takes its border (and title bar) off.
  int w = width, h = height;
  for (const Row row : {Row{1000, 750}, Row{640, 480}, Row{1100, 500}}) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    ASSERT_EQ(session_.swaymsg({criteria(), "resize", "set", std::to_string(row.width), std::to_string(row.height)})
                  .status,
              0);
    const int oldW = w, oldH = h;
    const double deadline = e2e::nowSeconds() + 5.0;
    do {
      e2e::sleepSeconds(0.05);
      e2e::findWaylandWindow(session_, toy_.pid(), window_);
      w = window_.content.right - window_.content.left;
      h = window_.content.bottom - window_.content.top;
    } while (w == oldW && h == oldH && e2e::nowSeconds() < deadline);
    ASSERT_LE(std::abs(w - row.width), 10) << "sway's width for the window's content";
    ASSERT_LE(std::abs(h - row.height), 40) << "sway's height for the window's content";
    EXPECT_TRUE(window_.floating) << "the window stays floating";
    Image s;
    std::string firstWrong;
    auto fitted = [&](const Image& shot) {
      firstWrong.clear();
      return shot.width == w && shot.height == h &&
             unlikeTheCanvasAtItsFit(shot, canvas, firstWrong) * unlikeAtMostOneIn <= long(w) * h;
    };
    const bool shown = waitForShot("resized", 2.0, s, fitted, false);
    const long wrong = unlikeTheCanvasAtItsFit(s, canvas, firstWrong);
    std::printf("floating %d x %d: %ld pixels unlike the fitted picture\n", w, h, wrong);
    EXPECT_TRUE(shown) << "expected x.png drawn at the scale that fits the window of " << w << " x " << h << " (the toy's buffer "
                       << window_.bufferWidth << " x " << window_.bufferHeight << "); " << wrong
                       << " pixels differ, the first at " << firstWrong;
  }
  // The pointer mapped back to the picture as drawn at the last size's scale.
  const double scale = std::min(double(w) / width, double(h) / height);
  const double shownW = double(deviceEdgeAt(scale, width)), shownH = double(deviceEdgeAt(scale, height));
  const Placement p{true, std::floor((w - shownW) / 2), std::floor((h - shownH) / 2), scale, scale};
  ASSERT_TRUE(clearWithF8());
  EXPECT_TRUE(burstLandsAt(p, 900, 620)) << describe(p);
  // The size asked for last, least and greatest, is still the toy's own.
  const std::string text = toy_.stderrText();
  for (const std::string request : {".set_min_size(", ".set_max_size("}) {
    const size_t at = text.rfind(request);
    ASSERT_NE(at, std::string::npos) << "no " << request << " in the protocol log";
    EXPECT_EQ(text.substr(at, text.find('\n', at) - at), request + std::to_string(width) + ", " +
                                                            std::to_string(height) + ")");
  }
}

// A resize storm: a few hundred sizes from sway in a few seconds, each drawn
// at the scale that fits it, then the toy's own size again. Every replaced
// frame goes back to the system: the memory the toy holds (resident,
// anonymous and shared) ends within 2 MB of where it began (kept heap frames
// once raised it by 70 MB), and the picture is whole again.
TEST_F(NativeWayland, AResizeStormLeavesItsMemoryWhereItBegan) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};  // the frames it attached, on its stderr
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));  // a save taken too: its memory is counted from here
  e2e::sleepSeconds(0.3);
  // Resident memory in MB: all of it (VmRSS), and what the toy holds (its
  // anonymous and shared pages, without the libraries' code it first ran).
  auto held = [&] {
    return (e2e::statusNumber(toy_.pid(), "RssAnon:") + e2e::statusNumber(toy_.pid(), "RssShmem:")) / 1024.0;
  };
  const double before = e2e::residentMegabytes(toy_.pid()), heldBefore = held();
  const size_t logFrom = toy_.stderrText().size();
  auto resize = [&](int w, int h) {
    return session_.swaymsg({criteria(), "resize", "set", std::to_string(w), std::to_string(h)}).status == 0;
  };
  // The client area once sway shows one that `arrived` takes, within 20 s.
  int w = 0, h = 0;
  auto waitForContent = [&](const std::function<bool()>& arrived) {
    for (const double deadline = e2e::nowSeconds() + 20.0; e2e::nowSeconds() < deadline; e2e::sleepSeconds(0.05)) {
      e2e::findWaylandWindow(session_, toy_.pid(), window_);
      w = window_.content.right - window_.content.left;
      h = window_.content.bottom - window_.content.top;
      if (arrived()) return true;
    }
    return false;
  };
  // sway's sizes are the container's: its border, found while sway is idle.
  ASSERT_TRUE(resize(1000, 750));
  ASSERT_TRUE(waitForContent([&] { return w != width && h != height; })) << "sway did not resize the window";
  e2e::sleepSeconds(0.3);
  ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
  const int borderW = 1000 - (window_.content.right - window_.content.left);
  const int borderH = 750 - (window_.content.bottom - window_.content.top);
  constexpr int resizes = 300;
  for (int i = 0; i < resizes; ++i) {
    ASSERT_TRUE(resize(400 + (i * 37) % 1100, 300 + (i * 53) % 800)) << "resize " << i;
    e2e::sleepSeconds(0.005);
  }
  // sway works through the storm's sizes in order, each once the toy has
  // answered it: the last, the toy's own size, comes last.
  ASSERT_TRUE(resize(width + borderW, height + borderH));
  ASSERT_TRUE(waitForContent([&] { return w == width && h == height; }))
      << "the client area is " << w << " x " << h << " after the storm (sway's border " << borderW << " x "
      << borderH << ")";
  // After a storm this fast sway 1.7 may leave part of the window's place on
  // the output as it was, although the toy damaged its whole buffer: moved,
  // the window is painted afresh from the buffer it shows.
  ASSERT_EQ(session_.swaymsg({criteria(), "move", "position", "center"}).status, 0);
  auto whole = [&](const Image& shot) {
    std::string firstWrong;
    return shot.width == width && shot.height == height &&
           unlikeTheCanvasAtItsFit(shot, canvas, firstWrong) * unlikeAtMostOneIn <= long(width) * height;
  };
  Image last;
  EXPECT_TRUE(waitForShot("after-storm", 5.0, last, whole, false))
      << "expected x.png at its own size once the storm is over; the window shows " << last.width << " x "
      << last.height;
  e2e::sleepSeconds(0.5);
  const double after = e2e::residentMegabytes(toy_.pid()), heldAfter = held();
  std::vector<std::string> sizes;
  for (const e2e::AttachedFrame& f : e2e::attachedFrames(toy_.stderrText().substr(logFrom))) {
    sizes.push_back(std::to_string(f.width) + "x" + std::to_string(f.height));
  }
  std::sort(sizes.begin(), sizes.end());
  const auto distinct = std::unique(sizes.begin(), sizes.end()) - sizes.begin();
  std::printf("resize storm: %d resizes, %ld frame sizes attached; RSS %.1f MB before, %.1f MB after; anonymous "
              "and shared %.1f MB before, %.1f MB after\n",
              resizes, long(distinct), before, after, heldBefore, heldAfter);
  EXPECT_GE(distinct, resizes / 3) << "the storm hardly reached the toy";
  EXPECT_GT(before, 0.0) << "no resident memory read";
  EXPECT_LE(heldAfter - heldBefore, 2.0) << "MB kept after the storm: " << heldBefore << " MB before, " << heldAfter
                                         << " after";
}

// The native window's passes counted at the allocator, as on X11: the toy's
// own code allocates nothing; libwayland-client's requests and events are
// counted and named.
TEST_F(NativeWayland, ItsPassesAllocateNothingOfTheirOwnOnlyTheLibrariesDo) {
  if (arguments.allocCounter.empty()) GTEST_SKIP() << "no --alloc-counter= (none in a sanitizer build)";
  e2e::AllocationCounter counter;
  std::string error;
  ASSERT_TRUE(counter.create(session_.directory() + "/alloc-counts", error)) << error;
  extraEnv_ = counter.environment(session_.installProgram(arguments.allocCounter));
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  ASSERT_TRUE(input_.keyDown("F6"));
  e2e::sleepSeconds(0.5);
  constexpr double seconds = 2.0;
  counter.start();
  e2e::sleepSeconds(seconds);
  const auto owners = counter.stop();
  ASSERT_TRUE(input_.keyUp("F6"));
  e2e::expectOnlyLibrariesAllocate(owners, "native Wayland (sway)", seconds);
}

// --- Scaled outputs ---------------------------------------------------------------

// Every frame attached after the log's first line holding `change` (from
// `from` on) is w x h, and there is one.
AssertionResult framesAfterAre(const std::string& log, size_t from, const std::string& change, int w, int h) {
  const size_t changed = log.find(change, from);
  if (changed == std::string::npos) return AssertionFailure() << "no " << change << " in the protocol log";
  int after = 0;
  for (const e2e::AttachedFrame& f : e2e::attachedFrames(log)) {
    if (f.at < changed) continue;
    if (f.width != w || f.height != h) {
      return AssertionFailure() << "a frame of " << f.width << " x " << f.height << " attached after " << change
                                << " (expected " << w << " x " << h << ")";
    }
    ++after;
  }
  if (after == 0) return AssertionFailure() << "no frame attached after " << change;
  return AssertionSuccess();
}

// A screenshot at the device resolution of a picture drawn at integer
// scale s, against the canvas it shows: drawn at that scale (within the
// fit's few unlike pixels), neither the canvas's pixels repeated (every
// aligned s x s block one colour) nor filtered (colours of neither the
// canvas nor white, beyond a few slivers).
struct ScaledLook {
  long unlike = 0;
  long mixedBlocks = 0;
  long foreign = 0;
  std::string firstUnlike, firstForeign;
};

ScaledLook lookAtScale(const Image& shot, const Image& canvas, int s) {
  ScaledLook look;
  look.unlike = unlikeTheCanvasAtItsFit(shot, canvas, look.firstUnlike);
  look.foreign = coloursNotInTheCanvas(shot, canvas, look.firstForeign);
  look.mixedBlocks = mixedBlocks(shot, s);
  return look;
}

// A full frozen field drawn at scale 2 has thousands of dot edges on odd
// device pixels; the canvas doubled has none.
constexpr long fewestMixedBlocksAtTwo = 1000;

AssertionResult drawnAtScale(const ScaledLook& look, const Image& shot, int s) {
  const long pixels = long(shot.width) * shot.height;
  if (shot.width != width * s || shot.height != height * s) {
    return AssertionFailure() << "the window shows " << shot.width << " x " << shot.height << " device pixels, not "
                              << width * s << " x " << height * s;
  }
  if (look.unlike * unlikeAtMostOneIn > pixels) {
    return AssertionFailure() << look.unlike << " pixels unlike the canvas drawn at scale " << s << ", the first at "
                              << look.firstUnlike;
  }
  // A dot the canvas hides wholly may show a sliver of its colour at scale
  // 2; a filtered picture blends at every dot's edge.
  if (look.foreign * unlikeAtMostOneIn > pixels) {
    return AssertionFailure() << look.foreign << " pixels of colours the canvas lacks (filtered), the first at "
                              << look.firstForeign;
  }
  if (s > 1 && look.mixedBlocks < fewestMixedBlocksAtTwo) {
    return AssertionFailure() << "only " << look.mixedBlocks << " aligned " << s << " x " << s
                              << " blocks of more than one colour: the picture is the canvas's pixels repeated";
  }
  return AssertionSuccess();
}

// Waits until the window, shot at the device resolution, shows the canvas
// drawn at scale s; false with why after `seconds`.
AssertionResult waitUntilDrawnAtScale(NativeWayland& t, const std::string& label, const Image& canvas, int s,
                                      double seconds) {
  Image shot;
  ScaledLook look;
  auto atScale = [&](const Image& i) {
    look = lookAtScale(i, canvas, s);
    return bool(drawnAtScale(look, i, s));
  };
  t.deviceShots_ = true;
  const bool shown = t.waitForShot(label, seconds, shot, atScale, false);
  t.deviceShots_ = false;
  std::printf("%s: %d x %d, %ld unlike, %ld foreign, %ld mixed blocks\n", label.c_str(), shot.width, shot.height,
              look.unlike, look.foreign, look.mixedBlocks);
  if (shown) return AssertionSuccess();
  return drawnAtScale(lookAtScale(shot, canvas, s), shot, s);
}

class NativeWaylandAtScaleTwo : public NativeWayland {
 public:
  void SetUp() override {
    options_.outputDevicePerLogical = 2;
    NativeWayland::SetUp();
  }
};

// The output at scale 2: the window stays 1280 x 960 logical pixels, its
// buffers are 2560 x 1920 at buffer scale 2, and the screenshot at the
// output's resolution is the frame drawn at scale 2; the pointer, in
// logical pixels, still bursts the dots under it.
TEST_F(NativeWaylandAtScaleTwo, ItDrawsAtTheOutputsResolutionAndBurstsUnderThePointer) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));  // a floating window of 1280 x 960 logical pixels
  EXPECT_EQ(window_.bufferWidth, width) << "the window's own width, logical";
  EXPECT_EQ(window_.bufferHeight, height) << "the window's own height, logical";
  EXPECT_TRUE(waitUntilDrawnAtScale(*this, "scale-2", canvas, 2, 3.0));
  const std::string log = toy_.stderrText();
  const std::vector<e2e::AttachedFrame> frames = e2e::attachedFrames(log);
  std::printf("frames attached: %s\n", e2e::frameSizesIn(log).c_str());
  ASSERT_FALSE(frames.empty()) << "no frame in the protocol log";
  EXPECT_EQ(frames.back().width, 2 * width);
  EXPECT_EQ(frames.back().height, 2 * height);
  EXPECT_NE(e2e::lastRequest(log, ".set_buffer_scale(").find(".set_buffer_scale(2)"), std::string::npos)
      << e2e::lastRequest(log, ".set_buffer_scale(");
  for (const char* request : {".set_min_size(", ".set_max_size("}) {
    EXPECT_NE(e2e::lastRequest(log, request).find(std::string(request) + "1280, 960)"), std::string::npos)
        << e2e::lastRequest(log, request);
  }
  ASSERT_TRUE(clearWithF8());
  EXPECT_TRUE(burstLandsAt(Placement{true, 0, 0, 1, 1}, 900, 620));
}

// The output put at scales 3 and 4 (1600 x 1200 logical pixels), once the
// field is frozen at scale 1 (a pass at 3 or 4 is slow): the buffers
// are the picture at the output's scale, attached at that buffer scale, the
// window shows x.png drawn at it, and a burst lands under the pointer.
// (Where an output's logical size is a fraction, as 4000 x 3000 at 3, sway
// 1.7 places the floating window at a fractional position and shows the very
// same buffer filtered: see the README.)
TEST_F(NativeWayland, AtScalesThreeAndFourItDrawsAtTheOutputsResolution) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));
  for (const int scale : {3, 4}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const size_t before = toy_.stderrText().size();
    std::string error;
    ASSERT_TRUE(session_.setOutputScale(scale, error)) << error;
    EXPECT_TRUE(waitUntilDrawnAtScale(*this, "scale-" + std::to_string(scale), canvas, scale, 5.0));
    const std::string log = toy_.stderrText();
    std::printf("frames attached: %s\n", e2e::frameSizesIn(log).c_str());
    const std::vector<e2e::AttachedFrame> frames = e2e::attachedFrames(log);
    ASSERT_FALSE(frames.empty()) << "no frame in the protocol log";
    EXPECT_EQ(frames.back().width, width * scale);
    EXPECT_EQ(frames.back().height, height * scale);
    EXPECT_TRUE(framesAfterAre(log, before, ".scale(" + std::to_string(scale) + ")", width * scale, height * scale));
    const std::string bufferScale = e2e::lastRequest(toy_.stderrText(), ".set_buffer_scale(");
    EXPECT_NE(bufferScale.find(".set_buffer_scale(" + std::to_string(scale) + ")"), std::string::npos) << bufferScale;
    ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
    EXPECT_EQ(window_.content.right - window_.content.left, width) << "the window's width in logical pixels";
  }
  ASSERT_TRUE(clearWithF8());
  EXPECT_TRUE(burstLandsAt(Placement{true, 0, 0, 1, 1}, 900, 620));
}

// On a 2560 x 1600 output at scale 2 (1280 x 800 logical, as xdg-output
// says) the 1280 x 960 window would not fit: it asks for the largest size
// with the picture's aspect that does, one line says so, its frames are of
// that size at scale 2, and a right click bursts the dots under the pointer
// (sway's own seat commands: the input client's pointer spans the 1600 x 1200
// output it was made for), as x.png shows.
TEST_F(NativeWayland, TooLargeForItsOutputItTakesTheLargestSizeThatFits) {
  const e2e::CommandResult mode = session_.swaymsg({"output", "HEADLESS-1", "mode", "2560x1600@60Hz", "scale", "2"});
  ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
  e2e::sleepSeconds(0.3);
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  ASSERT_TRUE(launch());
  const int fitW = 1066, fitH = 799;  // 1280 x 960 within 1280 x 800, the aspect kept
  std::vector<e2e::AttachedFrame> frames;
  for (const double deadline = e2e::nowSeconds() + 5.0; e2e::nowSeconds() < deadline; e2e::sleepSeconds(0.1)) {
    frames = e2e::attachedFrames(toy_.stderrText());
    if (!frames.empty() && frames.back().width == 2 * fitW) break;
  }
  ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
  const std::string log = toy_.stderrText();
  std::printf("on 2560 x 1600 at scale 2: the window %d x %d logical; frames attached: %s\n",
              window_.content.right - window_.content.left, window_.content.bottom - window_.content.top,
              e2e::frameSizesIn(log).c_str());
  EXPECT_EQ(window_.content.right - window_.content.left, fitW);
  EXPECT_EQ(window_.content.bottom - window_.content.top, fitH);
  ASSERT_FALSE(frames.empty()) << "no frame in the protocol log";
  EXPECT_EQ(frames.back().width, 2 * fitW);
  EXPECT_EQ(frames.back().height, 2 * fitH);
  EXPECT_NE(e2e::lastRequest(log, ".set_min_size(").find("1066, 799)"), std::string::npos)
      << e2e::lastRequest(log, ".set_min_size(");
  EXPECT_NE(log.find("brisomel: the window (1280 x 960) does not fit the output's 1280 x 800; shown at 1066 x 799\n"),
            std::string::npos);

  e2e::sleepSeconds(e2e::debounceGap);  // the first passes, in which no click counts
  const double scale = fitW / double(width);
  const int cx = int(900.5 * scale), cy = int(620.5 * scale);  // picture (900, 620) in the client area
  const std::string x = std::to_string(window_.content.left + cx), y = std::to_string(window_.content.top + cy);
  ASSERT_EQ(session_.swaymsg({"seat", "-", "cursor", "set", x, y}).status, 0);
  ASSERT_EQ(session_.swaymsg({"seat", "-", "cursor", "press", "button3"}).status, 0);
  e2e::sleepSeconds(0.2);
  ASSERT_EQ(session_.swaymsg({"seat", "-", "cursor", "release", "button3"}).status, 0);
  // The dots read from x.png (A), picture pixels: sway draws the pointer's
  // image into its screenshots, at scale 2 away from the pointer.
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image canvas;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  double sumX = 0, sumY = 0;
  const long dots = countWhere(Rect{0, 0, canvas.width, canvas.height}, [&](int px, int py) {
    if (canvas.at(px, py).a == 0) return false;
    sumX += px;
    sumY += py;
    return true;
  });
  ASSERT_GT(dots, 0) << "no dots in x.png after a right click at picture (900, 620)";
  const double centreX = sumX / double(dots), centreY = sumY / double(dots);
  std::printf("the burst: %ld pixels of dots centred on (%.0f, %.0f)\n", dots, centreX, centreY);
  EXPECT_LT(std::hypot(centreX - 900, centreY - 620), 40.0) << "expected the dots centred on picture (900, 620)";
  ASSERT_TRUE(input_.park());
}

// sway 1.7 at 1.5 offers no fractional-scale protocol and tells clients 2;
// xdg-output's logical size (1600 x 1200 of a 2400 x 1800 mode) says 1.5:
// buffers of 1920 x 1440 at buffer scale 1 behind a viewport of 1280 x 960
// (before, sway's 2: 2560 x 1920 buffers that it shrank).
TEST_F(NativeWayland, AtAFractionalOutputScaleItDrawsAtThatFractionThroughTheViewport) {
  const e2e::CommandResult mode = session_.swaymsg({"output", "HEADLESS-1", "mode", "2400x1800@60Hz", "scale", "1.5"});
  ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
  e2e::sleepSeconds(0.3);
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  ASSERT_TRUE(launch());
  std::vector<e2e::AttachedFrame> frames;
  for (const double deadline = e2e::nowSeconds() + 5.0; e2e::nowSeconds() < deadline; e2e::sleepSeconds(0.1)) {
    frames = e2e::attachedFrames(toy_.stderrText());
    if (!frames.empty() && frames.back().width == 1920) break;
  }
  const std::string log = toy_.stderrText();
  std::printf("sway at 1.5: frames attached: %s; %s\n", e2e::frameSizesIn(log).c_str(),
              e2e::lastRequest(log, ".set_destination(").c_str());
  EXPECT_EQ(e2e::viewportedFrameFault(log, 1920, 1440, 1280, 960), "");
  ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
  EXPECT_EQ(window_.content.right - window_.content.left, width) << "the window's width in logical pixels";
  EXPECT_EQ(window_.content.bottom - window_.content.top, height) << "the window's height in logical pixels";
}

// The output's scale changed while the toy runs, and while it sleeps in the
// background (a terminal has the focus): the next screenshots show the
// picture drawn at the new scale, and no frame of the old size is attached
// once the toy has heard of the change.
TEST_F(NativeWayland, TheOutputsScaleChangedIsFollowedAwakeOrAsleep) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));
  struct Row {
    int scale;
    bool asleep;
  };
  for (const Row row : {Row{2, false}, Row{1, false}, Row{2, true}, Row{1, true}}) {
    const std::string name = "scale-" + std::to_string(row.scale) + (row.asleep ? "-asleep" : "-awake");
    SCOPED_TRACE(name);
    if (row.asleep && neighbour_ < 0) {
      ASSERT_TRUE(startNeighbour());
      ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
      ASSERT_FALSE(window_.focused) << "expected the terminal to have the focus";
      e2e::sleepSeconds(0.3);  // the toy asleep
    }
    const size_t before = toy_.stderrText().size();
    std::string error;
    ASSERT_TRUE(session_.setOutputScale(row.scale, error)) << error;
    EXPECT_TRUE(waitUntilDrawnAtScale(*this, name, canvas, row.scale, 3.0));
    const std::string change = ".scale(" + std::to_string(row.scale) + ")";
    EXPECT_TRUE(framesAfterAre(toy_.stderrText(), before, change, width * row.scale, height * row.scale));
    std::printf("frames attached since the change: %s\n", e2e::frameSizesIn(toy_.stderrText().substr(before)).c_str());
    ASSERT_TRUE(e2e::findWaylandWindow(session_, toy_.pid(), window_));
    EXPECT_EQ(window_.content.right - window_.content.left, width) << "the window's width in logical pixels";
  }
}

// Moved to a second output at scale 2 and back: the surface's enter and
// leave say which outputs it is on, and the next frame after each is of
// the new scale (grim shoots everything at the largest scale, so only the
// picture on the scale-2 output is read).
TEST_F(NativeWayland, MovedToAnOutputOfAnotherScaleItDrawsAtThatScale) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};
  Image canvas;
  ASSERT_TRUE(startWithFrozenCanvas(canvas));
  ASSERT_EQ(session_.swaymsg({"create_output"}).status, 0);
  const e2e::CommandResult second = session_.swaymsg(
      {"output", "HEADLESS-2", "mode", "3200x2400@60Hz", "position", std::to_string(e2e::outputWidth), "0", "scale", "2"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  struct Row {
    const char* output;
    int scale;
    const char* change;  // the surface's event that brings the new scale
  };
  for (const Row row : {Row{"HEADLESS-2", 2, ".enter(wl_output@"}, Row{"HEADLESS-1", 1, ".leave(wl_output@"}}) {
    SCOPED_TRACE(row.output);
    const size_t before = toy_.stderrText().size();
    ASSERT_EQ(session_.swaymsg({criteria(), "move", "container", "to", "output", row.output}).status, 0);
    const bool onSecond = row.scale == 2;
    const double deadline = e2e::nowSeconds() + 5.0;
    while (e2e::nowSeconds() < deadline) {
      e2e::findWaylandWindow(session_, toy_.pid(), window_);
      if ((window_.content.left >= e2e::outputWidth) == onSecond) break;
      e2e::sleepSeconds(0.05);
    }
    ASSERT_EQ(window_.content.left >= e2e::outputWidth, onSecond) << "sway did not move the window";
    if (onSecond) {
      EXPECT_TRUE(waitUntilDrawnAtScale(*this, "on-scale-2", canvas, 2, 3.0));
    }
    const double logged = e2e::nowSeconds() + 3.0;
    while (e2e::frameSizesIn(toy_.stderrText().substr(before)).empty() && e2e::nowSeconds() < logged) {
      e2e::sleepSeconds(0.05);
    }
    const std::string log = toy_.stderrText();
    std::printf("moved to %s: frames attached since: %s\n", row.output, e2e::frameSizesIn(log.substr(before)).c_str());
    EXPECT_TRUE(framesAfterAre(log, before, row.change, width * row.scale, height * row.scale));
  }
}

// BRISOMEL_SCALE on a sway of integer scales only, which offers a
// viewporter: the buffers are of the scale asked for, shown through the
// viewport at the window's logical size; at 1.5 a burst still lands under
// the pointer (sway scales the picture down, so only the dots' place counts).
TEST_F(NativeWayland, BrisomelScaleSizesTheBuffersThroughTheViewport) {
  struct Row {
    const char* setting;
    int bufferWidth, bufferHeight;
    bool click;
  };
  for (const Row row : {Row{"1.5", 1920, 1440, true}, Row{"2", 2560, 1920, false}, Row{"0.75", 960, 720, false}}) {
    SCOPED_TRACE(std::string("BRISOMEL_SCALE=") + row.setting);
    extraEnv_ = {{"WAYLAND_DEBUG", "client"}, {"BRISOMEL_SCALE", row.setting}};
    ASSERT_TRUE(launch());
    const double deadline = e2e::nowSeconds() + 5.0;
    while (e2e::attachedFrames(toy_.stderrText()).empty() && e2e::nowSeconds() < deadline) e2e::sleepSeconds(0.05);
    const std::string log = toy_.stderrText();
    const std::vector<e2e::AttachedFrame> frames = e2e::attachedFrames(log);
    std::printf("BRISOMEL_SCALE=%s: frames attached: %s\n", row.setting, e2e::frameSizesIn(log).c_str());
    ASSERT_FALSE(frames.empty()) << "no frame in the protocol log";
    EXPECT_EQ(frames.back().width, row.bufferWidth);
    EXPECT_EQ(frames.back().height, row.bufferHeight);
    EXPECT_NE(e2e::lastRequest(log, ".set_destination(").find(".set_destination(1280, 960)"), std::string::npos)
        << e2e::lastRequest(log, ".set_destination(");
    EXPECT_NE(e2e::lastRequest(log, ".set_buffer_scale(").find(".set_buffer_scale(1)"), std::string::npos)
        << e2e::lastRequest(log, ".set_buffer_scale(");
    EXPECT_EQ(window_.content.right - window_.content.left, width) << "the window's width in logical pixels";
    EXPECT_EQ(window_.content.bottom - window_.content.top, height) << "the window's height in logical pixels";
    if (row.click) {
      Image first;
      auto anything = [](const Image& shot) { return nonWhite(shot, Rect{0, 0, shot.width, shot.height}) > 0; };
      ASSERT_TRUE(waitForShot("first", 10.0, first, anything, false)) << "expected the help overlay";
      e2e::sleepSeconds(e2e::debounceGap);
      ASSERT_TRUE(hideHelp(false));
      EXPECT_TRUE(burstLandsAt(Placement{true, 0, 0, 1, 1}, 900, 620));
    }
    session_.swaymsg({criteria(), "kill"});
    ASSERT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
  }
}

// A Wayland desktop names its XWayland too: with DISPLAY and WAYLAND_DISPLAY
// both set the toy is native, and BRISOMEL_DESKTOP=x11 takes it to XWayland.
class NativeWaylandBesideXWayland : public NativeWayland {
 public:
  void SetUp() override {
    options_.xwayland = true;
    NativeWayland::SetUp();
  }
};

TEST_F(NativeWaylandBesideXWayland, BothDisplaysNamedItIsNativeAndX11OnlyWhenAsked) {
  ASSERT_TRUE(startToy());
  EXPECT_EQ(window_.shell, "xdg_shell");
  EXPECT_EQ(window_.appId, appId);
  session_.swaymsg({criteria(), "kill"});
  ASSERT_EQ(toy_.waitExit(5.0), 0) << toy_.stderrText();

  extraEnv_ = {{"BRISOMEL_DESKTOP", "x11"}};
  ASSERT_TRUE(startToy());
  EXPECT_EQ(window_.shell, "xwayland");
  EXPECT_EQ(toy_.stderrText(), "") << "asked for X11, the toy says nothing";
}

TEST_F(NativeWayland, ItIsTitledDecoratedAndLoadsNoGlDriver) {
  ASSERT_TRUE(startToy());
  EXPECT_EQ(window_.title, "Brisomel");
  std::string maps;
  ASSERT_TRUE(e2e::readFile("/proc/" + std::to_string(toy_.pid()) + "/maps", maps));
  for (const char* driver : {"libEGL", "libGL", "/dri/", "_dri.so", "libLLVM", "libgallium"}) {
    EXPECT_EQ(maps.find(driver), std::string::npos) << "the toy's memory maps " << driver;
  }
  EXPECT_EQ(toy_.stderrText().find("falling back on no decorations"), std::string::npos) << toy_.stderrText();
  EXPECT_EQ(toy_.stderrText().find("no title bar"), std::string::npos) << toy_.stderrText();
}

TEST_F(NativeWayland, SigtermEndsWithExitCodeZeroRunningOrAsleep) {
  struct Row {
    const char* name;
    bool hiddenFirst;  // asleep in the scratchpad: the wait must notice the signal
  };
  for (const Row row : {Row{"running", false}, Row{"in the scratchpad", true}}) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(input_.holdKey("F7"));
    if (row.hiddenFirst) {
      ASSERT_EQ(session_.swaymsg({criteria(), "move", "scratchpad"}).status, 0);
    }
    e2e::sleepSeconds(0.3);
    const double t0 = e2e::nowSeconds();
    ASSERT_EQ(::kill(toy_.pid(), SIGTERM), 0);
    EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s); stderr: " << toy_.stderrText();
    EXPECT_LT(e2e::nowSeconds() - t0, 1.0) << "expected the toy to end within a second of the signal";
  }
}

// The theme's arrow over the window at the output's scale, following it as
// it changes: at 1 its 24 x 24 image at buffer scale 1, at 2 its 48 x 48 one
// at buffer scale 2 (no viewport's destination), and sway's screenshot at 2
// shows the arrow's edges at the device resolution, not its scale-1 image
// doubled (every aligned 2 x 2 block one colour, as before the cursor
// followed the scale).
TEST_F(NativeWayland, ThePointersArrowIsTheThemesAtTheOutputsScaleAndFollowsIt) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};  // the requests the toy makes, on its stderr
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(hideHelp());  // a still, white window: the screenshots differ only by the pointer's image
  const int x = (window_.content.left + window_.content.right) / 2, y = (window_.content.top + window_.content.bottom) / 2;
  struct Row {
    int scale;
    int size;  // the buffer's, device pixels
  };
  for (const Row row : {Row{1, 24}, Row{2, 48}, Row{1, 24}}) {
    SCOPED_TRACE("scale " + std::to_string(row.scale));
    std::string error;
    ASSERT_TRUE(session_.setOutputScale(row.scale, error)) << error;
    ASSERT_TRUE(input_.moveTo(x, y));  // sway keeps the pointer's device position through the change
    e2e::CursorShown cursor;
    for (const double deadline = e2e::nowSeconds() + 3.0; e2e::nowSeconds() < deadline; e2e::sleepSeconds(0.1)) {
      cursor = e2e::lastCursor(toy_.stderrText());
      if (cursor.width == row.size && cursor.bufferScale == row.scale) break;
    }
    std::printf("scale %d: the cursor's buffer %d x %d at buffer scale %d, destination %d x %d, hot spot (%d, %d)\n",
                row.scale, cursor.width, cursor.height, cursor.bufferScale, cursor.destinationWidth,
                cursor.destinationHeight, cursor.hotspotX, cursor.hotspotY);
    ASSERT_NE(cursor.surface, 0) << "the toy never gave the pointer a cursor (wl_pointer.set_cursor with a surface)";
    EXPECT_EQ(cursor.width, row.size);
    EXPECT_EQ(cursor.height, row.size);
    EXPECT_EQ(cursor.bufferScale, row.scale);
    EXPECT_EQ(cursor.destinationWidth, -1) << "a viewport's destination on a cursor of a whole scale";
    if (row.scale != 2) continue;
    // sway draws the pointer's image into its screenshots, at scale 2 away
    // from the pointer (at its logical position taken as device pixels):
    // found as what the screenshot with the pointer on the window has that
    // the one with it parked (top right, in the top rows) lacks.
    const Rect output{0, 0, e2e::outputWidth, e2e::outputHeight};
    Image with, without;
    Rect arrow{0, 0, 0, 0};
    for (const double deadline = e2e::nowSeconds() + 3.0; arrow.right == 0 && e2e::nowSeconds() < deadline;) {
      e2e::sleepSeconds(0.2);
      ASSERT_TRUE(input_.moveTo(x, y));
      e2e::sleepSeconds(0.1);
      ASSERT_TRUE(e2e::screenshotOutput(output, with, error)) << error;
      ASSERT_TRUE(input_.park());
      e2e::sleepSeconds(0.1);
      ASSERT_TRUE(e2e::screenshotOutput(output, without, error)) << error;
      ASSERT_EQ(with.width, 2 * e2e::outputWidth) << "expected grim to shoot at the output's device resolution";
      arrow = Rect{with.width, with.height, 0, 0};
      countWhere(Rect{0, 100, with.width, with.height}, [&](int px, int py) {
        const e2e::Rgba a = with.at(px, py), b = without.at(px, py);
        if (a.r == b.r && a.g == b.g && a.b == b.b) return false;
        arrow = Rect{std::min(arrow.left, px & ~1), std::min(arrow.top, py & ~1),
                     std::max(arrow.right, (px | 1) + 1), std::max(arrow.bottom, (py | 1) + 1)};
        return true;
      });
    }
    ASSERT_LT(arrow.left, arrow.right) << "no pointer image in sway's screenshot";
    std::printf("the arrow at scale 2: %d x %d device pixels\n", arrow.right - arrow.left, arrow.bottom - arrow.top);
    ASSERT_LE(arrow.right - arrow.left, 64) << "the screenshots differ beyond the arrow (the picture changed)";
    ASSERT_LE(arrow.bottom - arrow.top, 64) << "the screenshots differ beyond the arrow (the picture changed)";
    Image cut;
    cut.width = arrow.right - arrow.left;
    cut.height = arrow.bottom - arrow.top;
    for (int py = arrow.top; py < arrow.bottom; ++py) {
      for (int px = arrow.left; px < arrow.right; ++px) {
        const e2e::Rgba c = with.at(px, py);
        cut.rgba.insert(cut.rgba.end(), {c.r, c.g, c.b, c.a});
      }
    }
    const long mixed = mixedBlocks(cut, 2);
    std::printf("the arrow at scale 2: %ld aligned 2 x 2 blocks of more than one colour\n", mixed);
    EXPECT_GE(mixed, 20) << "expected the arrow drawn at the device resolution, not doubled";
  }
  ASSERT_TRUE(input_.park());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-wayland");
  return RUN_ALL_TESTS();
}
