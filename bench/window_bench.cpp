// window_bench.cpp - what the real window costs, measured from outside as a
// user's machine feels it: the toy in a virtual X display (Xvfb + openbox, as
// `make run` starts it without a display), each way of presenting forced in
// turn, in four states. For each: passes per second (presents counted by a
// preloaded library, present_counter.c), the toy's CPU per pass (all its
// threads) and the X server's, both from /proc.
//
// Start-up, on the same display: time from exec to the first present, the
// toy's memory (RSS) and threads once it runs, with the toy's own choice of
// presenting (BRISOMEL_PRESENT unset) and with the framebuffer forced, the
// runs alternated; medians.
//
// Then the same toy on a Wayland desktop (a headless sway, software rendered,
// as the Wayland end-to-end tests start it): natively (our own Wayland
// client) and as an X client of XWayland inside the same sway. There the
// compositor's CPU (and XWayland's) take the X server's place, and the toy's
// memory (RSS) is shown too; then the start-ups of both, alternated.
//
// Run: brisomel_window_bench --toy=PATH --counter-lib=PATH [--input=PATH]
// [--headless=JSON] [--seconds=S] [--held-only] [--only=starts|wayland|busy|scaled]. --input names the Wayland tests' input
// client (brisomel_wl_input); without it the Wayland rows are left out. With
// the headless benchmark's JSON output the tables show each state's CPU
// against its BM_Pass median.
//
// The full labelled field on the framebuffer is also measured in five starts
// of the toy of their own, each held against the target, and against the
// headless pass and a frame's copy timed after the frame loop's sleep (the
// pass once cost more in some starts than in others). --only=starts measures
// that and nothing else; --only=wayland measures the Wayland rows alone.
//
// Under Xvfb it also shows whether a save holds the picture up: the longest
// gap between two presents in a second of a full labelled field as it runs,
// and in a second that starts with A (x.png) or F11 (x.jpg), the saves being
// written beside the frame loop; also with two busy processes beside it. And
// with those two busy processes, the framebuffer way: A, then F11, held for
// 5 s (a save every 14 passes), each with the longest gap between presents,
// the passes per second and when the last file was on disk after the release.
// --held-only measures those rows alone, for a quick comparison of two toys.
//
// The busy machine (window_busy.cpp): a full labelled field with two busy
// processes, the frame loop's priority raised as the toy asks for it and left
// alone (BRISOMEL_PRIORITY=normal), alternated; presents per second, late
// presents and the longest gap, under Xvfb and natively in sway.
// --only=busy measures that alone.
//
// A HiDPI desktop (window_scaled.cpp): the toy at scale 2 with a full
// labelled field, under Xvfb at Xft.dpi 192 and natively in sway with its
// output at scale 2, alternated in rounds; each held against the headless
// pass and copy at scale 2 after a sleep. --only=scaled measures that alone.
//
// This file runs the whole and the toys under Xvfb; how a toy is measured is
// window_measure.cpp's, the Wayland rows window_wayland.cpp's, the tables
// window_tables.cpp's.
#include <cstdio>
#include <cstdlib>  // Required for: mkdtemp, atof
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/xsession.h"
#include "window_busy.h"
#include "window_measure.h"
#include "window_scaled.h"
#include "window_tables.h"
#include "window_wayland.h"

namespace fs = std::filesystem;

