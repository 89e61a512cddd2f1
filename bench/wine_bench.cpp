// wine_bench.cpp - the Windows build's toy under wine, in a virtual X display
// (Xvfb + openbox): a full labelled field in the real Win32 window (passes
// per second, the toy's CPU per pass, Xvfb's CPU per pass) beside the
// headless pass of the same Windows build, both run by wine_pass.cpp in
// rounds, alternated; medians and the spread of the rounds.
//
// Run: brisomel_wine_bench --wine-run=scripts/wine-run --prefix=BASE
//      --window=brisomel_wine_pass.exe --headless=brisomel_wine_pass_headless.exe
//      [--seconds=S] [--rounds=N]  (make bench passes them)
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: mkdtemp, sysconf

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/xsession.h"

namespace fs = std::filesystem;

namespace {

// Runs two Windows programs in turn under wine and prints their medians side by side as a table.
// main starts a virtual display and copies the wine prefix into a temporary directory; each round
// then calls runOnce for the window and for the headless program, one after the other, since both
// use the same prefix, output file and X server. runOnce reads the figures the program prints and
// adds the X server's CPU from its tick counter. The first failed run ends the rounds, and the
// table is printed only if none failed.
struct Options {
  std::string wineRun, basePrefix, window, headless;
  double seconds = 6.0;
  int rounds = 3;
};

struct Run {
  double passesPerSecond = 0.0;
  double toyMsPerPass = 0.0;
  double serverMsPerPass = 0.0;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name, std::string& out) {
      const std::string prefix = name;
      // rfind with position 0 tests the start of the argument only, so a match means that it
      // begins with the option's name.
      if (a.rfind(prefix, 0) != 0) return false;
      out = a.substr(prefix.size());
      return true;
    };
    std::string number;
    if (value("--wine-run=", o.wineRun) || value("--prefix=", o.basePrefix) || value("--window=", o.window) ||
        value("--headless=", o.headless)) {
      continue;
    }
    if (value("--seconds=", number)) {
      // Text that is not a number becomes 0, here and for the rounds, and the final check then
      // rejects it.
      o.seconds = std::atof(number.c_str());
    } else if (value("--rounds=", number)) {
      o.rounds = std::atoi(number.c_str());
    } else {
      return false;
    }
  }
  return !o.wineRun.empty() && !o.basePrefix.empty() && !o.window.empty() && !o.headless.empty() && o.seconds > 0 &&
         o.rounds > 0;
}

// One run of a wine_pass exe in prefix; false if it failed. Xvfb's CPU over
// the whole run (its start and warm-up too) is shared out over the passes.
bool runOnce(const Options& o, const std::string& prefix, const std::string& exe, const std::string& work,
             pid_t server, Run& out) {
  const std::string outPath = work + "/out.txt";
  e2e::ChildOptions options;
  options.workDir = work;
  options.stderrPath = work + "/stderr.txt";
  FILE* outFile = std::fopen(outPath.c_str(), "w");
  if (!outFile) return false;
  options.stdoutFd = fileno(outFile);
  // The server lives on across runs, so its share is the difference between two readings of its
  // tick counter.
  const long serverStart = e2e::processCpuTicks(server);
  std::string error;
  const pid_t pid = e2e::startChild({o.wineRun, prefix, exe, std::to_string(o.seconds)}, options, error);
  // Closes the parent's handle before the result is checked, so it is released on failure as well.
  std::fclose(outFile);
  if (pid <= 0) return false;
  int status = 0;
  // Waits without a time limit. The output is read after the exit, when the program has written
  // everything.
  waitpid(pid, &status, 0);
  const long serverTicks = e2e::processCpuTicks(server) - serverStart;
  std::string text;
  if (e2e::exitStatusOf(status) != 0 || !e2e::readFile(outPath, text)) return false;
  std::istringstream in(text);
  std::string word;
  double passes = 0, seconds = 0;
  // The output is read as words, each known name followed by its number. Other words are skipped,
  // and the order does not matter.
  while (in >> word) {
    if (word == "passes") in >> passes;
    else if (word == "seconds") in >> seconds;
    else if (word == "cpu_ms_per_pass") in >> out.toyMsPerPass;
    else if (word == "passes_per_second") in >> out.passesPerSecond;
  }
  // Guards the division below, and treats a run that reported no passes as failed.
  if (passes <= 0) return false;
  // At 100 ticks per second a tick is 10 ms, so 150 ticks over 300 passes give 5 ms per pass.
  const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  out.serverMsPerPass = static_cast<double>(serverTicks) * tickMs / passes;
  return true;
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// `format` must hold one conversion for a double. With "%.1f", the values 3.14 and 2.0 become
// "2.0-3.1"; no values give an empty text.
std::string spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char text[64] = "";
  if (!v.empty()) {
    char low[24], high[24];
    std::snprintf(low, sizeof low, format, v.front());
    std::snprintf(high, sizeof high, format, v.back());
    std::snprintf(text, sizeof text, "%s-%s", low, high);
  }
  return text;
}

