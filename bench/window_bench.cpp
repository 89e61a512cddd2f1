// window_bench.cpp - what the real window costs, measured from outside as a
// user's machine feels it: the toy in a virtual X display (Xvfb + openbox, as
// `make run` starts it without a display), each way of presenting forced in
// turn, in four states. For each: passes per second (presents counted by a
// preloaded library, present_counter.c), the toy's CPU per pass (all its
// threads) and the X server's, both from /proc.
//
// Run: brisomel_window_bench --toy=PATH --counter-lib=PATH [--headless=JSON]
// [--seconds=S]. With the headless benchmark's JSON output the table shows
// each state's toy + X CPU against its BM_Pass median.
#include <signal.h>    // Required for: kill
#include <sys/mman.h>  // Required for: mmap
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, sysconf, ftruncate

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "screen_reading.h"
#include "xsession.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string toy;
  std::string counterLib;
  std::string headlessJson;
  double seconds = 6.0;
};

struct Sample {
  double passesPerSecond = 0.0;
  double toyMsPerPass = 0.0;
  double serverMsPerPass = 0.0;
  double coloured = 0.0;  // share of the field below the help that dots cover
};

struct Row {
  std::string path;
  std::string state;
  Sample sample;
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
double colouredShare(const std::string& window) {
  e2e::Image img;
  std::string error;
  if (!e2e::screenshot(window, img, error) || img.width < 1280 || img.height < 960) return -1.0;
  return static_cast<double>(e2e::screen::colouredInField(img)) / static_cast<double>(e2e::screen::fieldArea);
}

Sample measure(const e2e::Toy& toy, pid_t server, const volatile uint64_t* presents, double seconds) {
  const double ticksPerMs = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
  const long toyFrom = toy.cpuTicks(), serverFrom = e2e::processCpuTicks(server);
  const uint64_t presentsFrom = *presents;
  const double from = e2e::nowSeconds();
  e2e::sleepSeconds(seconds);
  const double elapsed = e2e::nowSeconds() - from;
  const double passes = static_cast<double>(*presents - presentsFrom);
  Sample s;
  if (passes <= 0.0) return s;
  s.passesPerSecond = passes / elapsed;
  s.toyMsPerPass = static_cast<double>(toy.cpuTicks() - toyFrom) / ticksPerMs / passes;
  s.serverMsPerPass = static_cast<double>(e2e::processCpuTicks(server) - serverFrom) / ticksPerMs / passes;
  return s;
}

// A debounced key, then time for it to act (14 passes) and settle.
void press(const std::string& key, double hold = 0.1) {
  e2e::holdKey(key, hold);
  e2e::sleepSeconds(0.6);
}

bool runPath(const Options& o, const e2e::VirtualDisplay& display, const std::string& path,
             std::vector<Row>& rows) {
  const std::string counterFile = (fs::temp_directory_path() / ("brisomel-presents-" + path)).string();
  std::FILE* f = std::fopen(counterFile.c_str(), "w+");
  if (!f || ftruncate(fileno(f), 8) != 0) return false;
  void* mapped = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0);
  std::fclose(f);
  if (mapped == MAP_FAILED) return false;
  const auto* presents = static_cast<const volatile uint64_t*>(mapped);

  const std::string work = (fs::temp_directory_path() / ("brisomel-window-bench-" + path)).string();
  fs::create_directories(work);
  e2e::ToyOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  options.setEnv = {{"BRISOMEL_PRESENT", path}, {"LD_PRELOAD", o.counterLib},
                    {"BRISOMEL_PRESENT_COUNTER", counterFile}};
  e2e::Toy toy;
  std::string error;
  if (!toy.start(o.toy, options, error) || !toy.findWindow(15.0, error)) {
    std::fprintf(stderr, "window bench: the toy did not start (%s): %s\n", path.c_str(), error.c_str());
    return false;
  }
  e2e::sleepSeconds(1.0);
  auto add = [&](const char* state, Sample s) {
    s.coloured = colouredShare(toy.window());
    rows.push_back({path, state, s});
  };
  add("empty pool, help shown", measure(toy, display.serverPid(), presents, o.seconds));
  press("F3");  // cost rate 0: the field stays full while it is measured
  e2e::holdKey("F7", 0.4);
  e2e::sleepSeconds(1.0);
  add("full pool, labels", measure(toy, display.serverPid(), presents, o.seconds));
  {
    BusyLoad load(2);
    e2e::sleepSeconds(0.5);
    add("full pool, labels, 2 busy processes", measure(toy, display.serverPid(), presents, o.seconds));
  }
  press("F1");
  add("full pool, no labels or help", measure(toy, display.serverPid(), presents, o.seconds));
  e2e::closeWindow(toy.window());
  if (toy.waitExit(5.0) != 0) toy.kill();
  munmap(mapped, 8);
  fs::remove(counterFile);
  fs::remove_all(work);
  return true;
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
    const double sum = r.sample.toyMsPerPass + r.sample.serverMsPerPass;
    char ratio[16] = "-";
    if (passMs > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
    std::printf("  %-12s %-36s %8.1f %9.2f %9.2f %9.2f %9s %7.0f%%\n", r.path.c_str(), r.state.c_str(),
                r.sample.passesPerSecond, r.sample.toyMsPerPass, r.sample.serverMsPerPass, sum, ratio,
                r.sample.coloured * 100.0);
  }
  if (passMs > 0.0) {
    std::printf("  headless BM_Pass median, same run: %.3f ms\n", passMs);
    std::printf("  targets: framebuffer, full pool with labels <= 1.3 x BM_Pass; empty pool <= 0.5 x BM_Pass;\n"
                "           60 passes/s held with two busy processes\n");
  }
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--toy=", 0) == 0) o.toy = a.substr(6);
    else if (a.rfind("--counter-lib=", 0) == 0) o.counterLib = a.substr(14);
    else if (a.rfind("--headless=", 0) == 0) o.headlessJson = a.substr(11);
    else if (a.rfind("--seconds=", 0) == 0) o.seconds = std::atof(a.c_str() + 10);
    else return false;
  }
  return !o.toy.empty() && !o.counterLib.empty() && o.seconds > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s --toy=PATH --counter-lib=PATH [--headless=JSON] [--seconds=S]\n", argv[0]);
    return 2;
  }
  o.counterLib = fs::absolute(o.counterLib).string();
  o.toy = fs::absolute(o.toy).string();
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error)) {
    std::fprintf(stderr, "window bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<Row> rows;
  bool ok = true;
  for (const char* path : {"framebuffer", "gpu"}) ok = runPath(o, display, path, rows) && ok;
  printTable(rows, headlessPassMs(o.headlessJson));
  return ok ? 0 : 1;
}
