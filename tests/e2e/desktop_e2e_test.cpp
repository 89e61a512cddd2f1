// desktop_e2e_test.cpp - the real toy on GNOME's and KDE's compositors, each
// run headless as the user nobody inside a D-Bus session of its own
// (desktop_session.h): as an X client of their XWayland, driven and
// photographed with the X11 tools; and natively, watched through its presents
// and, on KDE, driven and photographed through KWin's own interfaces.
//
// Every case starts its own compositor, so CTest may run them in parallel. A
// failing case keeps its screenshots, the toy's stderr and the compositor's
// log under failures-desktop/ in the build tree.
//
// Run: brisomel_desktop_e2e --toy=PATH/TO/brisomel --counter=PATH/TO/libbrisomel_present_counter.so
// --input=PATH/TO/brisomel_wl_input --remote=PATH/TO/remote_desktop.py (CTest
// passes them), --gtest_filter='Gnome/*'
// or 'Kde/*' for one desktop.
#include <gtest/gtest.h>
#include <signal.h>  // Required for: kill

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drivers/desktop_session.h"
#include "drivers/present_counter_file.h"
#include "drivers/screen_reading.h"
#include "drivers/wsession.h"
#include "suite_names.h"
#include "window_suite.h"

namespace e2e {
// How GoogleTest names the parameter in listings and failures.
void PrintTo(Desktop desktop, std::ostream* out) { *out << compositorOf(desktop); }
}  // namespace e2e

using e2e::Desktop;

namespace {

// Pixels of `area` that differ between two pictures of the window.
long changedIn(const Image& a, const Image& b, Rect area) {
  return countWhere(area, [&](int x, int y) {
    const e2e::Rgba p = a.at(x, y), q = b.at(x, y);
    return p.r != q.r || p.g != q.g || p.b != q.b;
  });
}

// The pixels of a saved canvas (x.png) that dots cover: alpha not 0.
long dotPixels(const Image& canvas) {
  return countWhere(Rect{0, 0, canvas.width, canvas.height}, [&](int x, int y) { return canvas.at(x, y).a != 0; });
}

// --- The fixture ------------------------------------------------------------------
class DesktopSuite : public e2e::WindowSuite, public ::testing::WithParamInterface<Desktop> {
 public:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(artefactDir(arguments.failures), ignored);
    ASSERT_FALSE(arguments.toy.empty()) << "pass the toy's path as --toy=PATH";
    std::string error;
    ASSERT_TRUE(session_.start(GetParam(), error, scale_)) << error;
    binary_ = session_.installProgram(arguments.toy);
    work_ = session_.makeDirectory("work");
  }

  void TearDown() override {
    if (HasFailure()) keepArtefacts(arguments.failures);
    endToy();
    session_.stop();
  }

  std::string stderrPath() const { return session_.directory() + "/toy-stderr.txt"; }

  // The manager's close for an X window, SIGTERM for a native one.
  void endToy() {
    if (!toy_.running()) return;
    if (!window_.empty()) {
      e2e::closeWindow(window_);
    } else {
      ::kill(toy_.pid(), SIGTERM);
    }
    if (toy_.waitExit(2.0) < 0) toy_.kill();
  }

  bool grab(Image& out, std::string& error) override {
    if (window_.empty()) {
      error = "no X window to photograph";
      return false;
    }
    return e2e::screenshot(window_, out, error);
  }
  bool keyDown(const std::string& key) override { return e2e::keyDown(key); }
  bool keyUp(const std::string& key) override { return e2e::keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return e2e::holdKey(key, seconds); }
  std::string inputError(const std::string& key) const override { return "xdotool could not press " + key; }

  // The toy's stderr, the compositor's log and the files the toy saved.
  void keepOwnArtefacts(const fs::path& dir) override {
    std::error_code ec;
    e2e::writeFile((dir / "toy-stderr.txt").string(), toy_.stderrText());
    e2e::writeFile((dir / (std::string(e2e::compositorOf(GetParam())) + ".log")).string(), session_.log());
    for (const char* file : {"x.jpg", "x.png"}) fs::copy_file(fs::path(work_) / file, dir / file, ec);
  }

