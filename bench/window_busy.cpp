// window_busy.cpp - the busy machine: a full labelled field on the
// framebuffer way with two busy processes beside the toy, its frame loop's
// priority raised as the toy asks for it, and left alone
// (BRISOMEL_PRIORITY=normal), alternated in one run so that the machine's own
// load falls on both. Under Xvfb the toy runs as the benchmark's user (as
// root it sets its nice itself); in the sway session as that session's user
// (nobody when root), where only rtkit can raise it: a system bus of our own
// with rtkit and polkitd on it (the priority test's broker) is started for
// those runs when we are root.
#include "window_busy.h"

#include <unistd.h>  // Required for: geteuid

#include <cstdio>
#include <filesystem>
#include <string>

#include "drivers/priority_broker.h"
#include "drivers/wsession.h"
#include "window_wayland.h"

namespace fs = std::filesystem;

namespace {

// Fills the field (cost rate 0, so that it stays full), then measures.
void fillAndMeasure(const e2e::Toy& toy, const Desk& desk, PresentCounter& presents, BusyRun& run) {
  fillField(desk);
  const BusyRun measured = measureBusy(toy, presents, busySeconds);
  run.loopNice = measured.loopNice;
  run.passesPerSecond = measured.passesPerSecond;
  run.latePer10s = measured.latePer10s;
  run.longestGapMs = measured.longestGapMs;
}

bool busyOnXvfb(const Options& o, const e2e::VirtualDisplay& display, BusyRun& run) {
  PresentCounter presents;
  if (!openCounter(presents, "busy")) return false;
  std::vector<std::pair<std::string, std::string>> env;
  if (!run.raised) env.emplace_back("BRISOMEL_PRIORITY", "normal");
  CountedToy t;
  if (!startCountedToy(o, display, presents, "busy machine", env, t)) return false;
  fillAndMeasure(t.toy, t.desk, presents, run);
  stopCountedToy(t);
  return true;
}

bool busyOnSway(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input,
                const std::string& busAddress, BusyRun& run) {
  PresentCounter presents;
  if (!openCounter(presents, "busy-wayland")) return false;
  const std::string work = session.makeDirectory(run.raised ? "busy-raised" : "busy-normal");
  std::vector<std::pair<std::string, std::string>> env;
  if (!busAddress.empty()) env.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", busAddress);
  if (!run.raised) env.emplace_back("BRISOMEL_PRIORITY", "normal");
  SwayToy t;
  if (!startCountedToyInSway(o, session, input, presents, work, false, "busy machine, sway", env, t)) return false;
  fillAndMeasure(t.toy, t.desk, presents, run);
  stopCountedToyInSway(session, t);
  return true;
}

bool runOnSway(const Options& o, std::vector<BusyRun>& runs) {
  e2e::WaylandSession session;
  e2e::WaylandInput input;
  std::string error;
  if (!session.start(error) || !input.start(o.inputClient, error)) {
    std::fprintf(stderr, "window bench: no Wayland desktop (busy machine): %s\n", error.c_str());
    return false;
  }
  e2e::PriorityBroker broker;
  std::string how = "own user: no rtkit";
  if (geteuid() == 0) {
    if (broker.start(e2e::nobodyId, error)) {
      how = "nobody: rtkit";
    } else {
      std::fprintf(stderr, "window bench: no rtkit for the sway rows: %s\n", error.c_str());
      how = "nobody: no rtkit";
    }
  }
  bool ok = true;
  for (int round = 0; round < busyRounds; ++round) {
    for (const bool raised : {true, false}) {
      BusyRun run{"sway, native", raised, how};
      ok = busyOnSway(o, session, input, broker.address(), run) && ok;
      runs.push_back(run);
    }
  }
  return ok;
}

}  // namespace

bool runBusyMachine(const Options& o, const e2e::VirtualDisplay& display, std::vector<BusyRun>& runs) {
  const std::string how = geteuid() == 0 ? "root: setpriority" : "own user: setpriority or rtkit";
  bool ok = true;
  for (int round = 0; round < busyRounds; ++round) {
    for (const bool raised : {true, false}) {
      BusyRun run{"Xvfb", raised, how};
      ok = busyOnXvfb(o, display, run) && ok;
      runs.push_back(run);
    }
  }
  if (!o.inputClient.empty()) ok = runOnSway(o, runs) && ok;
  return ok;
}
