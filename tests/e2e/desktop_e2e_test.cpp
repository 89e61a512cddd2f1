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
// --input=PATH/TO/brisomel_wl_input (CTest passes them), --gtest_filter='Gnome/*'
// or 'Kde/*' for one desktop.
#include <gtest/gtest.h>
#include <signal.h>  // Required for: kill

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "desktop_session.h"
#include "wsession.h"
#include "screen_reading.h"
#include "window_suite.h"

namespace e2e {
// How GoogleTest names the parameter in listings and failures.
void PrintTo(Desktop desktop, std::ostream* out) { *out << compositorOf(desktop); }
}  // namespace e2e

namespace fs = std::filesystem;
using e2e::Desktop;
using e2e::Image;
using e2e::Rect;
using namespace e2e::screen;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

e2e::SuiteArguments arguments;

// Pixels of `area` that differ between two pictures of the window.
long changedIn(const Image& a, const Image& b, Rect area) {
  return countWhere(area, [&](int x, int y) {
    const e2e::Rgba p = a.at(x, y), q = b.at(x, y);
    return p.r != q.r || p.g != q.g || p.b != q.b;
  });
}

// --- The fixture ------------------------------------------------------------------
class DesktopSuite : public e2e::WindowSuite, public ::testing::WithParamInterface<Desktop> {
 public:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(artefactDir(arguments.failures), ignored);
    ASSERT_FALSE(arguments.toy.empty()) << "pass the toy's path as --toy=PATH";
    std::string error;
    ASSERT_TRUE(session_.start(GetParam(), error)) << error;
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
  [[nodiscard]] AssertionResult launch() {
    std::string error;
    if (arguments.counter.empty()) return AssertionFailure() << "pass the present counter as --counter=PATH";
    if (!counter_.create(session_.directory() + "/presents", error)) return AssertionFailure() << error;
    e2e::ChildOptions options = session_.childOptions(work_, stderrPath(), false);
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
  [[nodiscard]] AssertionResult startToy() {
    if (AssertionResult launched = launch(); !launched) return launched;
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

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
  return info.param == Desktop::Gnome ? "mutter" : "kwin";
}

// One instantiation per desktop, so CTest can label them apart ('Gnome/*', 'Kde/*').
INSTANTIATE_TEST_SUITE_P(Gnome, ThroughXWayland, ::testing::Values(Desktop::Gnome), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, ThroughXWayland, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Gnome, Natively, ::testing::Values(Desktop::Gnome), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, Natively, ::testing::Values(Desktop::Kde), desktopName);
INSTANTIATE_TEST_SUITE_P(Kde, NativelyDriven, ::testing::Values(Desktop::Kde), desktopName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-desktop");
  return RUN_ALL_TESTS();
}
