// real_window.h - the fixture of the end-to-end cases on X11 (e2e_test.cpp,
// e2e_lifecycle_test.cpp, e2e_scale_test.cpp): the real toy in the virtual X
// display the program shares (Xvfb + openbox), each case in a fresh temporary
// working directory, its screenshots and the toy's stderr kept under
// failures/ when it fails; another window to take the focus away.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>  // Required for: chmod
#include <unistd.h>    // Required for: mkdtemp
#include <filesystem>
#include <set>
#include <string>

#include "drivers/screen_reading.h"
#include "drivers/xsession.h"
#include "suite_names.h"
#include "window_suite.h"

inline std::string displayError;  // why the shared display did not start

// The directory's entries, all levels, sorted; a directory ends in '/'.
inline std::string listing(const std::string& dir) {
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
  bool tapKey(const std::string& key, double seconds) override { return e2e::tapKey(key, seconds); }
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

// The virtual display every case of the program runs on.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The window is the picture's size unless a case gives the desktop a scale.
    unsetenv("GDK_SCALE");
    unsetenv("BRISOMEL_SCALE");
    if (!display_.start(displayError)) displayError = "virtual display: " + displayError;
  }
  void TearDown() override { display_.stop(); }

 private:
  e2e::VirtualDisplay display_;
};
