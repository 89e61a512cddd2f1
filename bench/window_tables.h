// window_tables.h - what the window benchmark measured, as tables, each held
// against its targets (window_tables.cpp).
#pragma once

#include <string>
#include <vector>

#include "window_measure.h"
#include "window_scaled.h"

// The median CPU time of BM_Pass in Google Benchmark's JSON output, in ms; 0 if absent.
double headlessPassMs(const std::string& jsonPath);
// The headless costs of one pass and of the X server's copy of its frame,
// each after the rest of a 60 Hz slot asleep, as in the real window
// (BM_PassAfterSleep, BM_CopyFrameAfterSleep; at scale 2,
// BM_PassAtScaleAfterSleep/200 and BM_CopyFrameAfterSleep/200); 0 where absent.
struct AfterSleep {
  double passMs = 0.0;
  double copyMs = 0.0;
};
AfterSleep headlessAfterSleep(const std::string& jsonPath);
AfterSleep headlessAfterSleepAtScale2(const std::string& jsonPath);
void printTable(const std::vector<Row>& rows, double passMs);
void printFieldStarts(const std::vector<FieldStart>& starts, const AfterSleep& slept, double passMs);
void printGapTable(const std::vector<SaveGaps>& gaps);
void printHeldTable(const std::vector<HeldSave>& held);
// Each run, then for each desk the raised runs judged against the busy-machine targets.
void printBusyTable(const std::vector<BusyRun>& runs);
void printStartUpTable(const std::vector<StartUpRow>& rows);
// Each round of the scale-2 window, against the headless pass and copy at
// scale 2 after a sleep, then the worst round of each desk against its
// targets; seconds: how long each round was measured.
void printScaledTable(const std::vector<ScaledRow>& rows, const AfterSleep& atTwo, const AfterSleep& atOne,
                      double seconds);
void printWaylandTable(const std::vector<Row>& rows, double passMs);
void printWaylandStartUp(const WaylandStartUp& s);
// The Wayland targets (bench/targets.h), each with what was measured.
void judgeWayland(const std::vector<Row>& rows, const WaylandStartUp& startUp, double passMs);
