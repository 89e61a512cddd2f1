// window_scaled.cpp - the real window on a HiDPI desktop: the toy takes the
// desktop's scale (2) and draws its frames at 2560 x 1920. Under Xvfb the
// desktop says so with Xft.dpi 192 in the display's resources (xrdb -merge,
// as X11 desktops do), on a screen large enough for the window; in sway the
// output is at scale 2. Each a full labelled field on the toy's own way of
// presenting (the framebuffer under Xvfb, wl_shm in sway), measured as the
// other rows are: passes per second, the toy's and the display server's CPU
// per pass from /proc; and the same desks at scale 1. The toy and the server
// run on two cores, as on a two-core machine. The desks alternate in rounds,
// so that the machine's load of the minute falls on all of them.
#include "window_scaled.h"

#include <dirent.h>  // Required for: opendir, readdir (a process's threads)
#include <sched.h>   // Required for: sched_getaffinity, sched_setaffinity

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

// Two of the cores this process may run on: the first two.
cpu_set_t twoCores() {
  cpu_set_t all, two;
  CPU_ZERO(&all);
  CPU_ZERO(&two);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return all;
  for (size_t cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &two);
    ++kept;
  }
  return two;
}

// Every thread of process pid kept to `cores`.
void keepTo(pid_t pid, const cpu_set_t& cores) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') sched_setaffinity(static_cast<pid_t>(std::atoi(e->d_name)), sizeof cores, &cores);
  }
  closedir(dir);
}

// This process on the two cores while it lives, so that a toy it starts
// meanwhile starts on them (and takes their number for its draw threads).
class OnTwoCores {
 public:
  OnTwoCores() {
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    const cpu_set_t two = twoCores();
    kept_ = sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~OnTwoCores() {
    if (kept_) sched_setaffinity(0, sizeof all_, &all_);
  }
  OnTwoCores(const OnTwoCores&) = delete;
  OnTwoCores& operator=(const OnTwoCores&) = delete;

 private:
  cpu_set_t all_{};
  bool kept_ = false;
};

// The toy started under Xvfb must not see the sway session's WAYLAND_DISPLAY,
// which starting that session set for this process: with it, the toy would
// open its window in sway.
bool startOnXvfb(const Options& o, const e2e::VirtualDisplay& display, const PresentCounter& presents,
                 CountedToy& t) {
  const char* set = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = set ? set : "";
  unsetenv("WAYLAND_DISPLAY");
  const OnTwoCores cores;
  const bool started = startCountedToy(o, display, presents, "scaled, Xvfb", {}, t);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  return started;
}

bool scaledOnXvfb(const Options& o, const e2e::VirtualDisplay& display, ScaledRow& row) {
  PresentCounter presents;
  if (!openCounter(presents, "scaled-xvfb")) return false;
  CountedToy t;
  if (!startOnXvfb(o, display, presents, t)) return false;
  keepTo(t.desk.server, twoCores());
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
  {
    const OnTwoCores cores;
    if (!startCountedToyInSway(o, session, input, presents, work, false, "scaled, sway", {}, t)) return false;
  }
  keepTo(t.desk.server, twoCores());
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

// One desk at one scale: an X display (Xft.dpi 192 at scale 2) and, with an
// input client, a sway whose output is at that scale.
struct ScaledDesks {
  int devicePerPicture = 2;
  e2e::VirtualDisplay display;
  e2e::WaylandSession session;
  e2e::WaylandInput input;
};

bool startDesks(const Options& o, ScaledDesks& d) {
  std::string error;
  const bool hidpi = d.devicePerPicture == 2;
  if (!d.display.start(error, hidpi ? scaledScreen : "1600x1200x24") || (hidpi && !mergeDpi(error))) {
    std::fprintf(stderr, "window bench: no X display at scale %d: %s\n", d.devicePerPicture, error.c_str());
    return false;
  }
  if (!o.inputClient.empty() && (!d.session.start(error, {.outputDevicePerLogical = d.devicePerPicture}) ||
                                 !d.input.start(o.inputClient, error))) {
    std::fprintf(stderr, "window bench: no Wayland desktop at scale %d: %s\n", d.devicePerPicture, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool runScaled(const Options& o, std::vector<ScaledRow>& rows) {
  ScaledDesks desks[2];
  desks[1].devicePerPicture = 1;
  for (ScaledDesks& d : desks) {
    if (!startDesks(o, d)) return false;
  }
  const bool onSway = !o.inputClient.empty();
  bool ok = true;
  for (int round = 1; round <= scaledRounds; ++round) {
    for (ScaledDesks& d : desks) {
      const bool hidpi = d.devicePerPicture == 2;
      ScaledRow x;
      x.desk = hidpi ? "Xvfb, Xft.dpi 192" : "Xvfb, Xft.dpi 96";
      x.devicePerPicture = d.devicePerPicture;
      x.round = round;
      ok = scaledOnXvfb(o, d.display, x) && ok;
      rows.push_back(x);
      if (!onSway) continue;
      ScaledRow w;
      w.desk = hidpi ? "sway, scale 2" : "sway, scale 1";
      w.devicePerPicture = d.devicePerPicture;
      w.round = round;
      ok = scaledOnSway(o, d.session, d.input, w) && ok;
      rows.push_back(w);
    }
  }
  return ok;
}
