// window_wayland.h - the window benchmark on a Wayland desktop (window_wayland.cpp).
#pragma once

#include <vector>

#include "window_measure.h"

// Natively (BRISOMEL_PRESENT has no effect there: one row) and through
// XWayland; then the start-ups of both.
bool runWayland(const Options& o, std::vector<Row>& rows, WaylandStartUp& startUp);
