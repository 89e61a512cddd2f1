// window_measure.cpp - a toy's window measured from outside: presents counted,
// the CPU of the toy and of the display's server over seconds, the longest
// gaps between presents around a save, the keys of a save held, in the
// states every toy is measured in.
#include <signal.h>    // Required for: kill
#include <sys/stat.h>  // Required for: stat
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, sysconf

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/screen_reading.h"
#include "window_measure.h"

namespace fs = std::filesystem;

namespace {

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
  const uint64_t from = presents.presents();
  const double start = e2e::nowSeconds();
  if (key.empty()) {
    e2e::sleepSeconds(heldSeconds);
  } else {
    desk.holdKey(key, heldSeconds);
  }
  const double released = e2e::nowSeconds();
  h.passesPerSecond = static_cast<double>(presents.presents() - from) / (released - start);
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

// As the picture runs, then A held, then F11 held.
void measureHeldSaves(const Desk& desk, PresentCounter& presents, HeldRows& held) {
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "", ""));
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "a", "x.png"));
  held.rows.push_back(measureHeldSave(desk, presents, held.work, "F11", "x.jpg"));
}

}  // namespace

bool openCounter(PresentCounter& presents, const std::string& name) {
  std::string error;
  if (presents.createTemporary(name, error)) return true;
  std::fprintf(stderr, "window bench: %s\n", error.c_str());
  return false;
}

Sample measure(const e2e::Toy& toy, const Desk& desk, const PresentCounter& presents, double seconds) {
  const double ticksPerMs = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
  auto ticks = [](pid_t pid) { return pid > 0 ? e2e::processCpuTicks(pid) : 0L; };
  const long toyFrom = toy.cpuTicks(), serverFrom = ticks(desk.server), xwaylandFrom = ticks(desk.xwayland);
  const uint64_t presentsFrom = presents.presents();
  const double from = e2e::nowSeconds();
  e2e::sleepSeconds(seconds);
  const double elapsed = e2e::nowSeconds() - from;
  const double passes = static_cast<double>(presents.presents() - presentsFrom);
  Sample s;
  s.rssMb = e2e::residentMegabytes(toy.pid());
  if (passes <= 0.0) return s;
  s.passesPerSecond = passes / elapsed;
  s.toyMsPerPass = static_cast<double>(toy.cpuTicks() - toyFrom) / ticksPerMs / passes;
  s.serverMsPerPass = static_cast<double>(ticks(desk.server) - serverFrom) / ticksPerMs / passes;
  s.xwaylandMsPerPass = static_cast<double>(ticks(desk.xwayland) - xwaylandFrom) / ticksPerMs / passes;
  return s;
}

void press(const Desk& desk, const std::string& key, double hold) {
  desk.holdKey(key, hold);
  e2e::sleepSeconds(0.6);
}

BusyRun measureBusy(const e2e::Toy& toy, PresentCounter& presents, double seconds) {
  BusyLoad load(2);
  e2e::sleepSeconds(0.5);
  BusyRun r;
  presents.restartGap();
  const uint64_t from = presents.presents(), lateFrom = presents.latePresents();
  const double start = e2e::nowSeconds();
  e2e::sleepSeconds(seconds);
  const double elapsed = e2e::nowSeconds() - start;
  r.passesPerSecond = static_cast<double>(presents.presents() - from) / elapsed;
  r.latePer10s = static_cast<double>(presents.latePresents() - lateFrom) * 10.0 / elapsed;
  r.longestGapMs = presents.longestGapMs();
  r.loopNice = loopNiceOf(toy.pid());
  return r;
}

int loopNiceOf(pid_t pid) {
  std::string stat;
  const std::string id = std::to_string(pid);
  if (!e2e::readFile("/proc/" + id + "/task/" + id + "/stat", stat)) return 99;
  // The 19th field; the name (2nd) may hold spaces, so count from its ')'.
  size_t at = stat.rfind(')');
  for (int field = 2; field < 19 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  return at == std::string::npos ? 99 : std::atoi(stat.c_str() + at + 1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void fillField(const Desk& desk) {
  e2e::sleepSeconds(1.0);
  press(desk, "F3");
  desk.holdKey("F7", 0.4);
  e2e::sleepSeconds(1.0);
}

bool startCountedToy(const Options& o, const e2e::VirtualDisplay& display, const PresentCounter& presents,
                     const char* what, const std::vector<std::pair<std::string, std::string>>& extraEnv,
                     CountedToy& out) {
  out.work = (fs::temp_directory_path() / "brisomel-window-bench-XXXXXX").string();
  if (!mkdtemp(out.work.data())) return false;
  e2e::ToyOptions options;
  options.workDir = out.work;
  options.stderrPath = out.work + "/stderr.txt";
  options.setEnv = {{"BRISOMEL_PRESENT", "framebuffer"}, {"LD_PRELOAD", o.counterLib},
                    {"BRISOMEL_PRESENT_COUNTER", presents.path()}};
  options.setEnv.insert(options.setEnv.end(), extraEnv.begin(), extraEnv.end());
  std::string error;
  if (!out.toy.start(o.toy, options, error) || !out.toy.findWindow(15.0, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (%s): %s\n", what, error.c_str());
    return false;
  }
  out.desk.server = display.serverPid();
  out.desk.holdKey = [](const std::string& key, double hold) { e2e::holdKey(key, hold); };
  return true;
}

void stopCountedToy(CountedToy& t) {
  e2e::closeWindow(t.toy.window());
  if (t.toy.waitExit(5.0) != 0) t.toy.kill();
  fs::remove_all(t.work);
}

void measureStates(const Options& o, const e2e::Toy& toy, const Desk& desk, PresentCounter& presents,
                   const std::string& path, bool more, std::vector<Row>& rows, std::vector<SaveGaps>* gaps,
                   HeldRows* held) {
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
