// window_measure.h - what the window benchmark measures and how: its options,
// the records of a toy measured, the present counter a toy's preloaded library
// fills, and the states every toy is measured in (window_measure.cpp).
#pragma once

#include <sys/types.h>  // Required for: pid_t

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drivers/present_counter_file.h"
#include "drivers/xsession.h"

struct Options {
  std::string toy;
  std::string counterLib;
  std::string inputClient;
  std::string headlessJson;
  double seconds = 6.0;
  bool heldOnly = false;    // --held-only: the held-key rows alone (framebuffer way)
  bool startsOnly = false;  // --only=starts: the five starts and nothing else
  bool waylandOnly = false;  // --only=wayland: the Wayland rows and nothing else
  bool busyOnly = false;     // --only=busy: the busy-machine table and nothing else
  bool scaledOnly = false;   // --only=scaled: the rows at scale 2 and nothing else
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

// The toy's presents, counted by its preloaded counter (present_counter.c).
using e2e::PresentCounter;
// A counter's file of its own under the temporary directory, named for
// `name`; false (said on stderr) when it cannot be made.
bool openCounter(PresentCounter& presents, const std::string& name);

// The longest gap between two presents, in ms, in seconds of the picture as
// it runs and in seconds that start with A or F11: each the median of the
// rounds, and the worst round.
struct SaveGaps {
  std::string path;
  std::string state;
  double runningMs = 0.0, aMs = 0.0, f11Ms = 0.0;
  double runningWorstMs = 0.0, aWorstMs = 0.0, f11WorstMs = 0.0;
};

// A key held for seconds of a full labelled field on a busy machine.
struct HeldSave {
  std::string key;
  std::string file;
  double longestGapMs = 0.0;
  double passesPerSecond = 0.0;
  double lastFileSeconds = -1.0;  // after the release; -1: never written
};

constexpr double heldSeconds = 5.0;

// The toy's pass has cost more in one start than in another: the full
// labelled field on the framebuffer is measured in five starts of their own,
// each held against the target and set against the headless pass and copy
// after the frame loop's sleep, which vary as much from minute to minute.
constexpr int fieldStarts = 5;

struct FieldStart {
  Sample sample;
};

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

constexpr int waylandStartUpRuns = 5;

// The time from fork to the first picture in the sway session, natively or
// through its XWayland, and the toy's RSS a second later.
struct WaylandStartUp {
  std::vector<double> nativeMs, xwaylandMs, nativeRssMb, xwaylandRssMb;
};

// The middle of v (of an even count, the upper middle); 0 when empty.
double median(std::vector<double> v);
// A number of /proc/PID/status ("VmRSS:" in kB, "Threads:"); 0 if unreadable.
// Passes per second and CPU per pass (the toy's, the display's) over `seconds`.
Sample measure(const e2e::Toy& toy, const Desk& desk, const PresentCounter& presents, double seconds);
// A debounced key, then time for it to act (14 passes) and settle.
void press(const Desk& desk, const std::string& key, double hold = 0.1);
// A full labelled field (F3, then F7 held), with time before and after to settle.
void fillField(const Desk& desk);

// A toy under Xvfb the framebuffer way, its presents counted, in a working
// directory of its own; `what` names the run in the line a failed start
// prints. stopCountedToy closes its window and removes the directory.
struct CountedToy {
  e2e::Toy toy;
  Desk desk;
  std::string work;
};
bool startCountedToy(const Options& o, const e2e::VirtualDisplay& display, const PresentCounter& presents,
                     const char* what, const std::vector<std::pair<std::string, std::string>>& extraEnv,
                     CountedToy& out);
void stopCountedToy(CountedToy& t);

// The states every toy is measured in: an empty pool with the help, then a
// full labelled field (cost rate 0, so that it stays full). With `more`, also
// under load and with the help hidden.
// held: where the held keys' rows go, with the toy's working directory; null for none.
struct HeldRows {
  std::string work;
  std::vector<HeldSave> rows;
};

void measureStates(const Options& o, const e2e::Toy& toy, const Desk& desk, PresentCounter& presents,
                   const std::string& path, bool more, std::vector<Row>& rows, std::vector<SaveGaps>* gaps,
                   HeldRows* held = nullptr);

// The busy machine: a full labelled field, the framebuffer way, two busy
// processes for busySeconds, the frame loop's priority raised (the toy's own
// way) or left alone (BRISOMEL_PRIORITY=normal), the two alternated in rounds.
constexpr int busyRounds = 2;
constexpr double busySeconds = 10.0;

struct BusyRun {
  std::string desk;      // where the toy ran: "Xvfb" or "sway, native"
  bool raised = false;   // false: BRISOMEL_PRIORITY=normal
  std::string how;       // how it may be raised there: "root: setpriority", "nobody: rtkit", ...
  int loopNice = 0;      // the frame loop's nice during the run (/proc/PID/task/PID/stat)
  double passesPerSecond = 0.0;
  double latePer10s = 0.0;  // presents more than 20 ms after the one before, per 10 s
  double longestGapMs = 0.0;
};

// The toy's run with two busy processes: presents per second, the late ones,
// the longest gap and the frame loop's nice (fills all but desk, raised, how).
BusyRun measureBusy(const e2e::Toy& toy, PresentCounter& presents, double seconds);
// The frame loop's nice (the main thread's); 99 if unreadable.
int loopNiceOf(pid_t pid);
