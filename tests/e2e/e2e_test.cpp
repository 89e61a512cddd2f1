// e2e_test.cpp - the real toy in a virtual X display (Xvfb + openbox), used as
// a person uses it: keys and mouse from outside, screenshots of the window,
// the exit status, stderr and the files left in the working directory. How it
// starts on other screens and ends, and what failures leave, are
// e2e_lifecycle_test.cpp's cases; a desktop of scale 2 is e2e_scale_test.cpp's;
// the fixture is real_window.h.
//
// Each test process starts its own display; each case starts the toy in a fresh
// temporary working directory. A failing case says what it expected and what it
// saw, and keeps its screenshots and the toy's stderr under failures/ in the
// build tree.
//
// Run: brisomel_e2e --toy=PATH/TO/brisomel (CTest passes the path).
#include <gtest/gtest.h>
#include <signal.h>    // Required for: kill
#include <sys/stat.h>  // Required for: chmod
#include <unistd.h>    // Required for: geteuid, getpid
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "real_window.h"

namespace {

TEST_F(RealWindow, OpensAFixedCaptionedWindowShowingOnlyTheHelp) {
  ASSERT_TRUE(launch());
  Image first;
  ASSERT_TRUE(waitForShot("first-frame", 10.0, first, helpDrawn))
      << "expected the help overlay within 10 s of start; the window shows " << nonWhite(first, wholeWindow)
      << " non-white pixels";
  Image second = shot("second-frame");

  EXPECT_EQ(e2e::windowName(toy_.window()), "Brisomel") << "window caption";
  Rect client;
  ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
  EXPECT_EQ(client.right - client.left, width) << "client width";
  EXPECT_EQ(client.bottom - client.top, height) << "client height";
  std::string hints = e2e::windowProperty(toy_.window(), "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 1280 by 960"), std::string::npos) << "not resizable; hints:\n" << hints;
  EXPECT_NE(hints.find("maximum size: 1280 by 960"), std::string::npos) << "not resizable; hints:\n" << hints;
  std::string icon = e2e::windowProperty(toy_.window(), "_NET_WM_ICON");
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << "a 32 x 32 icon of its own; saw: "
                                                             << icon.substr(0, 80);

  for (const Image* s : {&first, &second}) {
    SCOPED_TRACE(s == &first ? "first frame" : "second frame");
    e2e::expectOnlyTheHelp(*s);
  }
}

TEST_F(RealWindow, NeverRunsFasterThanTheDisplayRefreshes) {
  // One pass per refresh (at most 62.5 Hz here) makes fewer than 100 passes in
  // the 1.55 s after the window appeared, so every screenshot finished by then
  // shows a frame counter of at most two digits, however busy the machine. A
  // loop that does not wait for the retrace ran 60 to 100 passes a second here
  // (presenting through Xvfb costs nearly a frame): this catches it when it
  // runs fast, not always.
  ASSERT_TRUE(launch());
  const double from = toy_.noWindowYetAt();
  e2e::sleepSeconds(from + 0.8 - e2e::nowSeconds());
  int judged = 0;
  while (e2e::nowSeconds() < from + 1.55) {
    Image s = shot("sample");
    const double taken = e2e::nowSeconds() - from;
    if (taken > 1.55 || !helpDrawn(s)) continue;
    ++judged;
    const int digits = digitsShown(s, counterDigits);
    EXPECT_LE(digits, 2) << "expected at most 99 passes " << taken << " s after the window appeared "
                         << "(one per refresh); the frame counter shows " << digits << " digits";
  }
  if (judged == 0) GTEST_SKIP() << "no screenshot finished within 1.55 s of the window: too busy to tell";
}

TEST_F(RealWindow, F7FillsTheFieldWithinItsBoundsAndF8ClearsIt) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  for (int i = 0; i < 3; ++i) {
    Image s = shot("moving-" + std::to_string(i));
    SCOPED_TRACE("screenshot " + std::to_string(i) + " after F7");
    EXPECT_GT(colouredInField(s) * 10, fieldArea) << "expected over a tenth of the field coloured; saw "
                                                  << colouredInField(s) << " of " << fieldArea << " pixels";
    e2e::expectDotsWithinTheField(s);
    e2e::sleepSeconds(0.25);
  }
  ASSERT_TRUE(clear());
  EXPECT_TRUE(helpDrawn(shot("after-F8"))) << "F8 must leave the help overlay";
}

