// input.h - the command step: the keyboard and mouse commands with their
// shared debounce, and the two picture snapshots.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int32_t debounceFrames = 13;  // a debounced command repeats every 14 passes
extern uint8_t keyState[keyCount];      // 1 while held, rewritten every pass

void applyCommands();     // reads keys and mouse once and runs every held command
void saveJpegSnapshot();  // the back buffer as presented -> "x.jpg"
void savePngSnapshot();   // the canvas alone, transparent background -> "x.png"
