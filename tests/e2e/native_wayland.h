// native_wayland.h - the fixture of the end-to-end cases on native Wayland
// (wayland_e2e_test.cpp): the real toy (DISPLAY unset) in a headless sway of
// its own for each case, its window found in sway's tree, keys and pointer
// from the input client; a failing case keeps its screenshots, the toy's
// stderr and sway's log.
#pragma once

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

#include "drivers/screen_reading.h"
#include "drivers/wsession.h"
#include "suite_names.h"
#include "window_suite.h"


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
    ASSERT_TRUE(session_.start(error, options_)) << error;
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
    return waitForFirstFrame();
  }

  // Found again in sway's tree first: the window may have moved. On a scaled
  // output grim shoots at the device resolution; the shared steps read the
  // picture, so they get one device pixel of each picture pixel (its
  // top-left), unless deviceShots_.
  bool grab(Image& out, std::string& error) override {
    e2e::findWaylandWindow(session_, toy_.pid(), window_);
    if (!e2e::screenshotOutput(window_.content, out, error)) return false;
    const int logicalWidth = window_.content.right - window_.content.left;
    const int factor = logicalWidth > 0 ? out.width / logicalWidth : 1;
    if (!deviceShots_ && factor > 1 && out.width == factor * logicalWidth) out = everyNth(out, factor);
    return true;
  }

  static Image everyNth(const Image& in, int n) {
    Image out;
    out.width = in.width / n;
    out.height = in.height / n;
    out.encoded = in.encoded;
    out.rgba.reserve(in.rgba.size() / size_t(n) / size_t(n));
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const e2e::Rgba c = in.at(x * n, y * n);
        out.rgba.insert(out.rgba.end(), {c.r, c.g, c.b, c.a});
      }
    }
    return out;
  }
  bool keyDown(const std::string& key) override { return input_.keyDown(key); }
  bool keyUp(const std::string& key) override { return input_.keyUp(key); }
  bool holdKey(const std::string& key, double seconds) override { return input_.holdKey(key, seconds); }
  bool tapKey(const std::string& key, double seconds) override { return input_.tapKey(key, seconds); }
  std::string inputError(const std::string&) const override { return input_.lastError(); }

  // The toy started with a full field frozen and the help hidden, and A's
  // x.png read back into canvas: the picture a window's screenshot is held against.
  [[nodiscard]] AssertionResult startWithFrozenCanvas(Image& canvas) {
    if (AssertionResult started = startToy(); !started) return started;
    if (AssertionResult frozen = freezeFullField(); !frozen) return frozen;
    if (AssertionResult hidden = hideHelp(); !hidden) return hidden;
    const std::string png = work_ + "/x.png";
    if (!pressUntil("a", [&] { return fs::exists(png); })) return AssertionFailure() << "expected A to write x.png";
    std::string error;
    if (!e2e::readPngFile(png, canvas, error)) return AssertionFailure() << error;
    return AssertionSuccess();
  }

  // F8 held until the window shows no dot.
  [[nodiscard]] AssertionResult clearWithF8() {
    auto cleared = [](const Image& shot) { return nonWhite(shot, Rect{0, 0, shot.width, shot.height}) == 0; };
    if (!input_.keyDown("F8")) return AssertionFailure() << input_.lastError();
    Image empty;
    const bool emptied = waitForShot("cleared", 3.0, empty, cleared, false);
    if (!input_.keyUp("F8")) return AssertionFailure() << input_.lastError();
    if (!emptied) return AssertionFailure() << "expected F8 to clear the field";
    return AssertionSuccess();
  }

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

  e2e::WaylandOptions options_;  // the session's, set before SetUp
  bool deviceShots_ = false;     // grab gives screenshots at the output's device resolution
  e2e::WaylandSession session_;
  e2e::WaylandInput input_;
  e2e::Toy toy_;
  e2e::WaylandWindow window_;
  pid_t neighbour_ = -1;  // foot, in the cases that tile the toy beside it
  std::vector<std::pair<std::string, std::string>> extraEnv_;  // for the toy, besides the session's
  std::string binary_;
  std::string work_;
};
