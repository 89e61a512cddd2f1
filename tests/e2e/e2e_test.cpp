// e2e_test.cpp - the real toy in a virtual X display (Xvfb + openbox), used as
// a person uses it: keys and mouse from outside, screenshots of the window,
// the exit status, stderr and the files left in the working directory.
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
#include <unistd.h>    // Required for: geteuid, mkdtemp
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "screen_reading.h"
#include "support/scratch_directory.h"
#include "window_suite.h"
#include "xsession.h"

namespace fs = std::filesystem;
using e2e::Image;
using e2e::Rect;
using namespace e2e::screen;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

e2e::SuiteArguments arguments;
std::string displayError;

// The directory's entries, all levels, sorted; a directory ends in '/'.
std::string listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
  }
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out.empty() ? "(empty)" : out;
}

// --- The fixture ------------------------------------------------------------------
class RealWindow : public e2e::WindowSuite {
 public:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(artefactDir(arguments.failures), ignored);  // from an earlier run of this case
    ASSERT_TRUE(displayError.empty()) << displayError;
    ASSERT_FALSE(arguments.toy.empty()) << "pass the toy's path as --toy=PATH";
    std::string pattern = (fs::temp_directory_path() / "brisomel-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp failed";
    root_ = pattern;
    // The read-only case runs the toy as nobody when we are root: it must reach
    // its working directory.
    chmod(root_.c_str(), 0755);
    freshWorkDir();
  }

  void TearDown() override {
    stopToy();
    if (HasFailure()) keepArtefacts(arguments.failures);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    }
    fs::remove_all(root_, ignored);
  }

  // A new working directory for the next toy of the same case.
  void freshWorkDir() {
    stopToy();
    work_ = root_ + "/work" + std::to_string(++round_);
    fs::create_directory(work_);
  }

  std::string stderrPath() const { return root_ + "/stderr" + std::to_string(round_) + ".txt"; }

  // The steps below say whether they did what they are for, and if not what
  // was seen instead: ASSERT_TRUE(startToy()), EXPECT_TRUE(pressBlind("F2")).

  // Starts the toy and finds its window; nothing more.
  [[nodiscard]] AssertionResult launch(e2e::ToyOptions options = {}) {
    options.workDir = work_;
    options.stderrPath = stderrPath();
    std::string error;
    if (!toy_.start(binary_, options, error)) return AssertionFailure() << error;
    if (!toy_.findWindow(15.0, error)) {
      return AssertionFailure() << error << "\nstderr: " << toy_.stderrText();
    }
    return AssertionSuccess();
  }

  // Starts the toy, waits for its first frame, then for the first 14 passes,
  // during which no debounced command acts.
  [[nodiscard]] AssertionResult startToy(e2e::ToyOptions options = {}) {
    if (AssertionResult launched = launch(options); !launched) return launched;
    Image first;
    if (!waitForShot("first-frame", 10.0, first, helpDrawn)) {
      return AssertionFailure()
             << "expected the help overlay at the top left within 10 s; the window shows "
             << nonWhite(first, wholeWindow) << " non-white pixels, " << black(first, overlayBox)
             << " black ones in the overlay's place";
    }
    e2e::sleepSeconds(e2e::debounceGap);
    return AssertionSuccess();
  }

  // Closes the window politely; the exit status, or -1 if it did not end in `seconds`.
  int closeToy(double seconds = 5.0) {
    e2e::closeWindow(toy_.window());
    return toy_.waitExit(seconds);
  }

  void stopToy() {
    if (!toy_.running()) return;
    e2e::closeWindow(toy_.window());
    if (toy_.waitExit(2.0) < 0) toy_.kill();
  }

  [[nodiscard]] AssertionResult holdContinuous(const std::string& key, double seconds = e2e::tapSeconds) {
    if (!holdKey(key, seconds)) return AssertionFailure() << inputError(key);
    return AssertionSuccess();
  }

  // F8 until nothing but the overlay is left.
  [[nodiscard]] AssertionResult clear() {
    return holdUntil(
        "F8", "cleared", 3.0, [](const Image& i) { return nonWhite(i, belowOverlay) == 0; },
        [](const Image& s) {
          return "expected F8 to leave white below the overlay; " + std::to_string(nonWhite(s, belowOverlay)) +
                 " other pixels, first at " + firstNonWhite(s, belowOverlay);
        });
  }

  // F3 and F2 on an empty field, checked with a few dots that are then cleared.
  [[nodiscard]] AssertionResult freezeEmptyField() {
    AssertionResult step = zeroCost();
    if (step) step = pressBlind("F2");
    if (step && !e2e::holdButtonAt(toy_.window(), 640, 600, 1, 0.15)) {
      step = AssertionFailure() << "xdotool could not hold the left button at (640, 600)";
    }
    if (step) step = ensureFrozen();
    if (step) step = clear();
    return step;
  }

  bool grab(Image& out, std::string& error) override { return e2e::screenshot(toy_.window(), out, error); }
  bool keyDown(const std::string& key) override { return e2e::keyDown(key); }
  bool keyUp(const std::string& key) override { return e2e::keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return e2e::holdKey(key, seconds); }
  std::string inputError(const std::string& key) const override { return "xdotool could not press " + key; }

  // Each toy's stderr and the files it saved.
  void keepOwnArtefacts(const fs::path& dir) override {
    std::error_code ec;
    for (int r = 1; r <= round_; ++r) {
      const std::string run = std::to_string(r);
      fs::copy_file(root_ + "/stderr" + run + ".txt", dir / ("run" + run + "-stderr.txt"), ec);
      for (const char* file : {"x.jpg", "x.png"}) {
        fs::path src = fs::path(root_) / ("work" + run) / file;
        if (fs::is_regular_file(src, ec)) fs::copy_file(src, dir / ("run" + run + "-" + file), ec);
      }
    }
  }

  std::string binary_ = arguments.toy;
  std::string root_;
  std::string work_;
  int round_ = 0;
  e2e::Toy toy_;
};