TEST_F(RealWindow, F1HidesAndRestoresTheHelpAndTheLabels) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  Image labelled = shot("labelled");
  EXPECT_GT(black(labelled, belowOverlay), 5000)
      << "expected black label text among the dots; saw " << black(labelled, belowOverlay) << " black pixels";

  ASSERT_TRUE(hideHelp());
  Image hidden = shot("hidden");
  EXPECT_GT(nonWhite(hidden, belowOverlay), 100000) << "the dots must stay while the help is hidden";

  auto helpAndLabels = [&](const Image& s) { return helpDrawn(s) && black(s, belowOverlay) > 5000; };
  EXPECT_TRUE(pressUntil("F1", [&] { return shows("shown-again", helpAndLabels); }))
      << "expected F1 pressed again to bring back the overlay and the labels";
}

TEST_F(RealWindow, RightClickBurstsDotsThatSpreadFromThePointer) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(hideHelp());
  const int px = 900, py = 620;
  ASSERT_TRUE(e2e::holdButtonAt(toy_.window(), px, py, 3, 0.06));
  Image early;
  ASSERT_TRUE(waitForShot("burst", 2.0, early, [](const Image& s) { return nonWhite(s, wholeWindow) > 0; }))
      << "expected dots after a right click at (" << px << ", " << py << "); the window stayed white";
  const Spread a = spreadOf(early, px, py);
  EXPECT_LT(std::hypot(a.cx - px, a.cy - py), 40.0)
      << "expected the dots centred on the click (" << px << ", " << py << "); their centre is (" << a.cx
      << ", " << a.cy << ")";
  e2e::sleepSeconds(0.4);
  Image later = shot("spread");
  const Spread b = spreadOf(later, px, py);
  EXPECT_GT(b.rms, a.rms * 1.5) << "expected the dots to spread out from the click: RMS distance " << a.rms
                                << " px, then " << b.rms << " px";
}

TEST_F(RealWindow, LeftHoldAddsDotsAtThePointerAndZRemovesTheNewestFirst) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeEmptyField());  // the dots stay where and as they are made
  ASSERT_TRUE(hideHelp());
  const int x1 = 300, y1 = 700, x2 = 900, y2 = 300;
  const Rect older = around(x1, y1, 16), newer = around(x2, y2, 16);
  ASSERT_TRUE(e2e::holdButtonAt(toy_.window(), x1, y1, 1, 2.0));  // many dots
  ASSERT_TRUE(e2e::holdButtonAt(toy_.window(), x2, y2, 1, 0.3));  // few, in higher slots
  e2e::sleepSeconds(0.1);
  Image made = shot("made");
  EXPECT_GT(nonWhite(made, older), 0) << "expected dots at the first hold (" << x1 << ", " << y1 << ")";
  EXPECT_GT(nonWhite(made, newer), 0) << "expected dots at the second hold (" << x2 << ", " << y2 << ")";
  auto stray = [&](int x, int y) { return !made.isWhite(x, y) && !older.contains(x, y) && !newer.contains(x, y); };
  EXPECT_EQ(countWhere(wholeWindow, stray), 0)
      << "expected dots only at the two pointer positions; first other pixel at " << firstWhere(wholeWindow, stray);

  ASSERT_TRUE(e2e::keyDown("z"));
  Image removed;
  const bool newestGone =
      waitForShot("z-held", 5.0, removed, [&](const Image& s) { return nonWhite(s, newer) == 0; });
  ASSERT_TRUE(e2e::keyUp("z"));
  EXPECT_TRUE(newestGone) << "expected Z held to remove the newer dots at (" << x2 << ", " << y2 << ")";
  Image after = shot("z-released");
  EXPECT_GT(nonWhite(after, older), 0) << "expected the older dots at (" << x1 << ", " << y1
                                       << ") to outlast the newer ones while Z was held";
}

