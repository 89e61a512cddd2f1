// window_scaled.cpp - the real window on a HiDPI desktop: the toy takes the
// desktop's scale (2) and draws its frames at 2560 x 1920. Under Xvfb the
// desktop says so with Xft.dpi 192 in the display's resources (xrdb -merge,
// as X11 desktops do), on a screen large enough for the window; in sway the
// output is at scale 2. Each a full labelled field on the toy's own way of
// presenting (the framebuffer under Xvfb, wl_shm in sway), measured as the
// other rows are: passes per second, the toy's and the display server's CPU
// per pass from /proc. The two desks alternate in rounds, so that the
// machine's load of the minute falls on both.
#include "window_scaled.h"

#include <cstdio>
#include <cstdlib>  // Required for: getenv, setenv, unsetenv
#include <filesystem>
#include <string>

#include "drivers/wsession.h"
#include "window_wayland.h"

namespace fs = std::filesystem;

namespace {

// Wide and tall enough for the 2560 x 1920 window and the window manager's frame.
constexpr const char* scaledScreen = "2800x2200x24";

// Xft.dpi 192 in the display's resources (the display named in DISPLAY).
bool mergeDpi(std::string& error) {
  const std::string resources = (fs::temp_directory_path() / "brisomel-window-bench-xft-dpi").string();
  if (!e2e::writeFile(resources, "Xft.dpi:\t192\n")) {
    error = "cannot write " + resources;
    return false;
  }
  const e2e::CommandResult merged = e2e::runCommand({"xrdb", "-nocpp", "-merge", resources});
  fs::remove(resources);
  if (merged.status != 0) error = "xrdb -merge: " + merged.err;
  return merged.status == 0;
}

// The toy started under Xvfb must not see the sway session's WAYLAND_DISPLAY,
// which starting that session set for this process: with it, the toy would
// open its window in sway.
bool startOnXvfb(const Options& o, const e2e::VirtualDisplay& display, const PresentCounter& presents,
                 CountedToy& t) {
  const char* set = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = set ? set : "";
  unsetenv("WAYLAND_DISPLAY");
  const bool started = startCountedToy(o, display, presents, "scale 2, Xvfb", {}, t);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  return started;
}

bool scaledOnXvfb(const Options& o, const e2e::VirtualDisplay& display, ScaledRow& row) {
  PresentCounter presents;
  if (!openCounter(presents, "scaled-xvfb")) return false;
  CountedToy t;
  if (!startOnXvfb(o, display, presents, t)) return false;
  fillField(t.desk);
  row.sample = measure(t.toy, t.desk, presents, o.seconds);
  e2e::Image shot;
  std::string ignored;
  if (e2e::screenshot(t.toy.window(), shot, ignored)) {
    row.frameWidth = shot.width;
    row.frameHeight = shot.height;
  }
  stopCountedToy(t);
  return row.sample.passesPerSecond > 0.0;
}

bool scaledOnSway(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input, ScaledRow& row) {
  PresentCounter presents;
  if (!openCounter(presents, "scaled-wayland")) return false;
  const std::string work = session.makeDirectory("scaled");
  SwayToy t;
  if (!startCountedToyInSway(o, session, input, presents, work, false, "scale 2, sway", {}, t)) return false;
  fillField(t.desk);
  row.sample = measure(t.toy, t.desk, presents, o.seconds);
  e2e::Image shot;
  std::string error;
  if (e2e::findWaylandWindow(session, t.toy.pid(), t.window) && e2e::screenshotOutput(t.window.content, shot, error)) {
    row.frameWidth = shot.width;
    row.frameHeight = shot.height;
  }
  stopCountedToyInSway(session, t);
  return row.sample.passesPerSecond > 0.0;
}

}  // namespace

bool runScaled(const Options& o, std::vector<ScaledRow>& rows) {
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error, scaledScreen) || !mergeDpi(error)) {
    std::fprintf(stderr, "window bench: no X display at Xft.dpi 192: %s\n", error.c_str());
    return false;
  }
  const bool onSway = !o.inputClient.empty();
  e2e::WaylandSession session;
  e2e::WaylandInput input;
  if (onSway && (!session.start(error, {.outputDevicePerLogical = 2}) || !input.start(o.inputClient, error))) {
    std::fprintf(stderr, "window bench: no Wayland desktop at scale 2: %s\n", error.c_str());
    return false;
  }
  bool ok = true;
  for (int round = 1; round <= scaledRounds; ++round) {
    ScaledRow x;
    x.desk = "Xvfb, Xft.dpi 192";
    x.round = round;
    ok = scaledOnXvfb(o, display, x) && ok;
    rows.push_back(x);
    if (!onSway) continue;
    ScaledRow w;
    w.desk = "sway, scale 2";
    w.round = round;
    ok = scaledOnSway(o, session, input, w) && ok;
    rows.push_back(w);
  }
  return ok;
}