  double scale_ = 1.0;  // the output's scale (KWin's --scale, mutter's monitor's), set before SetUp
  e2e::DesktopSession session_;
  e2e::Toy toy_;
  std::string window_;  // the toy's X window, empty for a native one
  std::string binary_;
  std::string work_;
};

// --- Through XWayland -------------------------------------------------------------
class ThroughXWayland : public DesktopSuite {
 public:
  // Starts the toy with both displays named, as a desktop session starts it,
  // and waits until its X window is viewable; nothing more (no activation).
  [[nodiscard]] AssertionResult launch() {
    std::string error;
    if (!toy_.start(binary_, session_.childOptions(work_, stderrPath(), true), error)) {
      return AssertionFailure() << error;
    }
    if (!e2e::waitForXWindow(toy_, 20.0, window_, error)) {
      return AssertionFailure() << error << "\nstderr: " << toy_.stderrText();
    }
    return AssertionSuccess();
  }

  // Launches the toy, waits for its first frame, then for the first 14 passes.
  [[nodiscard]] AssertionResult startToy() {
    if (AssertionResult launched = launch(); !launched) return launched;
    return waitForFirstFrame();
  }
};

TEST_P(ThroughXWayland, AppearsActiveAnimatesUntouchedAndTheManagersCloseEndsWithExitZero) {
  ASSERT_TRUE(launch());
  // The manager activates a window a moment after it maps it.
  std::string active;
  for (const double until = e2e::nowSeconds() + 5.0; active != window_ && e2e::nowSeconds() < until;) {
    active = e2e::activeXWindow();
    if (active != window_) e2e::sleepSeconds(0.05);
  }
  EXPECT_EQ(active, window_) << "expected the desktop to make the new window active within 5 s";
  Rect client;
  ASSERT_TRUE(e2e::clientGeometry(window_, client));
  EXPECT_EQ(client.right - client.left, width) << "client width";
  EXPECT_EQ(client.bottom - client.top, height) << "client height";
  Image first;
  ASSERT_TRUE(waitForShot("first-frame", 10.0, first, helpDrawn))
      << "expected the help overlay within 10 s; the window shows " << nonWhite(first, wholeWindow)
      << " non-white pixels";
  e2e::expectOnlyTheHelp(first);
  // Nothing pressed, nothing clicked: the passes run on, as the frame counter shows.
  const auto [a, b] = shotsApart("untouched", 0.5);
  EXPECT_GT(changedIn(a, b, counterDigits), 0) << "expected the frame counter to move on over 0.5 s";

  ASSERT_TRUE(e2e::closeWindow(window_)) << "wmctrl could not close the window";
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status after the manager's close (-1: still running after 5 s)";
  EXPECT_TRUE(fs::is_empty(work_)) << "files left by a run that saved nothing";
}

TEST_P(ThroughXWayland, F11AndAWriteWhatTheWindowAndTheCanvasShow) {
  ASSERT_TRUE(startToy());
  expectSnapshotKeysSaveTheWindow(work_);
}

// --- Natively ----------------------------------------------------------------------
class Natively : public DesktopSuite {
 public:
  // Starts the toy with DISPLAY unset and its presents counted.
  [[nodiscard]] AssertionResult launch(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::string error;
    if (arguments.counter.empty()) return AssertionFailure() << "pass the present counter as --counter=PATH";
    if (!counter_.create(session_.directory() + "/presents", error)) return AssertionFailure() << error;
    e2e::ChildOptions options = session_.childOptions(work_, stderrPath(), false);
    options.setEnv.insert(options.setEnv.end(), env.begin(), env.end());
    counter_.addTo(options, session_.installProgram(arguments.counter));
    if (!toy_.start(binary_, options, error)) return AssertionFailure() << error;
    return AssertionSuccess();
  }

  e2e::PresentCounter counter_;
};

