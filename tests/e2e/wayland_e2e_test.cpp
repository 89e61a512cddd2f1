// wayland_e2e_test.cpp - the real toy on native Wayland (DISPLAY unset) inside
// a headless sway, used as a person uses it: keys and pointer from a virtual
// keyboard and pointer, screenshots of the window's client area (found in
// sway's tree), the exit status and the files it writes.
//
// Every case starts its own compositor, so CTest may run them in parallel. A
// failing case keeps its screenshots, the toy's stderr and sway's log under
// failures-wayland-*/ in the build tree.
//
// Run: brisomel_wayland_e2e --toy=PATH/TO/brisomel --input=PATH/TO/brisomel_wl_input
// (CTest passes both).
#include <gtest/gtest.h>
#include <signal.h>  // Required for: kill

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "screen_reading.h"
#include "window_suite.h"
#include "wsession.h"

namespace fs = std::filesystem;
using e2e::Image;
using e2e::Rect;
using namespace e2e::screen;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

e2e::SuiteArguments arguments;

constexpr const char* appId = "org.brisomel.Brisomel";

// --- The fixture ------------------------------------------------------------------
class NativeWayland : public e2e::WindowSuite {
 public:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(artefactDir(arguments.failures), ignored);
    ASSERT_FALSE(arguments.toy.empty()) << "pass the toy's path as --toy=PATH";
    ASSERT_FALSE(arguments.input.empty()) << "pass the input client's path as --input=PATH";
    std::string error;
    ASSERT_TRUE(session_.start(error)) << error;
    ASSERT_TRUE(input_.start(arguments.input, error)) << error << "\nsway's log:\n" << session_.log();
    binary_ = session_.installProgram(arguments.toy);
    work_ = session_.makeDirectory("work");
  }

  void TearDown() override {
    if (HasFailure()) keepArtefacts(arguments.failures);  // sway's tree with the window in it
    if (toy_.running()) {
      session_.swaymsg({criteria(), "kill"});
      if (toy_.waitExit(2.0) < 0) toy_.kill();
    }
    e2e::stopBackground(neighbour_);
    input_.stop();
    session_.stop();
  }

  std::string stderrPath() const { return session_.directory() + "/toy-stderr.txt"; }
  std::string criteria() const { return "[pid=" + std::to_string(toy_.pid()) + "]"; }

  // Starts the toy and waits until sway shows its window; nothing more.
  [[nodiscard]] AssertionResult launch() {
    std::string error;
    e2e::ChildOptions options = session_.childOptions(work_, stderrPath());
    options.setEnv.insert(options.setEnv.end(), extraEnv_.begin(), extraEnv_.end());
    if (!toy_.start(binary_, options, error)) return AssertionFailure() << error;
    if (!e2e::waitForWaylandWindow(session_, toy_, 15.0, window_, error)) {
      return AssertionFailure() << error << "\nstderr: " << toy_.stderrText();
    }
    return AssertionSuccess();
  }

  // Starts the toy, checks that it is the fixed-size window sway floats, waits
  // for its first frame, then for the first 14 passes.
  [[nodiscard]] AssertionResult startToy() {
    if (AssertionResult launched = launch(); !launched) return launched;
    const int w = window_.content.right - window_.content.left, h = window_.content.bottom - window_.content.top;
    if (w != width || h != height || !window_.floating) {
      return AssertionFailure() << "expected a floating window of " << width << " x " << height
                                << " (fixed size, so sway floats it); sway shows a "
                                << (window_.floating ? "floating" : "tiled") << " one of " << w << " x " << h
                                << " (the toy's own size " << window_.bufferWidth << " x " << window_.bufferHeight
                                << ")";
    }
    Image first;
    if (!waitForShot("first-frame", 10.0, first, helpDrawn)) {
      return AssertionFailure() << "expected the help overlay within 10 s; the window shows "
                                << nonWhite(first, wholeWindow) << " non-white pixels";
    }
    e2e::sleepSeconds(e2e::debounceGap);
    return AssertionSuccess();
  }

  // Found again in sway's tree first: the window may have moved.
  bool grab(Image& out, std::string& error) override {
    e2e::findWaylandWindow(session_, toy_.pid(), window_);
    return e2e::screenshotOutput(window_.content, out, error);
  }
  bool keyDown(const std::string& key) override { return input_.keyDown(key); }
  bool keyUp(const std::string& key) override { return input_.keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return input_.holdKey(key, seconds); }
  std::string inputError(const std::string&) const override { return input_.lastError(); }

  // A right click at picture point (x, y) of a picture placed by `p` in the
  // client area: the dots must be born under the pointer.
  [[nodiscard]] AssertionResult burstLandsAt(const Placement& p, int x, int y) {
    const int cx = p.x(x), cy = p.y(y);
    if (!input_.holdButtonAt(window_.content.left + cx, window_.content.top + cy, 3, 0.2)) {
      return AssertionFailure() << input_.lastError();
    }
    Image early;
    auto anyDot = [](const Image& s) { return nonWhite(s, Rect{0, 0, s.width, s.height}) > 0; };
    if (!waitForShot("burst", 2.0, early, anyDot, false)) {
      return AssertionFailure() << "expected dots after a right click at " << point(cx, cy)
                                << " of the client area; it stayed white";
    }
    const Spread a = spreadIn(early, Rect{0, 0, early.width, early.height}, cx, cy);
    if (std::hypot(a.cx - cx, a.cy - cy) > 40.0 * p.scaleX) {
      return AssertionFailure() << "expected the dots centred on the click at " << point(cx, cy)
                                << " (picture " << point(x, y) << "); their centre is (" << a.cx << ", " << a.cy
                                << ")";
    }
    return AssertionSuccess();
  }

  // Waits until sway shows the window tiled (floating false) or floating at
  // the toy's own size; false after 5 s.
  [[nodiscard]] AssertionResult waitUntilPlaced(bool floating) {
    const double deadline = e2e::nowSeconds() + 5.0;
    for (;;) {
      std::string error;
      if (!e2e::waitForWaylandWindow(session_, toy_, 5.0, window_, error)) return AssertionFailure() << error;
      const int w = window_.content.right - window_.content.left;
      if (window_.floating == floating && (floating ? w == width : w != width)) return AssertionSuccess();
      if (e2e::nowSeconds() > deadline) {
        return AssertionFailure() << "expected sway to show the window " << (floating ? "floating" : "tiled")
                                  << "; it is " << (window_.floating ? "floating" : "tiled") << ", " << w
                                  << " pixels wide";
      }
      e2e::sleepSeconds(0.05);
    }
  }

  // Starts a terminal (foot) beside the toy, as the session's user; sway
  // gives the new window the focus.
  [[nodiscard]] AssertionResult startNeighbour() {
    std::string error;
    e2e::ChildOptions o = session_.childOptions(work_, session_.directory() + "/foot-stderr.txt");
    o.setEnv.emplace_back("LANG", "C.UTF-8");
    neighbour_ = e2e::startChild({"foot", "--app-id=neighbour", "sleep", "120"}, o, error);
    if (neighbour_ < 0) return AssertionFailure() << error;
    const double deadline = e2e::nowSeconds() + 10.0;
    while (e2e::nowSeconds() < deadline) {
      e2e::WaylandWindow n;
      e2e::findWaylandWindow(session_, neighbour_, n);
      if (n.visible && n.focused) return AssertionSuccess();
      e2e::sleepSeconds(0.05);
    }
    std::string log;
    e2e::readFile(session_.directory() + "/foot-stderr.txt", log);
    return AssertionFailure() << "foot's window never showed with the focus within 10 s; its stderr: " << log;
  }

  // The toy's stderr, sway's log and tree, and the files the toy saved.
  void keepOwnArtefacts(const fs::path& dir) override {
    std::error_code ec;
    e2e::writeFile((dir / "toy-stderr.txt").string(), toy_.stderrText());
    e2e::writeFile((dir / "sway.log").string(), session_.log());
    e2e::writeFile((dir / "tree.json").string(), session_.swaymsg({"-t", "get_tree"}).out);
    for (const char* file : {"x.jpg", "x.png"}) fs::copy_file(fs::path(work_) / file, dir / file, ec);
  }

  e2e::WaylandSession session_;
  e2e::WaylandInput input_;
  e2e::Toy toy_;
  e2e::WaylandWindow window_;
  pid_t neighbour_ = -1;  // foot, in the cases that tile the toy beside it
  std::vector<std::pair<std::string, std::string>> extraEnv_;  // for the toy, besides the session's
  std::string binary_;
  std::string work_;
};

