// window_scaled.h - the window benchmark on desktops at scale 2 and 1, the
// toy and the display server kept to two cores (window_scaled.cpp).
#pragma once

#include <string>
#include <vector>

#include "window_measure.h"

// A full labelled field in a window at scale 2, measured as the other rows
// are; frame: the size of the window's screenshot in device pixels. Under
// Xvfb that is the window's own size (2560 x 1920 when the toy took
// Xft.dpi 192); in sway grim shoots the output at its device resolution, so
// it shows the window's logical size at scale 2, and only the toy's CPU
// tells whether its buffers were drawn at scale 2 or doubled by sway.
struct ScaledRow {
  std::string desk;  // "Xvfb, Xft.dpi 192", "sway, scale 2", "Xvfb, Xft.dpi 96" or "sway, scale 1"
  int devicePerPicture = 2;  // the scale the desk asks for
  int round = 0;
  Sample sample;
  int frameWidth = 0, frameHeight = 0;
};

constexpr int scaledRounds = 3;

// scaledRounds rounds, each the toy under Xvfb (a 2800 x 2200 screen, Xft.dpi
// 192 in its resources) and then, with an input client, natively in a
// headless sway whose output is at scale 2 (3200 x 2400); then the same at
// scale 1 (Xft.dpi 96, sway's output at 1); the desks alternated. The toy
// starts on two cores (so it draws with two threads, one per core) and its
// display server is kept to the same two, as on a two-core machine.
bool runScaled(const Options& o, std::vector<ScaledRow>& rows);