TEST_P(Natively, StartsDecoratedAnimatesUntouchedAndSigtermEndsItWithExitZero) {
  ASSERT_TRUE(launch());
  ASSERT_TRUE(counter_.waitFor(1, 20.0)) << "expected a first picture within 20 s; running: " << toy_.running()
                                         << "\nstderr: " << toy_.stderrText();
  // Nothing pressed, nothing clicked: a present every pass, and none while
  // inactive, so this also says the desktop made the window active. (A loaded
  // machine runs fewer passes: the count, not the rate, is checked.)
  const uint64_t before = counter_.presents();
  EXPECT_TRUE(counter_.waitFor(before + 60, 15.0))
      << "expected the passes to run on untouched: " << counter_.presents() - before << " presents in 15 s";
  ASSERT_TRUE(toy_.running()) << "stderr: " << toy_.stderrText();
  const std::string err = toy_.stderrText();
  EXPECT_EQ(err.find("falling back on no decorations"), std::string::npos)
      << "expected a decorated window (libdecor with its plugin); stderr:\n" << err;
  // mutter warns of (and means to end) a client that sets a window geometry
  // on a surface it committed without a buffer.
  const std::string log = session_.log();
  const size_t geometry = log.find("Invalid window geometry");
  EXPECT_EQ(geometry, std::string::npos)
      << "the compositor says: " << (geometry == std::string::npos ? "" : log.substr(geometry, 200));

  ::kill(toy_.pid(), SIGTERM);
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status after SIGTERM (-1: still running after 5 s); stderr:\n"
                                   << toy_.stderrText();
  EXPECT_TRUE(fs::is_empty(work_)) << "files left by a run that saved nothing";
}

// --- Natively, driven (KDE) ---------------------------------------------------------
// KWin lets the session's user press keys (fake input), photograph the active
// window (ScreenShot2) and close it (a KWin script): the core cases natively.
// mutter offers keys over D-Bus (RemoteDesktop) but pictures only as a
// PipeWire stream (ScreenCast), which needs a PipeWire daemon and a consumer.
class NativelyDriven : public Natively {
 public:
  void TearDown() override {
    Natively::TearDown();
    input_.stop();
  }

  // Launches the toy, starts the keyboard, waits for the first frame, then
  // for the first 14 passes.
  [[nodiscard]] AssertionResult startToy(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    if (AssertionResult launched = launch(env); !launched) return launched;
    if (arguments.input.empty()) return AssertionFailure() << "pass the input client's path as --input=PATH";
    std::string error;
    const e2e::ChildOptions as = session_.childOptions(session_.directory(), "", false);
    if (!input_.start(session_.installProgram(arguments.input), error, as)) return AssertionFailure() << error;
    Image first;
    if (!waitForShot("first-frame", 20.0, first, helpDrawn)) {
      return AssertionFailure() << "expected the help overlay within 20 s; the active window shows "
                                << nonWhite(first, wholeWindow) << " non-white pixels";
    }
    e2e::sleepSeconds(e2e::debounceGap);
    return AssertionSuccess();
  }

  bool grab(Image& out, std::string& error) override { return session_.screenshotActiveWindow(out, error); }
  bool keyDown(const std::string& key) override { return input_.keyDown(key); }
  bool keyUp(const std::string& key) override { return input_.keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return input_.holdKey(key, seconds); }
  std::string inputError(const std::string&) const override { return input_.lastError(); }

  e2e::WaylandInput input_;
};

TEST_P(NativelyDriven, AppearsActiveAnimatesUntouchedAndTheManagersCloseEndsWithExitZero) {
  // The active window's picture is the toy's: it shows only while the toy is active.
  ASSERT_TRUE(startToy());
  e2e::expectOnlyTheHelp(shot("help"));
  const auto [a, b] = shotsApart("untouched", 0.5);
  EXPECT_GT(changedIn(a, b, counterDigits), 0) << "expected the frame counter to move on over 0.5 s";

  std::string error;
  ASSERT_TRUE(session_.closeActiveWindow(error)) << error;
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status after the manager's close (-1: still running after 5 s)";
  EXPECT_TRUE(fs::is_empty(work_)) << "files left by a run that saved nothing";
}

TEST_P(NativelyDriven, F11AndAWriteWhatTheWindowAndTheCanvasShow) {
  ASSERT_TRUE(startToy());
  expectSnapshotKeysSaveTheWindow(work_);
}

