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
// [--headless=JSON] [--seconds=S] [--held-only] [--only=starts|wayland]. --input names the Wayland tests' input
// client (brisomel_wl_input); without it the Wayland rows are left out. With
// the headless benchmark's JSON output the tables show each state's CPU
// against its BM_Pass median.
//
// The full labelled field on the framebuffer is also measured in five starts
// of the toy of their own, each held against the target: a start's buffers
// land elsewhere in memory, and the pass once cost more in some starts than
// in others. --only=starts measures that and nothing else; --only=wayland
// measures the Wayland rows alone.
//
// Under Xvfb it also shows whether a save holds the picture up: the longest
// gap between two presents in a second of a full labelled field as it runs,
// and in a second that starts with A (x.png) or F11 (x.jpg), the saves being
// written beside the frame loop; also with two busy processes beside it. And
// with those two busy processes, the framebuffer way: A, then F11, held for
// 5 s (a save every 14 passes), each with the longest gap between presents,
// the passes per second and when the last file was on disk after the release.
// --held-only measures those rows alone, for a quick comparison of two toys.
#include <signal.h>    // Required for: kill
#include <sys/mman.h>  // Required for: mmap
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, sysconf, ftruncate

#include <sys/stat.h>  // Required for: chmod, stat

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen_reading.h"
#include "targets.h"
#include "wsession.h"
#include "xsession.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string toy;
  std::string counterLib;
  std::string inputClient;
  std::string headlessJson;
  double seconds = 6.0;
  bool heldOnly = false;    // --held-only: the held-key rows alone (framebuffer way)
  bool startsOnly = false;  // --only=starts: the five starts and nothing else
  bool waylandOnly = false;  // --only=wayland: the Wayland rows and nothing else
};

struct Sample {
  double passesPerSecond = 0.0;
  double toyMsPerPass = 0.0;
  double serverMsPerPass = 0.0;    // the X server, or the compositor
  double xwaylandMsPerPass = 0.0;  // XWayland, when the toy is its client
  double coloured = 0.0;  // share of the field below the help that dots cover
  double rssMb = 0.0;     // the toy's resident memory at the end
  double sumMsPerPass() const { return toyMsPerPass + serverMsPerPass + xwaylandMsPerPass; }
};

struct Row {
  std::string path;
  std::string state;
  Sample sample;
};

// How the benchmark reaches a toy's window: keys, a screenshot of it, and the
// processes that show it.
struct Desk {
  std::function<void(const std::string& key, double hold)> holdKey;
  std::function<bool(e2e::Image&)> shot;
  pid_t server = -1;    // the X server or the compositor
  pid_t xwayland = -1;  // or -1
};

// A 16-byte file the toy's preloaded counter keeps its presents and the
// longest gap between two of them in (present_counter.c), mapped here.
class PresentCounter {
 public:
  bool open(const std::string& name) {
    path_ = (fs::temp_directory_path() / ("brisomel-presents-" + name)).string();
    std::FILE* f = std::fopen(path_.c_str(), "w+");
    if (!f) return false;
    // The toy may run as another user (on Wayland, as root, nobody).
    const bool sized = ftruncate(fileno(f), bytes) == 0 && chmod(path_.c_str(), 0666) == 0;
    void* mapped = sized ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0) : MAP_FAILED;
    std::fclose(f);
    if (mapped == MAP_FAILED) return false;
    words_ = static_cast<volatile uint64_t*>(mapped);
    return true;
  }
  ~PresentCounter() {
    if (words_) munmap(const_cast<uint64_t*>(words_), bytes);
    if (!path_.empty()) fs::remove(path_);
  }
  const std::string& path() const { return path_; }
  uint64_t count() const { return words_[0]; }
  // The longest gap between two presents since the last restartGap, in ms.
  double longestGapMs() const { return static_cast<double>(words_[1]) / 1e6; }
  void restartGap() { __atomic_store_n(const_cast<uint64_t*>(&words_[1]), 0, __ATOMIC_RELAXED); }

 private:
  static constexpr size_t bytes = 16;
  std::string path_;
  volatile uint64_t* words_ = nullptr;
};

