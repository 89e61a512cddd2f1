// window_tables.cpp - the tables of window_tables.h.
#include "window_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "targets.h"

namespace {

// The limit of the Xvfb table's full labelled field (bench/targets.h).
double fullFieldRatioLimit() {
  // The name is compared as a whole string, so renaming that target in the list makes the search
  // come up empty.
  for (const Target& t : benchTargets) {
    if (t.table == BenchTable::Xvfb && std::strcmp(t.name, "framebuffer, full pool, labels") == 0) return t.limit;
  }
  // A limit of 0 makes a start with a positive ratio read MISSED, so a lost target shows up in the
  // table instead of passing.
  return 0.0;
}

// Takes the median of one column. Two columns of the same row are sorted apart from each other, so
// their medians may come from different runs.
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
    // Blanks of the same width as the heading keep the later targets aligned under the first. A
    // table without targets prints nothing here.
    heading = "           ";
  }
}

// The gap a save may add to a second as the picture runs (bench/targets.h).
double savingGapExcessMs() {
  for (const Target& t : benchTargets) {
    if (t.table == BenchTable::SaveGap) return t.limit;
  }
  return 0.0;
}

// The limit of the held-key target whose name ends with `what` (targets.h).
double heldLimit(const char* what) {
  for (const Target& t : benchTargets) {
    // The ending selects the target: "(s)" does not match a name ending in "(ms)", whose last
    // three characters are "ms)".
    const std::string name = t.name;
    // The length test has to come first: for a name shorter than `what` the unsigned subtraction
    // would wrap round, and compare would throw std::out_of_range.
    if (t.table == BenchTable::HeldSave && name.size() >= std::strlen(what) &&
        name.compare(name.size() - std::strlen(what), std::string::npos, what) == 0) {
      return t.limit;
    }
  }
  return 0.0;
}

// The median CPU time of the benchmark named `name` (with a fixed iteration
// count after it, if any, but no other argument: BM_CopyFrameAfterSleep is
// not BM_CopyFrameAfterSleep/200) in the JSON output, in ms; 0 if absent.
double medianCpuMs(const std::string& json, const std::string& name) {
  // The closing quote is left off, so the key finds each name that starts with `name`, and the
  // text after it decides. The opening quote before name keeps "run_name" entries from matching.
  const std::string key = "\"name\": \"" + name;
  size_t at = 0;
  // A rejected hit is stepped over by the key's length; without that, find would return the same
  // position again.
  for (;; at += key.size()) {
    at = json.find(key, at);
    if (at == std::string::npos) return 0.0;
    const size_t end = json.find('"', at + key.size());
    const std::string rest = json.substr(at + key.size(), end - at - key.size());
    // For BM_Pass, "_median" and "/iterations:50_median" are accepted, while "AfterSleep_median"
    // belongs to another benchmark and "_mean" to another aggregate.
    if (rest == "_median" || (rest.starts_with("/iterations:") && rest.ends_with("_median"))) break;
  }
  // The searches go forward from the matched name, which relies on Google Benchmark writing
  // cpu_time and then time_unit after the name in the same entry.
  at = json.find("\"cpu_time\":", at);
  if (at == std::string::npos) return 0.0;
  // 11 is the length of the key with its quotes and colon. atof skips the blank after it and stops
  // at the comma.
  const double value = std::atof(json.c_str() + at + 11);
  const size_t unit = json.find("\"time_unit\": \"", at);
  const std::string u = unit == std::string::npos ? "ns" : json.substr(unit + 14, 2);
  // Converts to milliseconds: 1500 us gives 1.5, and 2500000 ns gives 2.5. A missing unit is read
  // as ns.
  return u == "ms" ? value : u == "us" ? value / 1e3 : value / 1e6;
}

}  // namespace

double headlessPassMs(const std::string& jsonPath) {
  std::string json;
  // An empty path, an unreadable file and an absent benchmark all end as 0, which the tables take
  // as "not measured" and show as "-" or "unknown".
  if (jsonPath.empty() || !e2e::readFile(jsonPath, json)) return 0.0;
  return medianCpuMs(json, "BM_Pass");
}