// --- Natively at a fractional scale (KDE) -------------------------------------------
// KWin at scale 1.5 offers fractional scales and a viewporter. The shared
// steps read the picture: they get the device pixel at each picture pixel's
// top-left corner of KWin's screenshot at the output's resolution.
class NativelyAtAFractionalScale : public NativelyDriven {
 public:
  void SetUp() override {
    scale_ = 1.5;
    NativelyDriven::SetUp();
  }

  bool grab(Image& out, std::string& error) override {
    Image device;
    if (!session_.screenshotActiveWindow(device, error, true)) return false;
    out = deviceShots_ ? device : atPicturePixels(device);
    return true;
  }

  static Image atPicturePixels(const Image& device) {
    const double scale = double(device.width) / width;
    Image out;
    out.width = width;
    out.height = int(std::lround(device.height / scale));
    out.encoded = device.encoded;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const e2e::Rgba c = device.at(int(deviceEdgeAt(scale, x)), int(deviceEdgeAt(scale, y)));
        out.rgba.insert(out.rgba.end(), {c.r, c.g, c.b, c.a});
      }
    }
    return out;
  }

  bool deviceShots_ = false;  // grab gives the screenshot at the output's resolution
};

// The buffers are 1920 x 1440 behind a viewport of the window's 1280 x 960,
// and the screenshot at the output's resolution is the picture drawn at 1.5:
// no pixel of the canvas repeated or filtered (KWin composites it as it is).
TEST_P(NativelyAtAFractionalScale, DrawsAtTheOfferedFractionThroughAViewport) {
  ASSERT_TRUE(startToy({{"WAYLAND_DEBUG", "client"}}));
  const std::string log = toy_.stderrText();
  EXPECT_NE(log.find(".preferred_scale(180)"), std::string::npos) << "expected KWin to offer 180/120";
  std::printf("frames attached: %s\n", e2e::frameSizesIn(log).c_str());
  EXPECT_EQ(e2e::viewportedFrameFault(log, 1920, 1440, 1280, 960), "");

  ASSERT_TRUE(freezeFullField());
  ASSERT_TRUE(hideHelp());
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image canvas, shot;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  deviceShots_ = true;
  ASSERT_TRUE(grabKept("scale-1.5", shot));
  ASSERT_EQ(shot.width, 1920);
  ASSERT_EQ(shot.height, 1440);
  std::string firstUnlike, firstForeign;
  const long unlike = unlikeTheCanvasAtItsFit(shot, canvas, firstUnlike);
  const long foreign = coloursNotInTheCanvas(shot, canvas, firstForeign);
  std::printf("KWin at 1.5: %ld pixels unlike the canvas at 1.5, %ld of colours it lacks\n", unlike, foreign);
  const long mostWrong = long(shot.width) * shot.height / 2000;
  EXPECT_LE(unlike, mostWrong) << "unlike the canvas drawn at 1.5; the first at " << firstUnlike;
  EXPECT_LE(foreign, mostWrong) << "of colours the canvas lacks (filtered); the first at " << firstForeign;
}

// The theme's arrow at 1.5: loaded for 36 device pixels (the theme's nearest
// size), shown through a viewport at its size over 1.5, so that its buffer
// lies 1 : 1 on the output's pixels, not the 24 x 24 one KWin enlarges.
TEST_P(NativelyAtAFractionalScale, ThePointersArrowIsTheThemesAtTheFractionThroughAViewport) {
  ASSERT_TRUE(startToy({{"WAYLAND_DEBUG", "client"}}));
  ASSERT_TRUE(input_.moveTo(800, 600)) << input_.lastError();  // within the window wherever KWin placed it
  e2e::CursorShown cursor;
  for (const double deadline = e2e::nowSeconds() + 5.0; e2e::nowSeconds() < deadline; e2e::sleepSeconds(0.1)) {
    cursor = e2e::lastCursor(toy_.stderrText());
    if (cursor.surface != 0) break;
  }
  std::printf("KWin at 1.5: the cursor's buffer %d x %d at buffer scale %d, destination %d x %d, hot spot (%d, %d)\n",
              cursor.width, cursor.height, cursor.bufferScale, cursor.destinationWidth, cursor.destinationHeight,
              cursor.hotspotX, cursor.hotspotY);
  ASSERT_NE(cursor.surface, 0) << "the toy never gave the pointer a cursor (wl_pointer.set_cursor with a surface)";
  EXPECT_GT(cursor.width, 24) << "the scale-1 arrow";
  EXPECT_EQ(cursor.bufferScale, 1);
  ASSERT_GT(cursor.destinationWidth, 0) << "no viewport's destination on the cursor";
  EXPECT_LE(std::abs(cursor.width - 1.5 * cursor.destinationWidth), 1.5) << "the buffer not 1 : 1 on the output";
  EXPECT_LE(std::abs(cursor.height - 1.5 * cursor.destinationHeight), 1.5) << "the buffer not 1 : 1 on the output";
}