// --- Cases ----------------------------------------------------------------------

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
  const std::string jpg = work_ + "/x.jpg", png = work_ + "/x.png";
  ASSERT_TRUE(freezeFullField());
  ASSERT_TRUE(pressUntil("F11", [&] { return fs::exists(jpg); })) << "expected F11 to write x.jpg";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image window = shot("window");

  std::string error;
  Image photo, canvas;
  ASSERT_TRUE(e2e::readJpegFile(jpg, photo, error)) << error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  ASSERT_EQ(photo.width, width);
  ASSERT_EQ(photo.height, height);
  ASSERT_EQ(canvas.width, width);
  ASSERT_EQ(canvas.height, height);
  double sum = 0;
  long n = 0, wrong = 0;
  std::string firstWrong;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (counterBox.contains(x, y)) continue;
      sum += std::fabs(luma(photo.at(x, y)) - luma(window.at(x, y)));
      ++n;
      if (overlayBox.contains(x, y)) continue;  // the overlay is not on the canvas
      const e2e::Rgba c = canvas.at(x, y), w = window.at(x, y);
      const bool same = c.a == 0 ? window.isWhite(x, y) : (c.a == 255 && c.r == w.r && c.g == w.g && c.b == w.b);
      if (!same && firstWrong.empty()) firstWrong = point(x, y);
      wrong += same ? 0 : 1;
    }
  }
  EXPECT_LT(sum / double(n), 2.0) << "x.jpg should match the window within JPEG error; mean luma error "
                                  << sum / double(n);
  EXPECT_EQ(wrong, 0) << "x.png should be the window's dots, transparent where it is white; first mismatch at "
                      << firstWrong;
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