namespace {

bool runPath(const Options& o, const e2e::VirtualDisplay& display, const std::string& path,
             std::vector<Row>& rows, std::vector<SaveGaps>& gaps, std::vector<HeldSave>& heldRows) {
  PresentCounter presents;
  if (!openCounter(presents, path)) return false;
  // A directory of this run's own: another run of the benchmark may be removing its own.
  std::string work = (fs::temp_directory_path() / ("brisomel-window-bench-" + path + "-XXXXXX")).string();
  if (!mkdtemp(work.data())) return false;
  e2e::ToyOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  options.setEnv = {{"BRISOMEL_PRESENT", path}, {"LD_PRELOAD", o.counterLib},
                    {"BRISOMEL_PRESENT_COUNTER", presents.path()}};
  e2e::Toy toy;
  std::string error;
  if (!toy.start(o.toy, options, error) || !toy.findWindow(15.0, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (%s): %s\n", path.c_str(), error.c_str());
    return false;
  }
  Desk desk;
  desk.holdKey = [](const std::string& key, double hold) { e2e::holdKey(key, hold); };
  desk.shot = [&](e2e::Image& img) {
    std::string ignored;
    return e2e::screenshot(toy.window(), img, ignored);
  };
  desk.server = display.serverPid();
  HeldRows held{work, {}};
  measureStates(o, toy, desk, presents, path, true, rows, &gaps, path == "framebuffer" ? &held : nullptr);
  heldRows.insert(heldRows.end(), held.rows.begin(), held.rows.end());
  e2e::closeWindow(toy.window());
  if (toy.waitExit(5.0) != 0) toy.kill();
  fs::remove_all(work);
  return true;
}

// --- Five starts of the same field -------------------------------------------------

bool startFieldOnce(const Options& o, const e2e::VirtualDisplay& display, FieldStart& out) {
  PresentCounter presents;
  if (!openCounter(presents, "starts")) return false;
  CountedToy t;
  if (!startCountedToy(o, display, presents, "five starts", {}, t)) return false;
  fillField(t.desk);
  out.sample = measure(t.toy, t.desk, presents, o.seconds);
  stopCountedToy(t);
  return true;
}

bool measureFieldStarts(const Options& o, const e2e::VirtualDisplay& display, std::vector<FieldStart>& starts) {
  for (int run = 0; run < fieldStarts; ++run) {
    FieldStart s;
    if (!startFieldOnce(o, display, s)) return false;
    starts.push_back(s);
  }
  return true;
}

// --- Start-up ---------------------------------------------------------------------

bool startOnce(const Options& o, const std::string& setting, StartUp& out) {
  PresentCounter presents;
  if (!openCounter(presents, "start-up")) return false;
  std::string work = (fs::temp_directory_path() / "brisomel-window-bench-start-up-XXXXXX").string();
  if (!mkdtemp(work.data())) return false;
  e2e::ToyOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  // Drawn on one thread, so that the threads counted are the toy's others
  // (the draw workers add one per core).
  options.setEnv = {{"LD_PRELOAD", o.counterLib}, {"BRISOMEL_PRESENT_COUNTER", presents.path()},
                    {"BRISOMEL_DRAW_THREADS", "1"}};
  if (!setting.empty()) options.setEnv.emplace_back("BRISOMEL_PRESENT", setting);
  e2e::Toy toy;
  std::string error;
  if (!toy.start(o.toy, options, error)) return false;
  while (presents.presents() == 0 && toy.running() && e2e::nowSeconds() - toy.startedAt() < 10.0) {
    e2e::sleepSeconds(0.0005);
  }
  out.firstPictureMs = (e2e::nowSeconds() - toy.startedAt()) * 1000.0;
  const bool shown = presents.presents() > 0;
  e2e::sleepSeconds(1.0);
  out.rssMb = e2e::residentMegabytes(toy.pid());
  out.threads = static_cast<int>(e2e::statusNumber(toy.pid(), "Threads:"));
  toy.kill();
  fs::remove_all(work);
  return shown;
}

bool measureStartUp(const Options& o, std::vector<StartUpRow>& rows) {
  rows = {{"", {}}, {"framebuffer", {}}};
  for (int run = 0; run < startUpRuns; ++run) {
    for (StartUpRow& row : rows) {
      StartUp s;
      if (!startOnce(o, row.setting, s)) {
        std::fprintf(stderr, "window bench: the toy showed nothing at start-up (%s)\n",
                     row.setting.empty() ? "unset" : row.setting.c_str());
        return false;
      }
      row.runs.push_back(s);
    }
  }
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--toy=", 0) == 0) o.toy = a.substr(6);
    else if (a.rfind("--counter-lib=", 0) == 0) o.counterLib = a.substr(14);
    else if (a.rfind("--headless=", 0) == 0) o.headlessJson = a.substr(11);
    else if (a.rfind("--input=", 0) == 0) o.inputClient = a.substr(8);
    else if (a.rfind("--seconds=", 0) == 0) o.seconds = std::atof(a.c_str() + 10);
    else if (a == "--held-only") o.heldOnly = true;
    else if (a == "--only=starts") o.startsOnly = true;
    else if (a == "--only=wayland") o.waylandOnly = true;
    else if (a == "--only=busy") o.busyOnly = true;
    else if (a == "--only=scaled") o.scaledOnly = true;
    else return false;
  }
  return !o.toy.empty() && !o.counterLib.empty() && o.seconds > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s --toy=PATH --counter-lib=PATH [--input=PATH] [--headless=JSON] [--seconds=S] "
                 "[--held-only] [--only=starts|wayland|busy|scaled]\n",
                 argv[0]);
    return 2;
  }
  o.counterLib = fs::absolute(o.counterLib).string();
  o.toy = fs::absolute(o.toy).string();
  if (!o.inputClient.empty()) o.inputClient = fs::absolute(o.inputClient).string();
  if (o.waylandOnly) {
    std::vector<Row> waylandRows;
    WaylandStartUp waylandStartUp;
    const double passMs = headlessPassMs(o.headlessJson);
    const bool ok = !o.inputClient.empty() && runWayland(o, waylandRows, waylandStartUp);
    if (!waylandRows.empty()) {
      printWaylandTable(waylandRows, passMs);
      printWaylandStartUp(waylandStartUp);
      judgeWayland(waylandRows, waylandStartUp, passMs);
    }
    return ok ? 0 : 1;
  }
  if (o.scaledOnly) {
    std::vector<ScaledRow> scaled;
    const bool ok = runScaled(o, scaled);
    printScaledTable(scaled, headlessAfterSleepAtScale2(o.headlessJson), headlessAfterSleep(o.headlessJson), o.seconds);
    return ok ? 0 : 1;
  }
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error)) {
    std::fprintf(stderr, "window bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<Row> rows, waylandRows;
  WaylandStartUp waylandStartUp;
  std::vector<SaveGaps> gaps;
  std::vector<HeldSave> held;
  std::vector<StartUpRow> startUpRows;
  std::vector<FieldStart> starts;
  const double passMs = headlessPassMs(o.headlessJson);
  if (o.startsOnly) {
    const bool measured = measureFieldStarts(o, display, starts);
    display.stop();
    printFieldStarts(starts, headlessAfterSleep(o.headlessJson), passMs);
    return measured ? 0 : 1;
  }
  std::vector<BusyRun> busy;
  if (o.busyOnly) {
    const bool measured = runBusyMachine(o, display, busy);
    display.stop();
    printBusyTable(busy);
    return measured ? 0 : 1;
  }
  bool ok = true;
  if (o.heldOnly) {
    ok = runPath(o, display, "framebuffer", rows, gaps, held);
    printHeldTable(held);
    return ok ? 0 : 1;
  }
  for (const char* path : {"framebuffer", "gpu"}) ok = runPath(o, display, path, rows, gaps, held) && ok;
  ok = measureFieldStarts(o, display, starts) && ok;
  ok = measureStartUp(o, startUpRows) && ok;
  ok = runBusyMachine(o, display, busy) && ok;
  display.stop();
  if (!o.inputClient.empty()) ok = runWayland(o, waylandRows, waylandStartUp) && ok;
  std::vector<ScaledRow> scaled;
  ok = runScaled(o, scaled) && ok;
  printTable(rows, passMs);
  printFieldStarts(starts, headlessAfterSleep(o.headlessJson), passMs);
  printGapTable(gaps);
  printHeldTable(held);
  printStartUpTable(startUpRows);
  printBusyTable(busy);
  if (!waylandRows.empty()) {
    printWaylandTable(waylandRows, passMs);
    printWaylandStartUp(waylandStartUp);
    judgeWayland(waylandRows, waylandStartUp, passMs);
  }
  printScaledTable(scaled, headlessAfterSleepAtScale2(o.headlessJson), headlessAfterSleep(o.headlessJson), o.seconds);
  return ok ? 0 : 1;
}