// --- Natively, clicked (GNOME) -------------------------------------------------------
// mutter draws no title bars: libdecor's plugin draws the toy's, on surfaces
// of the toy's own. mutter's RemoteDesktop (remote_desktop.py, one D-Bus
// connection that holds the session) moves the pointer and presses keys and
// buttons; the toy's protocol log (WAYLAND_DEBUG) says which of its surfaces
// the pointer entered, and x.png (A) what the clicks spawned.
class NativelyClicked : public Natively {
 public:
  void TearDown() override {
    Natively::TearDown();
    input_.stop();
  }

  // The surface id in the last pointer enter the toy heard, 0 if none.
  long lastEnteredSurface() const {
    const std::string text = toy_.stderrText();
    for (size_t at = text.rfind(".enter("); at != std::string::npos && at > 0; at = text.rfind(".enter(", at - 1)) {
      const size_t lineStart = text.rfind('\n', at);
      const size_t pointer = text.rfind("wl_pointer@", at);
      if (pointer == std::string::npos || (lineStart != std::string::npos && pointer < lineStart)) continue;
      const size_t surface = text.find("wl_surface@", at);
      return surface == std::string::npos ? 0 : std::atol(text.c_str() + surface + 11);
    }
    return 0;
  }

  // Where the toy last heard the pointer: the surface it entered last and the
  // surface-local y of the last enter or motion; `heard` counts every enter
  // and motion so far.
  struct PointerHeard {
    long surface = 0;
    double y = -1.0;
    size_t heard = 0;
  };
  PointerHeard pointerHeard() const {
    const std::string text = toy_.stderrText();
    PointerHeard p;
    for (size_t line = 0; line < text.size();) {
      const size_t end = std::min(text.find('\n', line), text.size());
      const size_t at = text.find("wl_pointer@", line);
      if (at < end) {
        const size_t args = text.find('(', at);
        const bool enter = text.compare(text.find('.', at), 7, ".enter(") == 0;
        const bool motion = text.compare(text.find('.', at), 8, ".motion(") == 0;
        if ((enter || motion) && args < end) {
          // enter(serial, surface, x, y); motion(time, x, y)
          const size_t surface = text.find("wl_surface@", args);
          if (enter && surface < end) p.surface = std::atol(text.c_str() + surface + 11);
          size_t comma = args;
          for (int i = 0; i < (enter ? 3 : 2) && comma < end; ++i) comma = text.find(',', comma + 1);
          if (comma < end) p.y = std::atof(text.c_str() + comma + 1);
          ++p.heard;
        }
      }
      line = end + 1;
    }
    return p;
  }

  // Waits until the toy has heard no new pointer event for `quiet` seconds
  // (at most `seconds`): it may hear of a move some moves late when the
  // machine is busy.
  PointerHeard pointerSettled(double quiet, double seconds) const {
    PointerHeard last = pointerHeard();
    double since = e2e::nowSeconds();
    for (const double until = since + seconds; e2e::nowSeconds() < until;) {
      e2e::sleepSeconds(0.02);
      const PointerHeard now = pointerHeard();
      if (now.heard != last.heard) since = e2e::nowSeconds();
      last = now;
      if (e2e::nowSeconds() - since >= quiet) break;
    }
    return last;
  }