// Processes that keep every core busy while they live.
class BusyLoad {
 public:
  explicit BusyLoad(int count) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> pids_;
};

// The share of the field (below the help, inside the walls) that dots cover.
double colouredShare(const Desk& desk) {
  e2e::Image img;
  if (!desk.shot(img) || img.width < 1280 || img.height < 960) return -1.0;
  return static_cast<double>(e2e::screen::colouredInField(img)) / static_cast<double>(e2e::screen::fieldArea);
}

// A number of /proc/PID/status ("VmRSS:" in kB, "Threads:"); 0 if unreadable.
double statusNumber(pid_t pid, const std::string& field) {
  std::string status;
  if (!e2e::readFile("/proc/" + std::to_string(pid) + "/status", status)) return 0.0;
  const size_t at = status.find(field);
  return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + field.size());
}

// Resident memory of a process, in MB.
double rssMb(pid_t pid) { return statusNumber(pid, "VmRSS:") / 1024.0; }

Sample measure(const e2e::Toy& toy, const Desk& desk, const PresentCounter& presents, double seconds) {
  const double ticksPerMs = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
  auto ticks = [](pid_t pid) { return pid > 0 ? e2e::processCpuTicks(pid) : 0L; };
  const long toyFrom = toy.cpuTicks(), serverFrom = ticks(desk.server), xwaylandFrom = ticks(desk.xwayland);
  const uint64_t presentsFrom = presents.count();
  const double from = e2e::nowSeconds();
  e2e::sleepSeconds(seconds);
  const double elapsed = e2e::nowSeconds() - from;
  const double passes = static_cast<double>(presents.count() - presentsFrom);
  Sample s;
  s.rssMb = rssMb(toy.pid());
  if (passes <= 0.0) return s;
  s.passesPerSecond = passes / elapsed;
  s.toyMsPerPass = static_cast<double>(toy.cpuTicks() - toyFrom) / ticksPerMs / passes;
  s.serverMsPerPass = static_cast<double>(ticks(desk.server) - serverFrom) / ticksPerMs / passes;
  s.xwaylandMsPerPass = static_cast<double>(ticks(desk.xwayland) - xwaylandFrom) / ticksPerMs / passes;
  return s;
}

// The longest gap between two presents, in ms, in seconds of the picture as
// it runs and in seconds that start with A or F11: each the median of the
// rounds, and the worst round.
struct SaveGaps {
  std::string path;
  std::string state;
  double runningMs = 0.0, aMs = 0.0, f11Ms = 0.0;
  double runningWorstMs = 0.0, aWorstMs = 0.0, f11WorstMs = 0.0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Rounds of: a second as it runs, a second from A, a second from F11 (the
// debounce is long open at each key).
SaveGaps measureSaveGaps(const Desk& desk, PresentCounter& presents, const std::string& path,
                         const std::string& state) {
  constexpr int rounds = 5;
  constexpr double window = 1.0, hold = 0.1;
  std::vector<double> running, a, f11;
  auto longestGapIn = [&](const char* key) {
    presents.restartGap();
    if (key) desk.holdKey(key, hold);
    e2e::sleepSeconds(key ? window - hold : window);
    return presents.longestGapMs();
  };
  for (int round = 0; round < rounds; ++round) {
    running.push_back(longestGapIn(nullptr));
    a.push_back(longestGapIn("a"));
    f11.push_back(longestGapIn("F11"));
  }
  SaveGaps g{path, state};
  g.runningMs = median(running);
  g.aMs = median(a);
  g.f11Ms = median(f11);
  g.runningWorstMs = *std::max_element(running.begin(), running.end());
  g.aWorstMs = *std::max_element(a.begin(), a.end());
  g.f11WorstMs = *std::max_element(f11.begin(), f11.end());
  return g;
}

// A key held for seconds of a full labelled field on a busy machine.
struct HeldSave {
  std::string key;
  std::string file;
  double longestGapMs = 0.0;
  double passesPerSecond = 0.0;
  double lastFileSeconds = -1.0;  // after the release; -1: never written
};

constexpr double heldSeconds = 5.0;

// The file's identity and time: a save renames a new file over it.
struct FileStamp {
  ino_t inode = 0;
  timespec changed{};
  bool operator!=(const FileStamp& o) const {
    return inode != o.inode || changed.tv_sec != o.changed.tv_sec || changed.tv_nsec != o.changed.tv_nsec;
  }
};

FileStamp stampOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_ctim};
}

