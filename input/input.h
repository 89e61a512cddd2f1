// input.h - the command step: the keyboard and mouse commands with their
// shared debounce, and the two picture snapshots.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// PC scan-code set 1 numbers of the keys that have a command.
enum ScanCode : uint8_t {
  keyA = 0x1E,
  keyZ = 0x2C,
  keyF1 = 0x3B,
  keyF2 = 0x3C,
  keyF3 = 0x3D,
  keyF4 = 0x3E,
  keyF5 = 0x3F,
  keyF6 = 0x40,
  keyF7 = 0x41,
  keyF8 = 0x42,
  keyF9 = 0x43,
  keyF11 = 0x57,
};

constexpr int32_t debounceFrames = 13;  // a debounced command repeats every 14 passes
extern uint8_t keyState[keyCount];      // 1 while held, rewritten every pass

void applyCommands();     // reads keys and mouse once and runs every held command
void saveJpegSnapshot();  // the back buffer as presented -> "x.jpg"
void savePngSnapshot();   // the canvas alone, transparent background -> "x.png"