  // Where the toy hears the pointer after a move made once it had heard
  // `before`: the first event that comes within `seconds`, and those that
  // follow it closely (an enter comes with a motion); `heard` stays
  // `before.heard` if none came.
  PointerHeard heardAfterMove(const PointerHeard& before, double seconds) const {
    for (const double until = e2e::nowSeconds() + seconds; e2e::nowSeconds() < until;) {
      if (pointerHeard().heard != before.heard) return pointerSettled(0.3, seconds);
      e2e::sleepSeconds(0.02);
    }
    return before;
  }

  // The window's own surface: the one its xdg_surface was made for.
  long windowSurface() const {
    const std::string text = toy_.stderrText();
    const size_t at = text.find(".get_xdg_surface(");
    const size_t surface = at == std::string::npos ? at : text.find("wl_surface@", at);
    return surface == std::string::npos ? 0 : std::atol(text.c_str() + surface + 11);
  }

  // A after the previous x.png is gone; false if no x.png came or it does not decode.
  bool saveCanvas(Image& canvas, std::string& error) {
    const std::string png = work_ + "/x.png";
    std::error_code ignored;
    fs::remove(png, ignored);
    if (!pressUntil("a", [&] { return fs::exists(png); })) {
      error = "expected A to write x.png";
      return false;
    }
    return e2e::readPngFile(png, canvas, error);
  }

  // x.png after A: the pixels the dots cover; -1 if none was written.
  long dotsSaved() {
    Image canvas;
    std::string error;
    return saveCanvas(canvas, error) ? dotPixels(canvas) : -1;
  }

  bool keyDown(const std::string& key) override { return input_.keyDown(key); }
  bool keyUp(const std::string& key) override { return input_.keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return input_.holdKey(key, seconds); }
  std::string inputError(const std::string&) const override { return input_.lastError(); }

  e2e::WaylandInput input_;
};

TEST_P(NativelyClicked, ARightClickOnTheTitleBarSpawnsNothingAndOneOnThePictureDoes) {
  ASSERT_TRUE(launch({{"WAYLAND_DEBUG", "client"}}));
  ASSERT_TRUE(counter_.waitFor(30, 20.0)) << "expected 30 presents within 20 s; stderr tail: "
                                          << toy_.stderrText().substr(0, 2000);
  std::string error;
  const e2e::ChildOptions as = session_.childOptions(session_.directory(), "", false);
  ASSERT_TRUE(input_.start(session_.installProgram(arguments.remote), error, as)) << error;
  const long window = windowSurface();
  ASSERT_NE(window, 0) << "no get_xdg_surface in the toy's protocol log";
  // Down the monitor's middle column until the pointer enters the picture;
  // the title bar lies just above it.
  const int x = e2e::outputWidth / 2;
  int top = -1;
  for (int y = 0; y < e2e::outputHeight && top < 0; y += 4) {
    ASSERT_TRUE(input_.moveTo(x, y)) << input_.lastError();
    e2e::sleepSeconds(0.02);
    if (lastEnteredSurface() == window) top = y;
  }
  ASSERT_GE(top, 0) << "the pointer never entered the window's surface";
  // The toy may have heard of the enter some moves late: once it hears no
  // more, one move well inside the picture and the local y it hears for that
  // move give the picture's top edge on the monitor.
  const PointerHeard settled = pointerSettled(0.3, 10.0);
  const int inside = top + 40;
  ASSERT_TRUE(input_.moveTo(x, inside)) << input_.lastError();
  const PointerHeard there = heardAfterMove(settled, 10.0);
  ASSERT_GT(there.heard, settled.heard) << "the toy heard nothing of a move inside its picture";
  ASSERT_EQ(there.surface, window);
  const int edge = inside - static_cast<int>(std::lround(there.y));
  ASSERT_TRUE(input_.moveTo(x, edge - 12)) << input_.lastError();
  const PointerHeard above = heardAfterMove(there, 10.0);
  const long titleBar = above.surface;
  ASSERT_NE(titleBar, window) << "expected the pointer on the plugin's title bar 12 pixels above the picture";
  ASSERT_NE(titleBar, 0);

  ASSERT_TRUE(input_.buttonDown(3)) << input_.lastError();
  e2e::sleepSeconds(0.1);
  ASSERT_TRUE(input_.buttonUp(3)) << input_.lastError();
  e2e::sleepSeconds(0.3);
  const long onTitleBar = dotsSaved();
  // The keys of the save come after the click, so the toy has heard both.
  EXPECT_NE(toy_.stderrText().find(".button("), std::string::npos) << "the toy never heard the click";
  std::printf("a right click on the title bar: %ld pixels of dots in x.png\n", onTitleBar);
  EXPECT_EQ(onTitleBar, 0) << "a right click on the title bar spawned dots (-1: no x.png)";

  const PointerHeard beforePicture = pointerSettled(0.3, 10.0);
  ASSERT_TRUE(input_.moveTo(x, edge + 300)) << input_.lastError();
  ASSERT_EQ(heardAfterMove(beforePicture, 10.0).surface, window);
  ASSERT_TRUE(input_.buttonDown(3)) << input_.lastError();
  e2e::sleepSeconds(0.1);
  ASSERT_TRUE(input_.buttonUp(3)) << input_.lastError();
  e2e::sleepSeconds(0.3);
  const long onPicture = dotsSaved();
  std::printf("a right click on the picture: %ld pixels of dots in x.png\n", onPicture);
  EXPECT_GT(onPicture, 1000) << "a right click on the picture spawned no dots (-1: no x.png)";
}