TEST_F(RealWindow, LeftDragOutsideTheWindowSpawnsOnTheNearestFieldEdge) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeEmptyField());
  ASSERT_TRUE(hideHelp());
  // With the left button held, the pointer leaves the window on each side by
  // relative motion, as a real mouse moves; a point outside lands on the
  // field's nearest edge (a pointer stuck at column or row 0 would instead
  // scatter the dots along that axis).
  struct Step {
    int dx, dy;      // relative motion
    int atX, atY;    // where the pointer then is, in client pixels
    int dotX, dotY;  // where the dots must appear
  };
  const Step steps[] = {
      {0, 0, 200, 500, 200, 500},        // inside
      {-260, 0, -60, 500, 30, 500},      // left of the window
      {1400, 0, 1340, 500, 1250, 500},   // right of it
      {0, 520, 1340, 1020, 1250, 930},   // below and right
      {-740, -1080, 600, -60, 600, 30},  // above
  };
  ASSERT_TRUE(e2e::moveTo(toy_.window(), steps[0].atX, steps[0].atY));
  ASSERT_TRUE(e2e::buttonDown(1));
  for (const Step& step : steps) {
    if (step.dx != 0 || step.dy != 0) {
      ASSERT_TRUE(e2e::moveBy(step.dx, step.dy));
    }
    e2e::sleepSeconds(0.3);
  }
  ASSERT_TRUE(e2e::buttonUp(1));
  e2e::sleepSeconds(0.1);
  Image s = shot("dragged");
  for (const Step& step : steps) {
    EXPECT_GT(nonWhite(s, around(step.dotX, step.dotY, 16)), 0)
        << "pointer at (" << step.atX << ", " << step.atY << "): expected dots at (" << step.dotX << ", "
        << step.dotY << ")";
  }
  auto stray = [&](int x, int y) {
    if (s.isWhite(x, y)) return false;
    for (const Step& step : steps) {
      if (around(step.dotX, step.dotY, 16).contains(x, y)) return false;
    }
    return true;
  };
  EXPECT_EQ(countWhere(wholeWindow, stray), 0)
      << "expected dots only at the five points; first other pixel at " << firstWhere(wholeWindow, stray);
}

TEST_F(RealWindow, F2FreezesThePictureAndReleasesIt) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeFullField());
  const auto [a, b] = shotsApart("frozen", 1.0);
  EXPECT_EQ(differing(a, b, counterBox), 0) << "expected the frozen picture unchanged over a second "
                                               "(the frame counter aside)";
  EXPECT_TRUE(pressUntil("F2", [&] { return !standsStill("moving"); }))
      << "expected the dots to move again after F2";
}