// Another window that takes the keyboard focus, away from the toy's client area.
class OtherWindow {
 public:
  bool open() {
    pid_ = e2e::startBackground({"xev", "-name", "otherwin", "-geometry", "100x60+1490+1130"});
    const double deadline = e2e::nowSeconds() + 10.0;
    while (e2e::nowSeconds() < deadline) {
      std::string id = e2e::runCommand({"xdotool", "search", "--name", "^otherwin$"}, 2.0).out;
      std::string active = e2e::runCommand({"xdotool", "getactivewindow"}, 2.0).out;
      if (!id.empty() && id == active) {
        id_ = id;
        return true;
      }
      e2e::sleepSeconds(0.05);
    }
    return false;
  }
  ~OtherWindow() { e2e::stopBackground(pid_); }
  // Moves it so that its top-left corner is at (x, y) on the screen.
  bool moveTo(int x, int y) {
    return e2e::runCommand({"xdotool", "windowmove", "--sync", trimmedId(), std::to_string(x), std::to_string(y)}, 5.0)
               .status == 0;
  }

 private:
  std::string trimmedId() const { return id_.substr(0, id_.find('\n')); }
  pid_t pid_ = -1;
  std::string id_;
};

// --- Cases ----------------------------------------------------------------------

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

TEST_F(RealWindow, ClosingEndsWithExitCodeZeroWithinASecondAndLeavesNoFiles) {
  struct Row {
    const char* name;
    std::function<bool(RealWindow&)> close;
  };
  const Row rows[] = {
      {"window manager's close", [](RealWindow& t) { return e2e::closeWindow(t.toy_.window()); }},
      {"Alt+F4", [](RealWindow&) { return e2e::tapKey("alt+F4"); }},
      {"SIGTERM", [](RealWindow& t) { return ::kill(t.toy_.pid(), SIGTERM) == 0; }},
      {"close while another window has the focus",
       [](RealWindow& t) {
         OtherWindow other;
         return other.open() && e2e::closeWindow(t.toy_.window());
       }},
      {"close while minimised",
       [](RealWindow& t) { return e2e::minimizeWindow(t.toy_.window()) && e2e::closeWindow(t.toy_.window()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(holdContinuous("F7"));  // a busy toy
    e2e::sleepSeconds(0.2);
    const double t0 = e2e::nowSeconds();
    ASSERT_TRUE(row.close(*this)) << "could not send the close";
    const int status = toy_.waitExit(5.0);
    const double took = e2e::nowSeconds() - t0;
    EXPECT_EQ(status, 0) << "exit status (-1: still running after 5 s)";
    EXPECT_LT(took, 1.0) << "expected the toy to end within a second of the close";
    EXPECT_EQ(listing(work_), "(empty)") << "files left by a run that saved nothing";
  }
}

TEST_F(RealWindow, WithoutADisplayExitsAt255WithOneLine) {
  // No display at all must not fall back to SDL's offscreen or dummy drivers,
  // whose window never gets the focus: the toy would wait for it for ever.
  char unused[16];
  std::snprintf(unused, sizeof unused, ":%d", 900 + getpid() % 90);
  struct Row {
    const char* name;
    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> set;
  };
  const Row rows[] = {
      {"DISPLAY unset", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}},
      {"DISPLAY names no server", {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {{"DISPLAY", unused}}},
      {"offscreen driver asked for", {"DISPLAY", "WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "offscreen"}}},
      {"dummy driver asked for", {"DISPLAY", "WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "dummy"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    e2e::ToyOptions options;
    options.workDir = work_;
    options.stderrPath = stderrPath();
    options.unsetEnv = row.unset;
    options.setEnv = row.set;
    std::string error;
    ASSERT_TRUE(toy_.start(binary_, options, error)) << error;
    const int status = toy_.waitExit(10.0);
    const double took = e2e::nowSeconds() - toy_.startedAt();
    EXPECT_EQ(status, 255) << "exit status (-1: still running after 10 s)";
    EXPECT_LT(took, 3.0) << "expected the toy to give up at once";
    const std::string err = toy_.stderrText();
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << "expected one line on stderr; saw:\n" << err;
    EXPECT_EQ(listing(work_), "(empty)");
    toy_.kill();
  }
}

TEST_F(RealWindow, SnapshotsThatCannotBeWrittenLeaveNothingAndTheToyGoesOn) {
  // Directory permissions do not stop root: as root the toy runs as nobody (from
  // a copy that nobody may run) in a directory that belongs to root.
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool readOnly;  // else x.jpg and x.png are taken by non-empty directories
  };
  for (const Row row : {Row{"read-only directory", true}, Row{"names taken by directories", false}}) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    e2e::ToyOptions options;
    if (row.readOnly && root) {
      binary_ = root_ + "/brisomel";
      fs::copy_file(arguments.toy, binary_, fs::copy_options::overwrite_existing);
      chmod(binary_.c_str(), 0755);
      chmod(work_.c_str(), 0755);
      options.asNobody = true;
    } else if (row.readOnly) {
      chmod(work_.c_str(), 0555);
    } else {
      for (const char* name : {"x.jpg", "x.png"}) {
        fs::create_directory(work_ + "/" + name);
        e2e::writeFile(work_ + "/" + name + "/keep", "keep");
      }
    }
    const std::string before = listing(work_);
    ASSERT_TRUE(startToy(options));
    binary_ = arguments.toy;
    ASSERT_TRUE(fill());
    auto said = [&](const char* name) { return toy_.stderrText().find(name) != std::string::npos; };
    EXPECT_TRUE(pressUntil("F11", [&] { return said("x.jpg"); })) << "expected a line naming x.jpg on stderr";
    EXPECT_TRUE(pressUntil("a", [&] { return said("x.png"); })) << "expected a line naming x.png on stderr";
    const auto [a, b] = shotsApart("after-saves", 0.3);
    EXPECT_GT(differing(a, b, overlayBox), 10000) << "expected the toy to go on drawing after failed saves";
    EXPECT_EQ(listing(work_), before) << "expected the failed saves to leave the directory as it was";
    EXPECT_EQ(closeToy(), 0);
    EXPECT_EQ(listing(work_), before);
  }
}

TEST_F(RealWindow, StartedWithAStandardDescriptorClosedAFailedSaveChangesNothing) {
  // With stderr closed the X connection used to take descriptor 2, and the line
  // of a failed save went into it: the toy hung for good.
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    freshWorkDir();
    fs::create_directory(work_ + "/x.jpg");  // so that F11 fails
    e2e::writeFile(work_ + "/x.jpg/keep", "keep");
    e2e::ToyOptions options;
    options.closedDescriptor = closed;
    ASSERT_TRUE(startToy(options));
    ASSERT_TRUE(fill());
    if (closed != 2) {
      EXPECT_TRUE(pressUntil("F11", [&] { return toy_.stderrText().find("x.jpg") != std::string::npos; }))
          << "expected a line naming x.jpg on stderr";
    } else {
      for (int press = 0; press < 3; ++press) EXPECT_TRUE(pressBlind("F11"));  // nothing to see: stderr is closed
    }
    const auto [a, b] = shotsApart("after-save", 0.3);
    EXPECT_GT(differing(a, b, overlayBox), 10000) << "expected the toy to go on drawing after the failed save";
    EXPECT_EQ(closeToy(), 0) << "exit status (-1: still running 5 s after the close)";
    EXPECT_EQ(listing(work_), "x.jpg/ x.jpg/keep");
  }
}

TEST_F(RealWindow, ASignalInTheMiddleOfASaveEndsTheToyAfterTheSave) {
  struct Row {
    const char* name;
    int signal;
    int status;  // the toy's exit status
  };
  // SIGKILL cannot be caught: its row shows that the previous picture is whole.
  const Row rows[] = {{"SIGHUP (the terminal closed)", SIGHUP, 0},
                      {"SIGINT", SIGINT, 0},
                      {"SIGTERM", SIGTERM, 0},
                      {"SIGKILL", SIGKILL, 128 + SIGKILL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    const std::string png = work_ + "/x.png";
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
    std::string previous;
    ASSERT_TRUE(e2e::readFile(png, previous));
    ASSERT_TRUE(fill());  // a full picture takes a while to save
    bool sent = false;
    // Watched while the key is still down: on an idle machine the save is
    // over before a whole tap (0.1 s) would have ended.
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
      ASSERT_TRUE(e2e::keyDown("a"));
      const double deadline = e2e::nowSeconds() + 2.0;
      while (!sent && e2e::nowSeconds() < deadline) {
        if (hasEntryStartingWith(work_, ".x.png.")) {
          sent = ::kill(toy_.pid(), row.signal) == 0;
        } else {
          e2e::sleepSeconds(0.001);
        }
      }
      ASSERT_TRUE(e2e::keyUp("a"));
    }
    ASSERT_TRUE(sent) << "expected to see the save's temporary file and signal the toy then";
    EXPECT_EQ(toy_.waitExit(5.0), row.status) << "exit status (-1: still running after 5 s)";
    std::string now;
    ASSERT_TRUE(e2e::readFile(png, now));
    if (row.signal == SIGKILL) {
      EXPECT_EQ(now, previous) << "the previous picture, whole";
      continue;
    }
    EXPECT_EQ(listing(work_), "x.png") << "no temporary file stays";
    Image saved;
    std::string error;
    EXPECT_TRUE(e2e::decodePng(now, saved, error)) << error;
    EXPECT_NE(now, previous) << "the save under way completed";
  }
}

// SIGTERM as soon as A has taken its save (its temporary file appears), a
// full labelled field being saved: the loop ends at once, and the toy's end
// waits for the save, which leaves x.png whole and nothing beside it.
TEST_F(RealWindow, SigtermRightAfterALeavesAWholePngAndNoTemporaryFile) {
  freshWorkDir();
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  bool sent = false;
  ASSERT_TRUE(e2e::keyDown("a"));
  const double deadline = e2e::nowSeconds() + 3.0;
  while (!sent && e2e::nowSeconds() < deadline) {
    if (hasEntryStartingWith(work_, ".x.png.") || fs::exists(png)) {
      sent = ::kill(toy_.pid(), SIGTERM) == 0;
    } else {
      e2e::sleepSeconds(0.001);
    }
  }
  ASSERT_TRUE(e2e::keyUp("a"));
  ASSERT_TRUE(sent) << "expected A to take a save within 3 s";
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
  EXPECT_EQ(listing(work_), "x.png") << "no temporary file stays";
  Image saved;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, saved, error)) << error;
  EXPECT_EQ(saved.width, 1280);
  EXPECT_EQ(saved.height, 960);
  int64_t opaque = 0;
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) opaque += saved.at(x, y).a == 255;
  }
  EXPECT_GT(opaque, 100000) << "the dots of the full field";
}