AfterSleep headlessAfterSleep(const std::string& jsonPath) {
  std::string json;
  if (jsonPath.empty() || !e2e::readFile(jsonPath, json)) return {};
  return AfterSleep{medianCpuMs(json, "BM_PassAfterSleep"), medianCpuMs(json, "BM_CopyFrameAfterSleep")};
}

AfterSleep headlessAfterSleepAtScale2(const std::string& jsonPath) {
  std::string json;
  if (jsonPath.empty() || !e2e::readFile(jsonPath, json)) return {};
  // The "/200" has to be part of the name, since medianCpuMs rejects an argument it was not asked
  // for.
  return AfterSleep{medianCpuMs(json, "BM_PassAtScaleAfterSleep/200"), medianCpuMs(json, "BM_CopyFrameAfterSleep/200")};
}

// Prints one line per row without a verdict. The field column turns the coloured fraction into a
// percentage, so 0.25 shows as 25%.
void printTable(const std::vector<Row>& rows, double passMs) {
  std::printf("\nBrisomel: the real window under Xvfb (toy = all its threads; X = the X server)\n");
  std::printf("  %-12s %-36s %8s %9s %9s %9s %9s %8s\n", "path", "state", "passes/s", "toy ms", "X ms",
              "sum ms", "/BM_Pass", "field");
  for (const Row& r : rows) {
    const double sum = r.sample.sumMsPerPass();
    // The ratio is formatted as text beforehand so that a dash can stand in its column when there
    // is no headless figure to divide by.
    char ratio[16] = "-";
    if (passMs > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
    std::printf("  %-12s %-36s %8.1f %9.2f %9.2f %9.2f %9s %7.0f%%\n", r.path.c_str(), r.state.c_str(),
                r.sample.passesPerSecond, r.sample.toyMsPerPass, r.sample.serverMsPerPass, sum, ratio,
                r.sample.coloured * 100.0);
  }
  // Without the headless median the ratios are dashes, and the list of targets is left out with
  // them.
  if (passMs > 0.0) {
    std::printf("  headless BM_Pass median, same run: %.3f ms\n", passMs);
    printTargets(BenchTable::Xvfb);
  }
}

void printFieldStarts(const std::vector<FieldStart>& starts, const AfterSleep& slept, double passMs) {
  std::printf("\nBrisomel: framebuffer, full pool, labels, in %d starts of the toy (toy = all its threads; X = the\n"
              "X server; /slept = against BM_PassAfterSleep + BM_CopyFrameAfterSleep, the headless pass and\n"
              "a frame's copy after the frame loop's sleep)\n", fieldStarts);
  std::printf("  %-8s %8s %9s %9s %9s %9s %8s %8s\n", "start", "passes/s", "toy ms", "X ms", "sum ms", "/BM_Pass",
              "/slept", "target");
  // This sum is a fair divisor only when both parts were measured. With one of them 0, the ratio
  // would be taken against part of the cost, hence the double test wherever it is used.
  const double sleptSum = slept.passMs + slept.copyMs;
  const double limit = fullFieldRatioLimit();
  for (size_t i = 0; i < starts.size(); ++i) {
    const Sample& s = starts[i].sample;
    const double sum = s.sumMsPerPass();
    char ratio[16] = "-";
    const char* verdict = "-";
    if (passMs > 0.0) {
      std::snprintf(ratio, sizeof ratio, "%.2f", sum / passMs);
      // The verdict uses the unrounded ratio: against a limit of 1.50, a ratio of 1.504 prints as
      // 1.50 and still reads MISSED.
      verdict = sum / passMs <= limit ? "met" : "MISSED";
    }
    char againstSlept[16] = "-";
    if (slept.passMs > 0.0 && slept.copyMs > 0.0) std::snprintf(againstSlept, sizeof againstSlept, "%.2f", sum / sleptSum);
    std::printf("  %-8zu %8.1f %9.2f %9.2f %9.2f %9s %8s %8s\n", i + 1, s.passesPerSecond, s.toyMsPerPass,
                s.serverMsPerPass, sum, ratio, againstSlept, verdict);
  }
  if (passMs > 0.0) std::printf("  headless BM_Pass median, same run: %.3f ms; each start <= %.2f x BM_Pass\n", passMs, limit);
  if (slept.passMs > 0.0 && slept.copyMs > 0.0) {
    std::printf("  after a sleep, same run: BM_PassAfterSleep %.3f ms, BM_CopyFrameAfterSleep %.3f ms\n", slept.passMs,
                slept.copyMs);
  }
}

void printGapTable(const std::vector<SaveGaps>& gaps) {
  std::printf("\nBrisomel: the longest gap between two presents (ms) in a second as the picture runs, and in\n"
              "a second from A (x.png) or F11 (x.jpg): median of 5 rounds (worst round)\n");
  std::printf("  %-12s %-36s %16s %16s %16s %8s\n", "path", "state", "running", "A", "F11", "target");
  for (const SaveGaps& g : gaps) {
    // Median and worst round are joined into one string first, so that the pair can be
    // right-aligned as a single column.
    char running[32], a[32], f11[32];
    std::snprintf(running, sizeof running, "%.1f (%.1f)", g.runningMs, g.runningWorstMs);
    std::snprintf(a, sizeof a, "%.1f (%.1f)", g.aMs, g.aWorstMs);
    std::snprintf(f11, sizeof f11, "%.1f (%.1f)", g.f11Ms, g.f11WorstMs);
    // The allowance is relative to the row's own running picture: with a running median of 17 ms
    // and a limit of 5, both keys may reach 22 ms. The worst rounds are printed but not judged.
    const double allowed = g.runningMs + savingGapExcessMs();
    const bool met = g.aMs <= allowed && g.f11Ms <= allowed;
    std::printf("  %-12s %-36s %16s %16s %16s %8s\n", g.path.c_str(), g.state.c_str(), running, a, f11,
                met ? "met" : "MISSED");
  }
  printTargets(BenchTable::SaveGap);
}

void printHeldTable(const std::vector<HeldSave>& held) {
  std::printf("\nBrisomel: a snapshot key held %.0f s, framebuffer way, full labelled field, two busy processes\n",
              heldSeconds);
  std::printf("  %-5s %-6s %16s %10s %24s %8s\n", "key", "file", "longest gap ms", "passes/s",
              "last file after release", "target");
  for (const HeldSave& h : held) {
    // An empty key marks the run with no key held. It is the baseline for the others, so it gets
    // no verdict and no file time.
    if (h.key.empty()) {
      std::printf("  %-5s %-6s %16.1f %10.1f %24s %8s\n", "none", "-", h.longestGapMs, h.passesPerSecond,
                  "-", "");
      continue;
    }
    char last[32] = "never written";
    if (h.lastFileSeconds >= 0.0) std::snprintf(last, sizeof last, "%.2f s", h.lastFileSeconds);
    // The four conditions must hold together. The test for a negative time is needed because the
    // mark for a file that was not written would otherwise pass the upper limit.
    const bool met = h.longestGapMs <= heldLimit("(ms)") && h.passesPerSecond >= heldLimit("passes/s") &&
                     h.lastFileSeconds >= 0.0 && h.lastFileSeconds <= heldLimit("(s)");
    std::printf("  %-5s %-6s %16.1f %10.1f %24s %8s\n", h.key.c_str(), h.file.c_str(), h.longestGapMs,
                h.passesPerSecond, last, met ? "met" : "MISSED");
  }
  printTargets(BenchTable::HeldSave);
}

// The raised runs of one desk against its targets: late presents summed over
// the rounds against the normal runs', the worst gap, the fewest passes.
void judgeBusy(const std::vector<BusyRun>& runs, const std::string& desk) {
  // Index 0 sums the normal runs and index 1 the raised ones. `fewest` starts far above a real
  // pass rate so that the first raised run replaces it.
  double late[2] = {0.0, 0.0}, worstGap = 0.0, fewest = 1e9;
  for (const BusyRun& r : runs) {
    if (r.desk != desk) continue;
    late[r.raised ? 1 : 0] += r.latePer10s;
    // Past this point the raised runs alone count; the normal runs serve just as the divisor for
    // late presents.
    if (!r.raised) continue;
    worstGap = std::max(worstGap, r.longestGapMs);
    fewest = std::min(fewest, r.passesPerSecond);
  }
  for (const Target& t : benchTargets) {
    if (t.table != BenchTable::Busy) continue;
    const std::string name = t.name;
    // Sums are divided, not averages, so a desk needs as many raised runs as normal ones for a
    // fair ratio. Late rates of 4 and 6 normal against 1 and 2 raised give 3 / 10 = 0.30. With no
    // late present in the normal runs the value is 0 if the raised ones had none either, else 1e9,
    // which stands for an endless ratio. A name that matches neither string is judged by the
    // fewest passes, so these strings must follow the target list.
    const double value = name == "raised, late presents" ? (late[0] > 0.0 ? late[1] / late[0] : late[1] > 0.0 ? 1e9 : 0.0)
                         : name == "raised, longest gap (ms)" ? worstGap
                                                               : fewest;
    const bool met = t.compare == Compare::AtLeast ? value >= t.limit : value <= t.limit;
    std::printf("  %-12s %8.2f %8.2f %-6s  %s\n", desk.c_str(), value, t.limit, met ? "met" : "MISSED", t.text);
  }
}

void printBusyTable(const std::vector<BusyRun>& runs) {
  std::printf("\nBrisomel: a busy machine, full labelled field, two busy processes, %.0f s a run, framebuffer way\n"
              "(on sway: wl_shm); the frame loop raised as the toy asks, or BRISOMEL_PRIORITY=normal, alternated;\n"
              "late: a present more than 20 ms after the one before; nice: the frame loop's, from /proc\n",
              busySeconds);
  std::printf("  %-12s %-8s %-20s %5s %9s %9s %15s\n", "desk", "priority", "may be raised by", "nice", "passes/s",
              "late/10s", "longest gap ms");
  std::vector<std::string> desks;
  for (const BusyRun& r : runs) {
    std::printf("  %-12s %-8s %-20s %5d %9.1f %9.1f %15.1f\n", r.desk.c_str(), r.raised ? "raised" : "normal",
                r.how.c_str(), r.loopNice, r.passesPerSecond, r.latePer10s, r.longestGapMs);
    // Collects the desks in the order they first appear, so the verdicts below follow the order of
    // the runs above.
    if (std::find(desks.begin(), desks.end(), r.desk) == desks.end()) desks.push_back(r.desk);
  }
  std::printf("  %-12s %8s %8s %-6s  %s\n", "desk", "measured", "limit", "", "target");
  for (const std::string& desk : desks) judgeBusy(runs, desk);
}

void printStartUpTable(const std::vector<StartUpRow>& rows) {
  std::printf("\nBrisomel: start-up under Xvfb (medians of %d runs, alternated)\n", startUpRuns);
  std::printf("  %-22s %18s %8s %8s\n", "BRISOMEL_PRESENT", "first picture ms", "RSS MB", "threads");
  for (const StartUpRow& r : rows) {
    // An empty setting means the variable was not set for those runs. The three medians are taken
    // separately over the same runs.
    std::printf("  %-22s %18.1f %8.1f %8.0f\n", r.setting.empty() ? "unset" : r.setting.c_str(),
                medianOf(r.runs, [](const StartUp& s) { return s.firstPictureMs; }),
                medianOf(r.runs, [](const StartUp& s) { return s.rssMb; }),
                medianOf(r.runs, [](const StartUp& s) { return s.threads; }));
  }
  printTargets(BenchTable::StartUp);
}

namespace {

// One scale-2 row against the target of its desk (targets.h). Passes per
// second are met within one present of the measured seconds: a 60 Hz loop
// shows 359 or 360 presents in 6 s, by where the window starts.
bool scaledMet(const Target& t, const ScaledRow& r, const AfterSleep& slept, double seconds) {
  // The tolerance is one present spread over the measured time: 1 / 6 s is about 0.17 passes per
  // second.
  if (t.compare == Compare::AtLeast) return r.sample.passesPerSecond >= t.limit - 1.0 / seconds;
  const double base = slept.passMs + slept.copyMs;
  // Without both headless figures a ratio target counts as not met, and the first comparison also
  // keeps the division from running on an empty base.
  return slept.passMs > 0.0 && slept.copyMs > 0.0 && r.sample.sumMsPerPass() / base <= t.limit;
}

// The headless pair a row is held against: its scale's.
const AfterSleep& sleptOf(const ScaledRow& r, const AfterSleep& atTwo, const AfterSleep& atOne) {
  // Any scale other than 2 is held against the figures for scale 1.
  return r.devicePerPicture == 2 ? atTwo : atOne;
}

}  // namespace

// Works in two passes over the same rows: first a line per round with that round's verdict, then a
// line per target with the worst round of its desk. Both go through scaledMet, so they apply the
// same tolerance.
void printScaledTable(const std::vector<ScaledRow>& rows, const AfterSleep& atTwo, const AfterSleep& atOne,
                      double seconds) {
  std::printf("\nBrisomel: the window at scales 2 and 1, full labelled field, toy and server on 2 cores, %d rounds\n"
              "alternated (toy = all its threads; server = the X server or sway; /slept = against\n"
              "BM_PassAtScaleAfterSleep/200 + BM_CopyFrameAfterSleep/200 of the same run at scale 2,\n"
              "BM_PassAfterSleep + BM_CopyFrameAfterSleep at 1; frame = the window's screenshot in device pixels)\n",
              scaledRounds);
  std::printf("  %-18s %5s %8s %9s %9s %9s %8s %11s %8s\n", "desk", "round", "passes/s", "toy ms", "server ms",
              "sum ms", "/slept", "frame", "target");
  for (const ScaledRow& r : rows) {
    const AfterSleep& slept = sleptOf(r, atTwo, atOne);
    const double base = slept.passMs + slept.copyMs;
    const double sum = r.sample.sumMsPerPass();
    char ratio[16] = "-", frame[24] = "-";
    if (slept.passMs > 0.0 && slept.copyMs > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", sum / base);
    // A width of 0 means there is no screenshot size to show, and the dash stays.
    if (r.frameWidth > 0) std::snprintf(frame, sizeof frame, "%dx%d", r.frameWidth, r.frameHeight);
    bool met = true;
    for (const Target& t : benchTargets) {
      // A desk may have several targets, tied to it by name. The results are combined, so one miss
      // marks the whole round MISSED.
      if (t.table == BenchTable::Scaled && r.desk == t.name) met = scaledMet(t, r, slept, seconds) && met;
    }
    std::printf("  %-18s %5d %8.1f %9.2f %9.2f %9.2f %8s %11s %8s\n", r.desk.c_str(), r.round,
                r.sample.passesPerSecond, r.sample.toyMsPerPass, r.sample.serverMsPerPass, sum, ratio, frame,
                met ? "met" : "MISSED");
  }
  if (atTwo.passMs > 0.0 && atTwo.copyMs > 0.0 && atOne.passMs > 0.0 && atOne.copyMs > 0.0) {
    std::printf("  after a sleep, same run: BM_PassAtScaleAfterSleep/200 %.3f ms, BM_CopyFrameAfterSleep/200 %.3f ms;\n"
                "  BM_PassAfterSleep %.3f ms, BM_CopyFrameAfterSleep %.3f ms\n",
                atTwo.passMs, atTwo.copyMs, atOne.passMs, atOne.copyMs);
  } else {
    std::printf("  no headless figures after a sleep (--headless=JSON of brisomel_bench): ratios unknown\n");
  }
  // Each target against the worst round of its desk.
  std::printf("  %-96s %9s %8s %8s\n", "target", "worst", "limit", "");
  for (const Target& t : benchTargets) {
    if (t.table != BenchTable::Scaled) continue;
    // Starts at the best possible end, so the first round replaces it: a high value where the
    // lowest counts, 0 where the highest does.
    double worst = t.compare == Compare::AtLeast ? 1e9 : 0.0;
    bool any = false, met = true;
    double base = 0.0;
    for (const ScaledRow& r : rows) {
      if (r.desk != t.name) continue;
      any = true;
      const AfterSleep& slept = sleptOf(r, atTwo, atOne);
      // After the loop `base` is that of the desk's last row, and `known` below rests on it. This
      // fits as long as a desk's rows share one scale.
      base = slept.passMs > 0.0 && slept.copyMs > 0.0 ? slept.passMs + slept.copyMs : 0.0;
      const double value = t.compare == Compare::AtLeast ? r.sample.passesPerSecond
                           : base > 0.0                  ? r.sample.sumMsPerPass() / base
                                                         : 0.0;
      // For a lower limit, rounds of 59.8, 60.0 and 59.5 leave 59.5.
      worst = t.compare == Compare::AtLeast ? std::min(worst, value) : std::max(worst, value);
      // The verdict comes from scaledMet for each round and not from `worst`, so a rate a little
      // below the limit can be printed next to "met": 59.9 against 60 over 6 s.
      met = scaledMet(t, r, slept, seconds) && met;
    }
    const bool known = any && (t.compare == Compare::AtLeast || base > 0.0);
    std::printf("  %-96s %9.2f %8.2f %8s\n", t.text, known ? worst : 0.0, t.limit,
                !known ? "unknown" : met ? "met" : "MISSED");
  }
}

// CPU ms/s is the cost of a pass times the passes per second: 3 ms at 60 passes/s is 180 ms/s, or
// 18% of one core. Unlike the cost per pass, it can be compared between rows that run at different
// rates.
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

void printWaylandStartUp(const WaylandStartUp& s) {
  std::printf("\nBrisomel: start-up in the same sway (medians of %d runs, alternated)\n", waylandStartUpRuns);
  std::printf("  %-22s %18s %8s\n", "display", "first picture ms", "RSS MB");
  std::printf("  %-22s %18.1f %8.1f\n", "native Wayland", median(s.nativeMs), median(s.nativeRssMb));
  std::printf("  %-22s %18.1f %8.1f\n", "XWayland", median(s.xwaylandMs), median(s.xwaylandRssMb));
}

// The target's name decides how its value is found: two fixed names fold over the rows, one uses
// the start-ups, and the rest are looked up as the label of a row. A value left at -1 prints as
// "unknown".
void judgeWayland(const std::vector<Row>& rows, const WaylandStartUp& startUp, double passMs) {
  // Returns a pointer into `rows`, or null when no row has the label "path, state". The first
  // match wins.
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
      // Despite its name this target is judged as a ratio of the two medians: 240 ms native
      // against 300 ms through XWayland gives 0.80.
      value = median(startUp.nativeMs) / median(startUp.xwaylandMs);
    } else if (name == "every row") {
      // Folding starts at the far end for a minimum, as 0 does for the maximum below. With no rows
      // these start values remain, which is why `known` also asks for rows.
      value = 1e9;
      for (const Row& r : rows) value = std::min(value, r.sample.passesPerSecond);
    } else if (name == "every row, the toy's RSS (MB)") {
      value = 0.0;
      for (const Row& r : rows) value = std::max(value, r.sample.rssMb);
    } else if (const Sample* s = rowOf(name); s && t.compare == Compare::RatioAtMost) {
      const Sample* base = rowOf(t.base);
      // Against another row, CPU per second is compared: 180 ms/s over 200 ms/s is 0.90. If that
      // row is not found, the cost per pass is divided by BM_Pass instead.
      if (base) value = cpuPerSecond(*s) / cpuPerSecond(*base);
      else if (passMs > 0.0) value = s->sumMsPerPass() / passMs;
    }
    // An empty `rows` makes the start-up target unknown too, although it is computed from the
    // start-ups.
    const bool known = value >= 0.0 && !rows.empty();
    const bool met = t.compare == Compare::AtLeast ? value >= t.limit : value <= t.limit;
    std::printf("  %-44s %14.2f %14.2f %8s\n", t.text, value, t.limit, !known ? "unknown" : met ? "met" : "MISSED");
  }
}