TEST_F(RealWindow, F11AndASaveWhatTheWindowAndTheCanvasShow) {
  ASSERT_TRUE(startToy());
  const std::string jpg = work_ + "/x.jpg", png = work_ + "/x.png";
  std::string error;

  // With no dots the canvas is all transparent: the help overlay is not on it.
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image empty;
  ASSERT_TRUE(e2e::readPngFile(png, empty, error)) << error;
  EXPECT_EQ(empty.width, width);
  EXPECT_EQ(empty.height, height);
  long opaque = 0;
  for (size_t i = 3; i < empty.rgba.size(); i += 4) opaque += empty.rgba[i] != 0 ? 1 : 0;
  EXPECT_EQ(opaque, 0) << "expected x.png of an empty field fully transparent (no help overlay)";

  ASSERT_TRUE(freezeFullField());  // from here the picture stands still
  const auto emptyPngTime = fs::last_write_time(png);
  ASSERT_TRUE(pressUntil("F11", [&] { return fs::exists(jpg); })) << "expected F11 to write x.jpg";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::last_write_time(png) != emptyPngTime; }))
      << "expected A to write x.png again";
  Image window = shot("window");

  Image photo;
  ASSERT_TRUE(e2e::readJpegFile(jpg, photo, error)) << error;
  ASSERT_EQ(photo.width, width);
  ASSERT_EQ(photo.height, height);
  // JPEG keeps brightness at full resolution and halves colour: compare luma.
  double sum = 0, overlaySum = 0;
  long far = 0, n = 0, overlayN = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (counterBox.contains(x, y)) continue;
      const double d = std::fabs(luma(photo.at(x, y)) - luma(window.at(x, y)));
      sum += d;
      far += d > 32 ? 1 : 0;
      ++n;
      if (overlayBox.contains(x, y)) {
        overlaySum += d;
        ++overlayN;
      }
    }
  }
  EXPECT_LT(sum / double(n), 2.0) << "x.jpg should match the window within JPEG error; mean luma error "
                                  << sum / double(n);
  EXPECT_LT(far, n / 100) << "x.jpg: " << far << " pixels off by more than 32 in luma";
  EXPECT_LT(overlaySum / double(overlayN), 4.0)
      << "x.jpg should hold the help overlay as shown; mean luma error there " << overlaySum / double(overlayN);

  Image canvas;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  ASSERT_EQ(canvas.width, width);
  ASSERT_EQ(canvas.height, height);
  long wrong = 0, labels = 0;
  std::string firstWrong;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (overlayBox.contains(x, y)) continue;  // the overlay hides what lies under it
      const e2e::Rgba c = canvas.at(x, y), w = window.at(x, y);
      const bool same = c.a == 0 ? window.isWhite(x, y) : (c.a == 255 && c.r == w.r && c.g == w.g && c.b == w.b);
      if (!same && firstWrong.empty()) {
        char text[128];
        std::snprintf(text, sizeof text, "(%d, %d): png rgba %d,%d,%d,%d, window rgb %d,%d,%d", x, y, c.r, c.g,
                      c.b, c.a, w.r, w.g, w.b);
        firstWrong = text;
      }
      wrong += same ? 0 : 1;
      labels += (c.a == 255 && c.r == 0 && c.g == 0 && c.b == 0) ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0) << "x.png should be the window's dots, transparent where the window is white; first "
                         "mismatch at "
                      << firstWrong;
  EXPECT_GT(labels, 5000) << "x.png should hold the dots' labels while the help is shown";

  EXPECT_EQ(closeToy(), 0);
  EXPECT_EQ(listing(work_), "x.jpg x.png") << "files left by the run";
}

// Taps through XTest shorter than a pass: each reaches the command.
TEST_F(RealWindow, KeyTapsShorterThanAFrameEachReachTheCommand) {
  ASSERT_TRUE(startToy());
  expectTapsReachTheCommand(work_);
}

// Right clicks through XTest, press and release back to back: each bursts dots.
TEST_F(RealWindow, RightClicksShorterThanAFrameEachBurstDots) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(hideHelp());
  ASSERT_TRUE(e2e::moveTo(toy_.window(), 900, 620));
  expectClickTapsBurst([] { return e2e::clickButton(3); });
}