void printRow(const char* what, const std::vector<Run>& runs, bool window) {
  std::vector<double> pps, toy, server;
  for (const Run& r : runs) {
    pps.push_back(r.passesPerSecond);
    toy.push_back(r.toyMsPerPass);
    server.push_back(r.serverMsPerPass);
  }
  // runOnce fills in the server's figure for headless runs too, but their row keeps the dash.
  char passes[48], toyMs[48], serverMs[24] = "-";
  std::snprintf(passes, sizeof passes, "%.1f (%s)", median(pps), spread(pps, "%.1f").c_str());
  std::snprintf(toyMs, sizeof toyMs, "%.2f (%s)", median(toy), spread(toy, "%.2f").c_str());
  if (window) std::snprintf(serverMs, sizeof serverMs, "%.2f", median(server));
  std::printf("| %-34s | %-20s | %-18s | %-14s |\n", what, passes, toyMs, serverMs);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s --wine-run=PATH --prefix=BASE --window=EXE --headless=EXE [--seconds=S] [--rounds=N]\n",
                 argv[0]);
    return 2;
  }
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error)) {
    std::fprintf(stderr, "wine bench: virtual display: %s\n", error.c_str());
    return 1;
  }
  std::string root = (fs::temp_directory_path() / "brisomel-wine-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so `root` names the real directory from
  // here on.
  if (!mkdtemp(root.data())) return 1;
  const std::string prefix = root + "/prefix";
  // The runs work in a copy, which leaves the base prefix as it was.
  if (e2e::runCommand({o.wineRun, "--copy", o.basePrefix, prefix}, 120.0).status != 0) {
    std::fprintf(stderr, "wine bench: could not copy the prefix %s\n", o.basePrefix.c_str());
    return 1;
  }
  std::vector<Run> windowRuns, headlessRuns;
  bool ok = true;
  for (int round = 0; round < o.rounds && ok; ++round) {
    Run w, h;
    // The headless program is skipped if the window run failed. The incomplete pair is still
    // stored below, but main returns before printing it.
    ok = runOnce(o, prefix, o.window, root, display.serverPid(), w) &&
         runOnce(o, prefix, o.headless, root, display.serverPid(), h);
    windowRuns.push_back(w);
    headlessRuns.push_back(h);
  }
  // The prefix is ended before its directory is deleted, and both happen before `ok` is tested, so
  // a failed run is cleaned up too.
  e2e::runCommand({o.wineRun, "--end", prefix}, 30.0);
  fs::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "wine bench: a run failed\n");
    return 1;
  }
  std::printf("\nThe Windows build under wine %d rounds of %.0f s, a full labelled field (5000 dots, the help,\n"
              "cost rate 0); medians (range of the rounds). The toy's CPU is every thread's (GetProcessTimes).\n\n",
              o.rounds, o.seconds);
  std::printf("| %-34s | %-20s | %-18s | %-14s |\n", "", "passes/s", "toy CPU ms/pass", "Xvfb ms/pass");
  // Each rule is two longer than its column, for the blanks on either side: 34 + 2 = 36.
  std::printf("|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(22, '-').c_str(),
              std::string(20, '-').c_str(), std::string(16, '-').c_str());
  printRow("Win32 window (DIB section, Xvfb)", windowRuns, true);
  printRow("headless pass, same build", headlessRuns, false);
  return 0;
}