// Whether every line of `text` is one that says a save of `name` was
// abandoned, and there is at least one.
AssertionResult onlyAbandonedSavesOf(const std::string& text, const std::string& name) {
  const std::string line = "brisomel: the save of " + name + " is abandoned";
  int lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos || text.compare(at, line.size(), line) != 0) {
      return AssertionFailure() << "stderr: " << text;
    }
    at = end + 1;
  }
  if (lines == 0) return AssertionFailure() << "no line on stderr";
  return AssertionSuccess();
}

// A save that never ends (its disk hangs while the file is synced) holds the
// end after the first quit signal; a second leaves at once with 128 + its
// number, the temporary file removed and one line for each save abandoned.
TEST_F(RealWindow, ASecondQuitSignalWhileTheEndWaitsForAHungSaveLeavesAtOnce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    freshWorkDir();
    e2e::ToyOptions options;
    options.setEnv = {{"LD_PRELOAD", BRISOMEL_HUNG_DISK}};
    ASSERT_TRUE(startToy(options));
    ASSERT_TRUE(e2e::keyDown("a"));
    const double deadline = e2e::nowSeconds() + 3.0;
    while (!hasEntryStartingWith(work_, ".x.png.") && e2e::nowSeconds() < deadline) e2e::sleepSeconds(0.001);
    ASSERT_TRUE(e2e::keyUp("a"));
    ASSERT_TRUE(hasEntryStartingWith(work_, ".x.png.")) << "expected A's save to hang with its temporary file";
    ASSERT_EQ(::kill(toy_.pid(), sig), 0);
    EXPECT_EQ(toy_.waitExit(0.5), -1) << "the first signal waits for the save";
    ASSERT_EQ(::kill(toy_.pid(), sig), 0);
    const double t0 = e2e::nowSeconds();
    EXPECT_EQ(toy_.waitExit(5.0), 128 + sig) << "exit status (-1: still running after 5 s)";
    EXPECT_LT(e2e::nowSeconds() - t0, 2.0) << "expected the toy to leave at once";
    EXPECT_EQ(listing(work_), "(empty)") << "no temporary file stays";
    EXPECT_TRUE(onlyAbandonedSavesOf(toy_.stderrText(), "x.png"));
  }
}