TEST_F(RealWindow, ResizedByForceItShowsThePictureWholeAndTheBurstUnderThePointer) {
  // A tiling window manager gives a window the size it likes, whatever its
  // hints say. openbox keeps a fixed size: the hints go first, then the
  // window is made wider than the picture's aspect (a stretched picture would
  // show it), and moved so that all of it is on the screen to photograph.
  ASSERT_TRUE(startToy());
  ASSERT_EQ(e2e::runCommand({"xprop", "-id", toy_.window(), "-remove", "WM_NORMAL_HINTS"}).status, 0);
  e2e::sleepSeconds(0.1);
  ASSERT_EQ(e2e::runCommand({"xdotool", "windowsize", toy_.window(), "1560", "1000"}).status, 0);
  ASSERT_EQ(e2e::runCommand({"xdotool", "windowmove", toy_.window(), "0", "0"}).status, 0);
  Rect client;
  const double deadline = e2e::nowSeconds() + 5.0;
  do {
    e2e::sleepSeconds(0.05);
    ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
  } while (client.right - client.left == width && e2e::nowSeconds() < deadline);
  ASSERT_NE(client.right - client.left, width) << "the window manager kept the window's size";
  Image fitted;
  Placement p;
  for (const double until = e2e::nowSeconds() + 10.0; e2e::nowSeconds() < until;) {
    if (grabKept("resized", fitted) && fitFault(fitted, p = placementOf(fitted)).empty()) break;
    e2e::sleepSeconds(0.1);
  }
  ASSERT_EQ(fitFault(fitted, p), "") << "in a client area of " << client.right - client.left << " x "
                                     << client.bottom - client.top;
  ASSERT_TRUE(hideHelp(false));
  const int cx = p.x(900), cy = p.y(620);
  ASSERT_TRUE(e2e::holdButtonAt(toy_.window(), cx, cy, 3, 0.06));
  Image burst;
  bool dots = false;
  for (const double until = e2e::nowSeconds() + 2.0; !dots && e2e::nowSeconds() < until;) {
    dots = grabKept("burst", burst) && nonWhite(burst, Rect{0, 0, burst.width, burst.height}) > 0;
  }
  ASSERT_TRUE(dots) << "expected dots after a right click at " << point(cx, cy) << "; the window stayed white";
  const Spread a = spreadIn(burst, Rect{0, 0, burst.width, burst.height}, cx, cy);
  EXPECT_LT(std::hypot(a.cx - cx, a.cy - cy), 40.0 * p.scaleX)
      << "expected the dots centred on the click at " << point(cx, cy) << " (picture (900, 620), "
      << describe(p) << "); their centre is (" << a.cx << ", " << a.cy << ")";
  expectF11KeepsThePictureSize(work_);
}

TEST_F(RealWindow, BothWaysOfPresentingShowTheSamePixels) {
  if (std::getenv("BRISOMEL_PRESENT")) GTEST_SKIP() << "this case forces each way itself";
  // The same seed, motion frozen and the cost rate 0: the same field in both.
  const char* paths[] = {"framebuffer", "gpu"};
  Image help[2], filled[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(paths[i]);
    // F2 on an empty field cannot be seen to act; a busy machine may lose the
    // press, and then the toy starts again from the same seed.
    bool frozen = false;
    for (int attempt = 0; attempt < 3 && !frozen; ++attempt) {
      freshWorkDir();
      e2e::ToyOptions options;
      options.setEnv = {{"BRISOMEL_PRESENT", paths[i]}, {"BRISOMEL_SEED", "20261215"}};
      ASSERT_TRUE(startToy(options));
      help[i] = shot(std::string("help-") + paths[i]);
      ASSERT_TRUE(zeroCost());
      ASSERT_TRUE(pressBlind("F2"));
      ASSERT_TRUE(fill());
      frozen = standsStill("frozen");
      filled[i] = shot(std::string("field-") + paths[i]);
      EXPECT_EQ(closeToy(), 0);
    }
    ASSERT_TRUE(frozen) << "F2 did not freeze the field before F7 filled it, three times";
  }
  EXPECT_EQ(differing(help[0], help[1], counterBox), 0)
      << "the help overlay differs between the framebuffer and the GPU renderer";
  EXPECT_EQ(differing(filled[0], filled[1], counterBox), 0)
      << "the full field differs between the framebuffer and the GPU renderer";
  EXPECT_GT(colouredInField(filled[0]) * 10, fieldArea) << "expected a filled field to compare";
}

TEST_F(RealWindow, ACoveredWindowShowsItsPictureAgainWhileInactive) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  OtherWindow other;
  ASSERT_TRUE(other.open()) << "the other window did not take the focus";
  e2e::sleepSeconds(0.3);  // the toy stands still from now on
  Image before = shot("inactive");
  // Over the middle of the toy's window, then away again: the toy draws no
  // frame while inactive, so only its answer to the exposure repaints.
  Rect client;
  ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
  ASSERT_TRUE(other.moveTo(client.left + 400, client.top + 300));
  e2e::sleepSeconds(0.3);
  ASSERT_TRUE(other.moveTo(1490, 1130));
  Image after;
  const bool same = waitForShot("uncovered", 3.0, after, [&](const Image& i) { return differing(before, i) == 0; });
  EXPECT_TRUE(same) << "expected the uncovered window to show its picture again; " << differing(before, after)
                    << " pixels differ";
  EXPECT_GT(colouredInField(before) * 10, fieldArea) << "expected a filled field under the cover";
}