// --- Natively at scale 2, keyed (GNOME) ------------------------------------------
// mutter's virtual monitor of 3200 x 2400 at scale 2, set as GNOME's settings
// set it (DisplayConfig, desktop_session.h). mutter 43 offers no fractional
// scales: the toy draws 2560 x 1920 at buffer scale 2 into its window's
// surface (libdecor's title bar has surfaces of its own, left out). Keys come
// through RemoteDesktop; what they did shows in the files the toy writes.
//
// NOTE: the window's pixels at the monitor's resolution would take a
// ScreenCast stream, that is a PipeWire daemon and a consumer of it; without
// them (as here) the picture itself is not read.
class NativelyAtScaleTwo : public NativelyClicked {
 public:
  void SetUp() override {
    scale_ = 2.0;
    NativelyClicked::SetUp();
  }

  // The key presses the toy has heard: wl_keyboard key events of state 1 in
  // its protocol log.
  long pressesHeard() const {
    const std::string log = toy_.stderrText();
    long presses = 0;
    for (size_t at = log.find(".key("); at != std::string::npos; at = log.find(".key(", at + 1)) {
      const size_t end = log.find('\n', at), keyboard = log.rfind("wl_keyboard@", at);
      const size_t lineStart = log.rfind('\n', at);
      const bool onKeyboard = keyboard != std::string::npos && (lineStart == std::string::npos || keyboard > lineStart);
      presses += onKeyboard && end != std::string::npos && end >= 3 && log.compare(end - 3, 3, " 1)") == 0 ? 1 : 0;
    }
    return presses;
  }

  // A debounced key whose effect nothing shows: pressed until the toy hears
  // it (mutter drops the first key of a new remote-desktop keyboard here), then
  // 14 passes let go by (a full field at 2560 x 1920 runs fewer passes a
  // second than debounceGap allows for).
  [[nodiscard]] AssertionResult pressUntilHeard(const std::string& key) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const long heard = pressesHeard();
      const uint64_t passes = counter_.presents();
      if (!holdKey(key, e2e::tapSeconds)) return AssertionFailure() << input_.lastError();
      for (const double until = e2e::nowSeconds() + 1.0; pressesHeard() == heard && e2e::nowSeconds() < until;) {
        e2e::sleepSeconds(0.05);
      }
      if (pressesHeard() == heard) continue;
      if (!counter_.waitFor(passes + 15, 10.0)) return AssertionFailure() << "the passes stopped after " << key;
      return AssertionSuccess();
    }
    return AssertionFailure() << "the toy never heard " << key << " pressed";
  }
};

