// window_wayland.cpp - the window benchmark on a Wayland desktop: a headless
// sway (software rendered, as the Wayland end-to-end tests start it), the toy
// in it natively and as an X client of its XWayland, measured in the same
// states as under Xvfb; then the start-ups of both, alternated.
#include "window_wayland.h"

#include <cstdio>
#include <string>

#include "drivers/wsession.h"

// Measures the toy inside one headless sway session, with its presents counted by a preloaded
// library that writes where a PresentCounter reads. A start sets up the child's environment, waits
// for the window and binds the desk's callbacks; measureStates then works the toy through that
// desk, and the stop asks sway to close it. The callbacks keep references to the session, the
// input and the SwayToy, so these must outlive the desk and the SwayToy must stay where it is.
// Start-up times take a separate, shorter path that counts from the toy's start to its first
// present.
bool startCountedToyInSway(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input,
                           const PresentCounter& presents, const std::string& work, bool throughXWayland,
                           const std::string& what, const std::vector<std::pair<std::string, std::string>>& extraEnv,
                           SwayToy& out) {
  e2e::ChildOptions options = session.childOptions(work, work + "/stderr.txt", throughXWayland);
  // Copies the session's user may read, wherever the build tree lies.
  options.setEnv.emplace_back("LD_PRELOAD", session.installProgram(o.counterLib));
  // The same path must reach the child and the reader, or the count would stay at zero here.
  options.setEnv.emplace_back("BRISOMEL_PRESENT_COUNTER", presents.path());
  options.setEnv.insert(options.setEnv.end(), extraEnv.begin(), extraEnv.end());
  std::string error;
  // The wait runs only once the toy has started, and either step leaves its reason in `error` for
  // the line below.
  if (!out.toy.start(session.installProgram(o.toy), options, error) ||
      !e2e::waitForWaylandWindow(session, out.toy, 15.0, out.window, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (%s): %s\n%s", what.c_str(), error.c_str(),
                 out.toy.stderrText().c_str());
    return false;
  }
  out.desk.holdKey = [&input](const std::string& key, double hold) { input.holdKey(key, hold); };
  out.desk.shot = [&session, &out](e2e::Image& img) {
    std::string ignored;
    // The window is looked up again before each shot, so that the crop follows its present place
    // in the output. The result is not checked, and the shot uses what out.window then holds.
    e2e::findWaylandWindow(session, out.toy.pid(), out.window);
    return e2e::screenshotOutput(out.window.content, img, ignored);
  };
  out.desk.server = session.compositorPid();
  // -1 marks a native run, which has no XWayland process to charge CPU time to.
  out.desk.xwayland = throughXWayland ? session.xwaylandPid() : -1;
  return true;
}

void stopCountedToyInSway(const e2e::WaylandSession& session, SwayToy& t) {
  session.swaymsg({"[pid=" + std::to_string(t.toy.pid()) + "]", "kill"});
  // Closing through sway lets the toy end by itself; anything but a 0 within 5 s leads to kill.
  if (t.toy.waitExit(5.0) != 0) t.toy.kill();
}

namespace {

// One toy in the sway session: natively, or through its XWayland; `present`
// is BRISOMEL_PRESENT ("" for the toy's own choice).
bool runOnWayland(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input,
                  bool throughXWayland, const std::string& present, std::vector<Row>& rows) {
  const std::string label = std::string(throughXWayland ? "xwayland" : "wayland") + ", " +
                            (present.empty() ? "auto" : present);
  PresentCounter presents;
  if (!openCounter(presents, throughXWayland ? "xwayland-" + present : "wayland-" + present)) return false;
  const std::string work = session.makeDirectory(throughXWayland ? "xwork" + present : "work" + present);
  std::vector<std::pair<std::string, std::string>> env;
  // The variable is left out altogether for the toy's own choice, not set to an empty string.
  if (!present.empty()) env.emplace_back("BRISOMEL_PRESENT", present);
  SwayToy t;
  if (!startCountedToyInSway(o, session, input, presents, work, throughXWayland, label, env, t)) return false;
  measureStates(o, t.toy, t.desk, presents, label, false, rows, nullptr);
  stopCountedToyInSway(session, t);
  return true;
}

// Times one start. `ms` and `rss` are meaningful only when it returns true, that is when a present
// was counted.
bool startOnWayland(const Options& o, const e2e::WaylandSession& session, bool throughXWayland, double& ms,
                    double& rss) {
  PresentCounter presents;
  if (!openCounter(presents, throughXWayland ? "xwayland-start-up" : "wayland-start-up")) return false;
  const std::string work = session.makeDirectory("start-up");
  e2e::ChildOptions options = session.childOptions(work, work + "/stderr.txt", throughXWayland);
  options.setEnv.emplace_back("LD_PRELOAD", session.installProgram(o.counterLib));
  options.setEnv.emplace_back("BRISOMEL_PRESENT_COUNTER", presents.path());
  const std::string binary = session.installProgram(o.toy);  // before the clock starts
  e2e::Toy toy;
  std::string error;
  if (!toy.start(binary, options, error)) return false;
  // Polls every half millisecond, which bounds how finely the first picture is timed. The loop
  // also ends if the toy exits or 10 s have passed.
  while (presents.presents() == 0 && toy.running() && e2e::nowSeconds() - toy.startedAt() < 10.0) {
    e2e::sleepSeconds(0.0005);
  }
  // The clock is read before the pause below, so the second spent waiting for the RSS reading is
  // not part of the time.
  ms = (e2e::nowSeconds() - toy.startedAt()) * 1000.0;
  const bool shown = presents.presents() > 0;
  e2e::sleepSeconds(1.0);
  rss = e2e::residentMegabytes(toy.pid());
  session.swaymsg({"[pid=" + std::to_string(toy.pid()) + "]", "kill"});
  if (toy.waitExit(5.0) != 0) toy.kill();
  return shown;
}

bool measureWaylandStartUp(const Options& o, const e2e::WaylandSession& session, WaylandStartUp& out) {
  for (int run = 0; run < waylandStartUpRuns; ++run) {
    // Both kinds take turns within a round, so a slow drift of the machine's load falls on both
    // alike.
    for (const bool throughXWayland : {false, true}) {
      double ms = 0.0, rss = 0.0;
      if (!startOnWayland(o, session, throughXWayland, ms, rss)) {
        std::fprintf(stderr, "window bench: the toy showed nothing at start-up on Wayland (%s)\n",
                     throughXWayland ? "XWayland" : "native");
        return false;
      }
      (throughXWayland ? out.xwaylandMs : out.nativeMs).push_back(ms);
      (throughXWayland ? out.xwaylandRssMb : out.nativeRssMb).push_back(rss);
    }
  }
  return true;
}

}  // namespace

bool runWayland(const Options& o, std::vector<Row>& rows, WaylandStartUp& startUp) {
  e2e::WaylandSession session;
  e2e::WaylandInput input;
  std::string error;
  if (!session.start(error, {.xwayland = true}) || !input.start(o.inputClient, error)) {
    std::fprintf(stderr, "window bench: no Wayland desktop: %s\n", error.c_str());
    return false;
  }
  bool ok = runOnWayland(o, session, input, false, "", rows);
  // The call stands left of `&&`, so XWayland is still measured after a failed native run; the
  // start-ups below follow the same pattern.
  ok = runOnWayland(o, session, input, true, "", rows) && ok;
  return measureWaylandStartUp(o, session, startUp) && ok;
}
