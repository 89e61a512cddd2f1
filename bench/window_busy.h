// window_busy.h - the window benchmark's busy machine (window_busy.cpp).
#pragma once

#include <vector>

#include "window_measure.h"

// Under Xvfb (display is the benchmark's own) and, with an input client, in a
// headless sway natively: busyRounds rounds of the priority raised and left
// alone, alternated.
bool runBusyMachine(const Options& o, const e2e::VirtualDisplay& display, std::vector<BusyRun>& runs);