TEST_F(RealWindow, WaitsWithoutCpuWhileInactiveAndMovesOnWhenActiveAgain) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  const long activeStart = toy_.cpuTicks();
  e2e::sleepSeconds(1.0);
  const long activeTicks = toy_.cpuTicks() - activeStart;

  struct Row {
    const char* name;
    bool visible;  // a minimised window cannot be photographed
  };
  for (const Row row : {Row{"another window has the focus", true}, Row{"minimised", false}}) {
    SCOPED_TRACE(row.name);
    OtherWindow other;
    if (row.visible) {
      ASSERT_TRUE(other.open()) << "xev did not take the focus";
    } else {
      ASSERT_TRUE(e2e::minimizeWindow(toy_.window()));
    }
    e2e::sleepSeconds(0.3);
    Image a;
    if (row.visible) a = shot("inactive-1");
    const long start = toy_.cpuTicks();
    const long switchesStart = toy_.contextSwitches();
    e2e::sleepSeconds(1.0);
    const long ticks = toy_.cpuTicks() - start;
    const long wakeUps = toy_.contextSwitches() - switchesStart;
    if (row.visible) {
      Image b = shot("inactive-2");
      EXPECT_EQ(differing(a, b), 0) << "expected the picture to stand still while inactive";
    }
    EXPECT_LE(ticks, 3) << "expected (almost) no CPU while inactive: " << ticks
                        << " ticks of 1/100 s in one second (" << activeTicks << " while active)";
    EXPECT_LE(wakeUps, 2) << "expected the toy to sleep until the display wakes it, not to poll";
    ASSERT_TRUE(e2e::activateWindow(toy_.window())) << "could not make the toy active again";
    e2e::sleepSeconds(0.2);
    const auto [c, d] = shotsApart("active", 0.3);
    EXPECT_GT(differing(c, d, overlayBox), 10000) << "expected the dots to move on once active again";
  }
}

// The real window's passes counted at the allocator, with the pool
// respawned every pass (F6 held) and its labels drawn: the toy's own code
// allocates nothing; what the libraries allocate on the frame loop's thread
// is counted and named.
TEST_F(RealWindow, ItsPassesAllocateNothingOfTheirOwnOnlyTheLibrariesDo) {
  if (arguments.allocCounter.empty()) GTEST_SKIP() << "no --alloc-counter= (none in a sanitizer build)";
  e2e::AllocationCounter counter;
  std::string error;
  ASSERT_TRUE(counter.create(root_ + "/alloc-counts", error)) << error;
  e2e::ToyOptions options;
  options.setEnv = counter.environment(arguments.allocCounter);
  ASSERT_TRUE(startToy(options));
  ASSERT_TRUE(fill());
  ASSERT_TRUE(keyDown("F6"));
  e2e::sleepSeconds(0.5);
  constexpr double seconds = 2.0;
  counter.start();
  e2e::sleepSeconds(seconds);
  const auto owners = counter.stop();
  ASSERT_TRUE(keyUp("F6"));
  e2e::expectOnlyLibrariesAllocate(owners, "X11 (Xvfb)", seconds);
  // The counter sees the toy's own code where it does allocate: the first
  // save makes the save slots' records.
  counter.start();
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(work_ + "/x.png"); })) << "expected A to write x.png";
  uint64_t own = 0;
  for (const auto& [name, count] : counter.stop()) own += name == toyOwner ? count : 0;
  EXPECT_GT(own, 0u) << "the counter saw no allocation of the toy's first save";
  EXPECT_EQ(closeToy(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures");
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  return RUN_ALL_TESTS();
}