// Another client destroys the window (xdotool windowclose; some window
// managers' kill): the toy ends as if closed, with its save written whole
// and no X error.
TEST_F(RealWindow, TheWindowDestroyedByAnotherClientEndsAsACloseDoes) {
  struct Row {
    const char* name;
    bool saving;    // A was pressed just before
    bool minimised;
  };
  for (const Row row : {Row{"while it saves", true, false}, Row{"while minimised", false, true}}) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    ASSERT_TRUE(startToy());
    if (row.saving) {
      ASSERT_TRUE(fill());
      ASSERT_TRUE(e2e::holdKey("a", e2e::tapSeconds));
    }
    if (row.minimised) {
      ASSERT_TRUE(e2e::minimizeWindow(toy_.window()));
    }
    ASSERT_EQ(e2e::runCommand({"xdotool", "windowclose", toy_.window()}, 5.0).status, 0);
    EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
    EXPECT_EQ(toy_.stderrText(), "");
    if (row.saving) {
      EXPECT_EQ(listing(work_), "x.png") << "the save written, no temporary file";
      Image saved;
      std::string error;
      EXPECT_TRUE(e2e::readPngFile(work_ + "/x.png", saved, error)) << error;
    } else {
      EXPECT_EQ(listing(work_), "(empty)");
    }
  }
}