// The canvas scaled into a window of another size, as the toy fits it:
// centred, aspect kept, each pixel the nearest picture pixel at or above-left
// of it; white around it. Counts the pixels that differ (a pixel's rounding
// may differ at the picture's edges and between rows).
long unlikeTheFittedCanvas(const Image& window, const Image& canvas, std::string& firstWrong) {
  const double scale = std::min(double(window.width) / canvas.width, double(window.height) / canvas.height);
  const int shownW = int(std::lround(canvas.width * scale)), shownH = int(std::lround(canvas.height * scale));
  const int left = (window.width - shownW) / 2, top = (window.height - shownH) / 2;
  long wrong = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= left && x < left + shownW && y >= top && y < top + shownH;
      bool same = window.isWhite(x, y);
      if (inside) {
        const e2e::Rgba c = canvas.at((x - left) * canvas.width / shownW, (y - top) * canvas.height / shownH);
        const e2e::Rgba w = window.at(x, y);
        same = c.a == 0 ? same : (c.r == w.r && c.g == w.g && c.b == w.b);
      }
      if (!same && firstWrong.empty()) firstWrong = point(x, y);
      wrong += same ? 0 : 1;
    }
  }
  return wrong;
}

TEST_F(NativeWayland, TiledBesideAWindowWithTheFocusItShowsTheFittedPictureAtOnce) {
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(freezeFullField());
  ASSERT_TRUE(hideHelp());
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image canvas;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;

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
    return shot.width == w && unlikeTheFittedCanvas(shot, canvas, firstWrong) * 100 < long(w) * h;
  };
  EXPECT_TRUE(waitForShot("beside", 1.0, s, fitted, false))
      << "expected x.png fitted into the window of " << w << " x " << h << " (the toy's own " << window_.bufferWidth
      << " x " << window_.bufferHeight << "); " << unlikeTheFittedCanvas(s, canvas, firstWrong)
      << " pixels differ, the first at " << firstWrong;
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

TEST_F(NativeWayland, ThePointerGetsTheDefaultArrowOverTheWindow) {
  extraEnv_ = {{"WAYLAND_DEBUG", "client"}};  // the requests the toy makes, on its stderr
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(input_.moveTo((window_.content.left + window_.content.right) / 2,
                            (window_.content.top + window_.content.bottom) / 2));
  const double deadline = e2e::nowSeconds() + 3.0;
  std::string line;
  while (line.empty() && e2e::nowSeconds() < deadline) {
    e2e::sleepSeconds(0.1);
    const std::string text = toy_.stderrText();
    for (size_t at = text.find(".set_cursor("); at != std::string::npos && line.empty();
         at = text.find(".set_cursor(", at + 1)) {
      const size_t end = text.find('\n', at);
      const std::string request = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (request.find("wl_surface@") != std::string::npos) line = request;
    }
  }
  EXPECT_FALSE(line.empty()) << "expected the toy to give the pointer a cursor image (wl_pointer.set_cursor with a "
                                "surface) once it entered the window";
  ASSERT_TRUE(input_.park());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-wayland");
  return RUN_ALL_TESTS();
}