// Holds the key, then watches the file until it has not changed for a while:
// the time of its last change after the release. With no key (""), the
// same seconds as the picture runs: what the machine allows without saves.
HeldSave measureHeldSave(const Desk& desk, PresentCounter& presents, const std::string& work,
                         const std::string& key, const std::string& file) {
  constexpr double settled = 3.0;  // no change for this long: the last save is in
  HeldSave h{key, file};
  const std::string path = work + "/" + file;
  presents.restartGap();
  const uint64_t from = presents.count();
  const double start = e2e::nowSeconds();
  if (key.empty()) {
    e2e::sleepSeconds(heldSeconds);
  } else {
    desk.holdKey(key, heldSeconds);
  }
  const double released = e2e::nowSeconds();
  h.passesPerSecond = static_cast<double>(presents.count() - from) / (released - start);
  h.longestGapMs = presents.longestGapMs();
  if (key.empty()) return h;
  FileStamp last = stampOf(path);
  double lastChange = last.inode ? released : -1.0;
  while (e2e::nowSeconds() - std::max(lastChange, released) < settled) {
    e2e::sleepSeconds(0.002);
    const FileStamp now = stampOf(path);
    if (now != last) {
      last = now;
      lastChange = e2e::nowSeconds();
    }
  }
  h.lastFileSeconds = lastChange < 0.0 ? -1.0 : lastChange - released;
  return h;
}

// A debounced key, then time for it to act (14 passes) and settle.
void press(const Desk& desk, const std::string& key, double hold = 0.1) {
  desk.holdKey(key, hold);
  e2e::sleepSeconds(0.6);
}

// The states every toy is measured in: an empty pool with the help, then a
// full labelled field (cost rate 0, so that it stays full). With `more`, also
// under load and with the help hidden.
// held: where the held keys' rows go, with the toy's working directory; null for none.
struct HeldRows {
  std::string work;
  std::vector<HeldSave> rows;
};

// As the picture runs, then A held, then F11 held.
void measureHeldSaves(const Desk& desk, PresentCounter& presents, HeldRows& held) {
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "", ""));
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "a", "x.png"));
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "F11", "x.jpg"));
}

void measureStates(const Options& o, const e2e::Toy& toy, const Desk& desk, PresentCounter& presents,
                   const std::string& path, bool more, std::vector<Row>& rows, std::vector<SaveGaps>* gaps,
                   HeldRows* held = nullptr) {
  e2e::sleepSeconds(1.0);
  auto add = [&](const char* state, Sample s) {
    s.coloured = colouredShare(desk);
    rows.push_back({path, state, s});
  };
  if (!o.heldOnly) add("empty pool, help shown", measure(toy, desk, presents, o.seconds));
  press(desk, "F3");
  desk.holdKey("F7", 0.4);
  e2e::sleepSeconds(1.0);
  if (o.heldOnly) {
    BusyLoad load(2);
    e2e::sleepSeconds(0.5);
    measureHeldSaves(desk, presents, *held);
    return;
  }
  add("full pool, labels", measure(toy, desk, presents, o.seconds));
  if (gaps) gaps->push_back(measureSaveGaps(desk, presents, path, "full pool, labels"));
  if (!more) return;
  {
    BusyLoad load(2);
    e2e::sleepSeconds(0.5);
    add("full pool, labels, 2 busy processes", measure(toy, desk, presents, o.seconds));
    if (gaps) gaps->push_back(measureSaveGaps(desk, presents, path, "full pool, labels, 2 busy processes"));
    if (held) {
      measureHeldSaves(desk, presents, *held);
    }
  }
  press(desk, "F1");
  add("full pool, no labels or help", measure(toy, desk, presents, o.seconds));
}