// The X server goes away while a save is under way: one line, the save
// written whole, exit status 1.
TEST_F(RealWindow, TheDisplayGoneEndsWithOneLineOnceTheSavesAreWritten) {
  const std::string suiteDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  {
    e2e::VirtualDisplay own;
    std::string error;
    ASSERT_TRUE(own.start(error)) << error;
    freshWorkDir();
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(fill());
    ASSERT_TRUE(e2e::keyDown("a"));
    const double deadline = e2e::nowSeconds() + 3.0;
    while (!hasEntryStartingWith(work_, ".x.png.") && !fs::exists(work_ + "/x.png") &&
           e2e::nowSeconds() < deadline) {
      e2e::sleepSeconds(0.001);
    }
    own.stop();
  }
  setenv("DISPLAY", suiteDisplay.c_str(), 1);
  EXPECT_EQ(toy_.waitExit(5.0), 1) << "exit status (-1: still running after 5 s)";
  EXPECT_EQ(toy_.stderrText(), "brisomel: the connection to the X display was lost; ending once the saves are "
                               "written\n");
  EXPECT_EQ(listing(work_), "x.png") << "the save written, no temporary file";
  Image saved;
  std::string error;
  EXPECT_TRUE(e2e::readPngFile(work_ + "/x.png", saved, error)) << error;
}