TEST_P(NativelyAtScaleTwo, DrawsAtTheMonitorsScaleAndItsKeysAct) {
  ASSERT_TRUE(launch({{"WAYLAND_DEBUG", "client"}}));
  ASSERT_TRUE(counter_.waitFor(30, 20.0)) << "expected 30 presents within 20 s; stderr tail: "
                                          << toy_.stderrText().substr(0, 2000);
  const std::string log = toy_.stderrText();
  const long window = windowSurface();
  ASSERT_NE(window, 0) << "no get_xdg_surface in the toy's protocol log";
  EXPECT_NE(log.find(".scale(2)"), std::string::npos) << "expected mutter to say its output is at scale 2";
  std::vector<e2e::AttachedFrame> frames;
  for (const e2e::AttachedFrame& f : e2e::attachedFrames(log)) {
    if (f.surface == window) frames.push_back(f);
  }
  std::printf("frames attached (all surfaces): %s\n", e2e::frameSizesIn(log).c_str());
  ASSERT_FALSE(frames.empty()) << "no frame attached to the window's surface wl_surface@" << window;
  EXPECT_EQ(frames.back().width, 2 * width);
  EXPECT_EQ(frames.back().height, 2 * height);
  const std::string bufferScale = "wl_surface@" + std::to_string(window) + ".set_buffer_scale(";
  EXPECT_EQ(e2e::lastRequest(log, bufferScale), bufferScale + "2)") << "the window's last buffer scale";

  std::string error;
  const e2e::ChildOptions as = session_.childOptions(session_.directory(), "", false);
  ASSERT_TRUE(input_.start(session_.installProgram(arguments.remote), error, as)) << error;
  // Blind, as nothing shows the picture: F3 (no ageing), F2 (no motion), then
  // F7 held until x.png shows a tenth of the field coloured.
  ASSERT_TRUE(pressUntilHeard("F3"));
  ASSERT_TRUE(pressUntilHeard("F2"));
  Image canvas;
  long dots = 0;
  for (int attempt = 0; attempt < 6 && dots * 10 <= fieldArea; ++attempt) {
    ASSERT_TRUE(holdKey("F7", 0.5)) << input_.lastError();
    ASSERT_TRUE(saveCanvas(canvas, error)) << error;
    dots = dotPixels(canvas);
  }
  std::printf("after F7: %ld pixels of dots in x.png\n", dots);
  EXPECT_GT(dots * 10, fieldArea) << "expected F7 to fill a tenth of the field";
  EXPECT_EQ(canvas.width, width);
  EXPECT_EQ(canvas.height, height);
  // Frozen: the canvas saved again a moment later is the same.
  Image again;
  e2e::sleepSeconds(0.5);
  ASSERT_TRUE(saveCanvas(again, error)) << error;
  long moved = 0;
  for (size_t i = 0; i < again.rgba.size() && again.rgba.size() == canvas.rgba.size(); i += 4) {
    moved += again.rgba[i + 3] != canvas.rgba[i + 3] ? 1 : 0;
  }
  EXPECT_EQ(moved, 0) << "expected F2 to have frozen the dots: x.png saved 0.5 s apart differs in that many pixels";

  const std::string jpg = work_ + "/x.jpg";
  ASSERT_TRUE(pressUntil("F11", [&] { return fs::exists(jpg); })) << "expected F11 to write x.jpg";
  Image photo;
  ASSERT_TRUE(e2e::readJpegFile(jpg, photo, error)) << error;
  EXPECT_EQ(photo.width, width) << "x.jpg keeps the picture's size at scale 2";
  EXPECT_EQ(photo.height, height) << "x.jpg keeps the picture's size at scale 2";
}

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
  return info.param == Desktop::Gnome ? "mutter" : "kwin";
}

// One instantiation per desktop, so CTest can label them apart ('Gnome/*', 'Kde/*').
INSTANTIATE_TEST_SUITE_P(Gnome, ThroughXWayland, ::testing::Values(Desktop::Gnome), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, ThroughXWayland, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Gnome, Natively, ::testing::Values(Desktop::Gnome), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, Natively, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, NativelyDriven, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, NativelyAtAFractionalScale, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Gnome, NativelyClicked, ::testing::Values(Desktop::Gnome), desktopName);
INSTANTIATE_TEST_SUITE_P(Gnome, NativelyAtScaleTwo, ::testing::Values(Desktop::Gnome), desktopName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-desktop");
  return RUN_ALL_TESTS();
}
