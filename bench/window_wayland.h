// window_wayland.h - the window benchmark on a Wayland desktop (window_wayland.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "drivers/wsession.h"
#include "window_measure.h"

// A toy in sway, natively or as an X client of its XWayland, its presents
// counted, in the directory `work` of the session's; `what` names the run in
// the line a failed start prints. Its desk holds keys through `input` and
// shoots its window. stopCountedToyInSway ends it through sway.
struct SwayToy {
  e2e::Toy toy;
  e2e::WaylandWindow window;
  Desk desk;
};
bool startCountedToyInSway(const Options& o, const e2e::WaylandSession& session, e2e::WaylandInput& input,
                           const PresentCounter& presents, const std::string& work, bool throughXWayland,
                           const std::string& what, const std::vector<std::pair<std::string, std::string>>& extraEnv,
                           SwayToy& out);
void stopCountedToyInSway(const e2e::WaylandSession& session, SwayToy& t);

// Natively (BRISOMEL_PRESENT has no effect there: one row) and through
// XWayland; then the start-ups of both.
bool runWayland(const Options& o, std::vector<Row>& rows, WaylandStartUp& startUp);