TEST_F(RealWindow, OnAScreenSmallerThanTheWindowTheTitleBarStaysOnTheScreen) {
  struct Row {
    const char* screen;
    int frameLeft, frameTop;  // where the window's frame (title bar included) starts
  };
  // Centred along an axis where the window fits, at the screen's edge where not.
  const Row rows[] = {{"1600x1200x24", 160, 120}, {"1024x768x24", 0, 0}, {"1100x1200x24", 0, 120}};
  const std::string ownDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    freshWorkDir();
    e2e::VirtualDisplay screen;  // names itself in DISPLAY while the row runs
    std::string error;
    ASSERT_TRUE(screen.start(error, row.screen)) << error;
    EXPECT_TRUE(launch());
    Rect client;
    EXPECT_TRUE(e2e::clientGeometry(toy_.window(), client));
    int left = -1, right = -1, top = -1, bottom = -1;
    const std::string extents = e2e::windowProperty(toy_.window(), "_NET_FRAME_EXTENTS");
    const size_t equals = extents.find('=');
    EXPECT_EQ(equals == std::string::npos
                  ? 0
                  : std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom),
              4)
        << extents;
    EXPECT_GT(top, 0) << "a title bar";
    EXPECT_EQ(client.left - left, row.frameLeft) << "the frame's left edge";
    EXPECT_EQ(client.top - top, row.frameTop) << "the frame's top edge";
    EXPECT_EQ(closeToy(), 0);
    setenv("DISPLAY", ownDisplay.c_str(), 1);
  }
}

// On a screen whose pixels carry alpha (the 32-bit visual a compositing
// desktop may hand out) every pixel of the window reaches it opaque, or a
// compositor would show the desktop through the white field.
TEST_F(RealWindow, OnAScreenWithAnAlphaChannelEveryPixelIsOpaque) {
  const std::string visuals = e2e::runCommand({"xdpyinfo"}, 10.0).out;
  const size_t depth32 = visuals.find("depth:    32 planes");
  const size_t id = visuals.rfind("visual id:", depth32);
  ASSERT_TRUE(depth32 != std::string::npos && id != std::string::npos) << "no 32-bit visual on Xvfb";
  const std::string visual = visuals.substr(id + 10, visuals.find('\n', id) - id - 10);
  e2e::ToyOptions options;
  options.setEnv = {{"SDL_VIDEO_X11_VISUALID", visual}};
  ASSERT_TRUE(startToy(options));
  ASSERT_TRUE(fill());
  // xwd keeps the window's own pixel values, the alpha byte included
  // (ImageMagick's import would drop it).
  const e2e::CommandResult dump = e2e::runCommand({"xwd", "-id", toy_.window(), "-silent"}, 10.0);
  ASSERT_EQ(dump.status, 0) << dump.err;
  auto word = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(dump.out.data() + at);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  ASSERT_GT(dump.out.size(), 100u);
  const uint32_t headerSize = word(0), depth = word(12), width = word(16), height = word(20);
  const uint32_t lsbFirst = word(28), bytesPerLine = word(48), colours = word(76);
  ASSERT_EQ(depth, 32u) << "the window did not get the 32-bit visual";
  ASSERT_EQ(dump.out.size(), headerSize + colours * 12 + size_t{bytesPerLine} * height);
  const unsigned char* pixels = reinterpret_cast<const unsigned char*>(dump.out.data()) + headerSize + colours * 12;
  long seeThrough = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = pixels + size_t{y} * bytesPerLine + size_t{x} * 4;
      if ((lsbFirst == 0 ? p[3] : p[0]) != 255) ++seeThrough;
    }
  }
  EXPECT_EQ(seeThrough, 0) << "pixels with alpha below 255 of " << width * height;
  EXPECT_EQ(closeToy(), 0);
}

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!display_.start(displayError)) displayError = "virtual display: " + displayError;
  }
  void TearDown() override { display_.stop(); }

 private:
  e2e::VirtualDisplay display_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures");
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  return RUN_ALL_TESTS();
}