bool runPath(const Options& o, const e2e::VirtualDisplay& display, const std::string& path,
             std::vector<Row>& rows, std::vector<SaveGaps>& gaps, std::vector<HeldSave>& heldRows) {
  PresentCounter presents;
  if (!presents.open(path)) return false;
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

// One toy in the sway session: natively, or through its XWayland; `present`
// is BRISOMEL_PRESENT ("" for the toy's own choice).
bool runOnWayland(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input,
                  bool throughXWayland, const std::string& present, std::vector<Row>& rows) {
  const std::string label = std::string(throughXWayland ? "xwayland" : "wayland") + ", " +
                            (present.empty() ? "auto" : present);
  PresentCounter presents;
  if (!presents.open(throughXWayland ? "xwayland-" + present : "wayland-" + present)) return false;
  const std::string work = session.makeDirectory(throughXWayland ? "xwork" + present : "work" + present);
  e2e::ChildOptions options = session.childOptions(work, work + "/stderr.txt", throughXWayland);
  // Copies the session's user may read, wherever the build tree lies.
  options.setEnv.emplace_back("LD_PRELOAD", session.installProgram(o.counterLib));
  options.setEnv.emplace_back("BRISOMEL_PRESENT_COUNTER", presents.path());
  if (!present.empty()) options.setEnv.emplace_back("BRISOMEL_PRESENT", present);
  e2e::Toy toy;
  e2e::WaylandWindow window;
  std::string error;
  if (!toy.start(session.installProgram(o.toy), options, error) ||
      !e2e::waitForWaylandWindow(session, toy, 15.0, window, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (%s): %s\n%s", label.c_str(), error.c_str(),
                 toy.stderrText().c_str());
    return false;
  }
  Desk desk;
  desk.holdKey = [&](const std::string& key, double hold) { input.holdKey(key, hold); };
  desk.shot = [&](e2e::Image& img) {
    std::string ignored;
    e2e::findWaylandWindow(session, toy.pid(), window);
    return e2e::screenshotOutput(window.content, img, ignored);
  };
  desk.server = session.compositorPid();
  desk.xwayland = throughXWayland ? session.xwaylandPid() : -1;
  measureStates(o, toy, desk, presents, label, false, rows, nullptr);
  session.swaymsg({"[pid=" + std::to_string(toy.pid()) + "]", "kill"});
  if (toy.waitExit(5.0) != 0) toy.kill();
  return true;
}

constexpr int waylandStartUpRuns = 5;

// The time from fork to the first picture in the sway session, natively or
// through its XWayland, and the toy's RSS a second later.
struct WaylandStartUp {
  std::vector<double> nativeMs, xwaylandMs, nativeRssMb, xwaylandRssMb;
};

bool startOnWayland(const Options& o, const e2e::WaylandSession& session, bool throughXWayland, double& ms,
                    double& rss) {
  PresentCounter presents;
  if (!presents.open(throughXWayland ? "xwayland-start-up" : "wayland-start-up")) return false;
  const std::string work = session.makeDirectory("start-up");
  e2e::ChildOptions options = session.childOptions(work, work + "/stderr.txt", throughXWayland);
  options.setEnv.emplace_back("LD_PRELOAD", session.installProgram(o.counterLib));
  options.setEnv.emplace_back("BRISOMEL_PRESENT_COUNTER", presents.path());
  const std::string binary = session.installProgram(o.toy);  // before the clock starts
  e2e::Toy toy;
  std::string error;
  if (!toy.start(binary, options, error)) return false;
  while (presents.count() == 0 && toy.running() && e2e::nowSeconds() - toy.startedAt() < 10.0) {
    e2e::sleepSeconds(0.0005);
  }
  ms = (e2e::nowSeconds() - toy.startedAt()) * 1000.0;
  const bool shown = presents.count() > 0;
  e2e::sleepSeconds(1.0);
  rss = rssMb(toy.pid());
  session.swaymsg({"[pid=" + std::to_string(toy.pid()) + "]", "kill"});
  if (toy.waitExit(5.0) != 0) toy.kill();
  return shown;
}

bool measureWaylandStartUp(const Options& o, const e2e::WaylandSession& session, WaylandStartUp& out) {
  for (int run = 0; run < waylandStartUpRuns; ++run) {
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

// Natively (BRISOMEL_PRESENT has no effect there: one row) and through
// XWayland; then the start-ups of both.
bool runWayland(const Options& o, std::vector<Row>& rows, WaylandStartUp& startUp) {
  e2e::WaylandSession session;
  e2e::WaylandInput input;
  std::string error;
  if (!session.start(error, {.xwayland = true}) || !input.start(o.inputClient, error)) {
    std::fprintf(stderr, "window bench: no Wayland desktop: %s\n", error.c_str());
    return false;
  }
  bool ok = runOnWayland(o, session, input, false, "", rows);
  ok = runOnWayland(o, session, input, true, "", rows) && ok;
  return measureWaylandStartUp(o, session, startUp) && ok;
}

// --- Five starts of the same field -------------------------------------------------

// The toy's pass used to cost more in one start than in another (where its big
// buffers landed against each other and the caches): the full labelled field
// on the framebuffer is measured in five starts of their own, each held
// against the target.
constexpr int fieldStarts = 5;

struct FieldStart {
  Sample sample;
  double hugeMb = 0.0;  // the toy's memory in huge pages (AnonHugePages)
};

bool startFieldOnce(const Options& o, const e2e::VirtualDisplay& display, FieldStart& out) {
  PresentCounter presents;
  if (!presents.open("starts")) return false;
  std::string work = (fs::temp_directory_path() / "brisomel-window-bench-starts-XXXXXX").string();
  if (!mkdtemp(work.data())) return false;
  e2e::ToyOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  options.setEnv = {{"BRISOMEL_PRESENT", "framebuffer"}, {"LD_PRELOAD", o.counterLib},
                    {"BRISOMEL_PRESENT_COUNTER", presents.path()}};
  e2e::Toy toy;
  std::string error;
  if (!toy.start(o.toy, options, error) || !toy.findWindow(15.0, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (five starts): %s\n", error.c_str());
    return false;
  }
  Desk desk;
  desk.server = display.serverPid();
  desk.holdKey = [](const std::string& key, double hold) { e2e::holdKey(key, hold); };
  e2e::sleepSeconds(1.0);
  press(desk, "F3");
  desk.holdKey("F7", 0.4);
  e2e::sleepSeconds(1.0);
  out.sample = measure(toy, desk, presents, o.seconds);
  std::string smaps;
  if (e2e::readFile("/proc/" + std::to_string(toy.pid()) + "/smaps_rollup", smaps)) {
    const size_t at = smaps.find("AnonHugePages:");
    if (at != std::string::npos) out.hugeMb = std::atof(smaps.c_str() + at + 14) / 1024.0;
  }
  e2e::closeWindow(toy.window());
  if (toy.waitExit(5.0) != 0) toy.kill();
  fs::remove_all(work);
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

// The limit of the Xvfb table's full labelled field (bench/targets.h).
double fullFieldRatioLimit() {
  for (const Target& t : benchTargets) {
    if (t.table == BenchTable::Xvfb && std::strcmp(t.name, "framebuffer, full pool, labels") == 0) return t.limit;
  }
  return 0.0;
}

void printFieldStarts(const std::vector<FieldStart>& starts, double passMs) {
  std::printf("\nBrisomel: framebuffer, full pool, labels, in %d starts of the toy (toy = all its threads; X = the\n"
              "X server; huge MB = the toy's memory in transparent huge pages)\n", fieldStarts);
  std::printf("  %-8s %8s %9s %9s %9s %9s %8s %8s\n", "start", "passes/s", "toy ms", "X ms", "sum ms", "/BM_Pass",
              "huge MB", "target");
  const double limit = fullFieldRatioLimit();
  for (size_t i = 0; i < starts.size(); ++i) {
    const Sample& s = starts[i].sample;
    const double sum = s.sumMsPerPass();
    char ratio[16] = "-";
    const char* verdict = "-";
    if (passMs > 0.0) {
      std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
      verdict = sum / passMs <= limit ? "met" : "MISSED";
    }
    std::printf("  %-8zu %8.1f %9.2f %9.2f %9.2f %9s %8.1f %8s\n", i + 1, s.passesPerSecond, s.toyMsPerPass,
                s.serverMsPerPass, sum, ratio, starts[i].hugeMb, verdict);
  }
  if (passMs > 0.0) std::printf("  headless BM_Pass median, same run: %.3f ms; each start <= %.2f x BM_Pass\n", passMs, limit);
}

// --- Start-up ---------------------------------------------------------------------

constexpr int startUpRuns = 7;

struct StartUp {
  double firstPictureMs = 0.0;  // from fork to the first present
  double rssMb = 0.0;           // one second later
  int threads = 0;
};

struct StartUpRow {
  std::string setting;  // BRISOMEL_PRESENT, "" for unset
  std::vector<StartUp> runs;
};

bool startOnce(const Options& o, const std::string& setting, StartUp& out) {
  PresentCounter presents;
  if (!presents.open("start-up")) return false;
  std::string work = (fs::temp_directory_path() / "brisomel-window-bench-start-up-XXXXXX").string();
  if (!mkdtemp(work.data())) return false;
  e2e::ToyOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  options.setEnv = {{"LD_PRELOAD", o.counterLib}, {"BRISOMEL_PRESENT_COUNTER", presents.path()}};
  if (!setting.empty()) options.setEnv.emplace_back("BRISOMEL_PRESENT", setting);
  e2e::Toy toy;
  std::string error;
  if (!toy.start(o.toy, options, error)) return false;
  while (presents.count() == 0 && toy.running() && e2e::nowSeconds() - toy.startedAt() < 10.0) {
    e2e::sleepSeconds(0.0005);
  }
  out.firstPictureMs = (e2e::nowSeconds() - toy.startedAt()) * 1000.0;
  const bool shown = presents.count() > 0;
  e2e::sleepSeconds(1.0);
  out.rssMb = rssMb(toy.pid());
  out.threads = static_cast<int>(statusNumber(toy.pid(), "Threads:"));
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

template <typename Field>
double medianOf(const std::vector<StartUp>& runs, Field field) {
  std::vector<double> values;
  for (const StartUp& s : runs) values.push_back(static_cast<double>(field(s)));
  return median(values);
}

// The targets of one table, in words (targets.h).
void printTargets(BenchTable table) {
  const char* heading = "  targets: ";
  for (const Target& t : benchTargets) {
    if (t.table != table) continue;
    std::printf("%s%s\n", heading, t.text);
    heading = "           ";
  }
}

void printStartUpTable(const std::vector<StartUpRow>& rows) {
  std::printf("\nBrisomel: start-up under Xvfb (medians of %d runs, alternated)\n", startUpRuns);
  std::printf("  %-22s %18s %8s %8s\n", "BRISOMEL_PRESENT", "first picture ms", "RSS MB", "threads");
  for (const StartUpRow& r : rows) {
    std::printf("  %-22s %18.1f %8.1f %8.0f\n", r.setting.empty() ? "unset" : r.setting.c_str(),
                medianOf(r.runs, [](const StartUp& s) { return s.firstPictureMs; }),
                medianOf(r.runs, [](const StartUp& s) { return s.rssMb; }),
                medianOf(r.runs, [](const StartUp& s) { return s.threads; }));
  }
  printTargets(BenchTable::StartUp);
}

// The median CPU time of BM_Pass in Google Benchmark's JSON output, in ms; 0 if absent.
double headlessPassMs(const std::string& jsonPath) {
  std::string json;
  if (jsonPath.empty() || !e2e::readFile(jsonPath, json)) return 0.0;
  size_t at = json.find("\"name\": \"BM_Pass_median\"");
  if (at == std::string::npos) return 0.0;
  at = json.find("\"cpu_time\":", at);
  if (at == std::string::npos) return 0.0;
  const double value = std::atof(json.c_str() + at + 11);
  const size_t unit = json.find("\"time_unit\": \"", at);
  const std::string u = unit == std::string::npos ? "ns" : json.substr(unit + 14, 2);
  return u == "ms" ? value : u == "us" ? value / 1e3 : value / 1e6;
}

void printTable(const std::vector<Row>& rows, double passMs) {
  std::printf("\nBrisomel: the real window under Xvfb (toy = all its threads; X = the X server)\n");
  std::printf("  %-12s %-36s %8s %9s %9s %9s %9s %8s\n", "path", "state", "passes/s", "toy ms", "X ms",
              "sum ms", "/BM_Pass", "field");
  for (const Row& r : rows) {
    const double sum = r.sample.sumMsPerPass();
    char ratio[16] = "-";
    if (passMs > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
    std::printf("  %-12s %-36s %8.1f %9.2f %9.2f %9.2f %9s %7.0f%%\n", r.path.c_str(), r.state.c_str(),
                r.sample.passesPerSecond, r.sample.toyMsPerPass, r.sample.serverMsPerPass, sum, ratio,
                r.sample.coloured * 100.0);
  }
  if (passMs > 0.0) {
    std::printf("  headless BM_Pass median, same run: %.3f ms\n", passMs);
    printTargets(BenchTable::Xvfb);
  }
}

// The gap a save may add to a second as the picture runs (bench/targets.h).
double savingGapExcessMs() {
  for (const Target& t : benchTargets) {
    if (t.table == BenchTable::SaveGap) return t.limit;
  }
  return 0.0;
}

void printGapTable(const std::vector<SaveGaps>& gaps) {
  std::printf("\nBrisomel: the longest gap between two presents (ms) in a second as the picture runs, and in\n"
              "a second from A (x.png) or F11 (x.jpg): median of 5 rounds (worst round)\n");
  std::printf("  %-12s %-36s %16s %16s %16s %8s\n", "path", "state", "running", "A", "F11", "target");
  for (const SaveGaps& g : gaps) {
    char running[32], a[32], f11[32];
    std::snprintf(running, sizeof running, "%.1f (%.1f)", g.runningMs, g.runningWorstMs);
    std::snprintf(a, sizeof a, "%.1f (%.1f)", g.aMs, g.aWorstMs);
    std::snprintf(f11, sizeof f11, "%.1f (%.1f)", g.f11Ms, g.f11WorstMs);
    const double allowed = g.runningMs + savingGapExcessMs();
    const bool met = g.aMs <= allowed && g.f11Ms <= allowed;
    std::printf("  %-12s %-36s %16s %16s %16s %8s\n", g.path.c_str(), g.state.c_str(), running, a, f11,
                met ? "met" : "MISSED");
  }
  printTargets(BenchTable::SaveGap);
}

// The limit of the held-key target whose name ends with `what` (targets.h).
double heldLimit(const char* what) {
  for (const Target& t : benchTargets) {
    const std::string name = t.name;
    if (t.table == BenchTable::HeldSave && name.size() >= std::strlen(what) &&
        name.compare(name.size() - std::strlen(what), std::string::npos, what) == 0) {
      return t.limit;
    }
  }
  return 0.0;
}

void printHeldTable(const std::vector<HeldSave>& held) {
  std::printf("\nBrisomel: a snapshot key held %.0f s, framebuffer way, full labelled field, two busy processes\n",
              heldSeconds);
  std::printf("  %-5s %-6s %16s %10s %24s %8s\n", "key", "file", "longest gap ms", "passes/s",
              "last file after release", "target");
  for (const HeldSave& h : held) {
    if (h.key.empty()) {
      std::printf("  %-5s %-6s %16.1f %10.1f %24s %8s\n", "none", "-", h.longestGapMs, h.passesPerSecond,
                  "-", "");
      continue;
    }
    char last[32] = "never written";
    if (h.lastFileSeconds >= 0.0) std::snprintf(last, sizeof last, "%.2f s", h.lastFileSeconds);
    const bool met = h.longestGapMs <= heldLimit("(ms)") && h.passesPerSecond >= heldLimit("passes/s") &&
                     h.lastFileSeconds >= 0.0 && h.lastFileSeconds <= heldLimit("(s)");
    std::printf("  %-5s %-6s %16.1f %10.1f %24s %8s\n", h.key.c_str(), h.file.c_str(), h.longestGapMs,
                h.passesPerSecond, last, met ? "met" : "MISSED");
  }
  printTargets(BenchTable::HeldSave);
}

void printWaylandTable(const std::vector<Row>& rows, double passMs) {
  std::printf("\nBrisomel: the real window on Wayland (headless sway 1.7, pixman; CPU per pass: toy = all its\n"
              "threads, sway = the compositor, Xwl = XWayland; CPU ms/s = their sum per second of time)\n");
  std::printf("  %-15s %-24s %8s %8s %8s %8s %8s %9s %9s %7s %6s\n", "display, path", "state", "passes/s",
              "toy ms", "sway ms", "Xwl ms", "sum ms", "CPU ms/s", "/BM_Pass", "RSS MB", "field");
  for (const Row& r : rows) {
    const double sum = r.sample.sumMsPerPass();
    char ratio[16] = "-";
    if (passMs > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
    std::printf("  %-15s %-24s %8.1f %8.2f %8.2f %8.2f %8.2f %9.1f %9s %7.1f %5.0f%%\n", r.path.c_str(),
                r.state.c_str(), r.sample.passesPerSecond, r.sample.toyMsPerPass, r.sample.serverMsPerPass,
                r.sample.xwaylandMsPerPass, sum, sum * r.sample.passesPerSecond, ratio, r.sample.rssMb,
                r.sample.coloured * 100.0);
  }
}

// The Wayland targets (bench/targets.h), each with what was measured.
void judgeWayland(const std::vector<Row>& rows, const WaylandStartUp& startUp, double passMs) {
  auto rowOf = [&](const std::string& label) -> const Sample* {
    for (const Row& r : rows) {
      if (r.path + ", " + r.state == label) return &r.sample;
    }
    return nullptr;
  };
  auto cpuPerSecond = [](const Sample& s) { return s.sumMsPerPass() * s.passesPerSecond; };
  std::printf("  %-44s %14s %14s %8s\n", "target", "measured", "limit", "");
  for (const Target& t : benchTargets) {
    if (t.table != BenchTable::Wayland) continue;
    const std::string name = t.name;
    double value = -1.0;
    if (name == "native, first picture (ms)") {
      value = median(startUp.nativeMs) / median(startUp.xwaylandMs);
    } else if (name == "every row") {
      value = 1e9;
      for (const Row& r : rows) value = std::min(value, r.sample.passesPerSecond);
    } else if (name == "every row, the toy's RSS (MB)") {
      value = 0.0;
      for (const Row& r : rows) value = std::max(value, r.sample.rssMb);
    } else if (const Sample* s = rowOf(name); s && t.compare == Compare::RatioAtMost) {
      const Sample* base = rowOf(t.base);
      if (base) value = cpuPerSecond(*s) / cpuPerSecond(*base);
      else if (passMs > 0.0) value = s->sumMsPerPass() / passMs;
    }
    const bool known = value >= 0.0 && !rows.empty();
    const bool met = t.compare == Compare::AtLeast ? value >= t.limit : value <= t.limit;
    std::printf("  %-44s %14.2f %14.2f %8s\n", t.text, value, t.limit, !known ? "unknown" : met ? "met" : "MISSED");
  }
}

void printWaylandStartUp(const WaylandStartUp& s) {
  std::printf("\nBrisomel: start-up in the same sway (medians of %d runs, alternated)\n", waylandStartUpRuns);
  std::printf("  %-22s %18s %8s\n", "display", "first picture ms", "RSS MB");
  std::printf("  %-22s %18.1f %8.1f\n", "native Wayland", median(s.nativeMs), median(s.nativeRssMb));
  std::printf("  %-22s %18.1f %8.1f\n", "XWayland", median(s.xwaylandMs), median(s.xwaylandRssMb));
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
                 "[--held-only] [--only=starts|wayland]\n",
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
    printFieldStarts(starts, passMs);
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
  display.stop();
  if (!o.inputClient.empty()) ok = runWayland(o, waylandRows, waylandStartUp) && ok;
  printTable(rows, passMs);
  printFieldStarts(starts, passMs);
  printGapTable(gaps);
  printHeldTable(held);
  printStartUpTable(startUpRows);
  if (!waylandRows.empty()) {
    printWaylandTable(waylandRows, passMs);
    printWaylandStartUp(waylandStartUp);
    judgeWayland(waylandRows, waylandStartUp, passMs);
  }
  return ok ? 0 : 1;
}
