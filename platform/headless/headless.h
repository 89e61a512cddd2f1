// headless.h - controls of the headless backend, for tests and benchmarks.
//
// Link brisomel_platform_headless instead of the desktop backend and the
// platform runs with no window: the back buffer is an in-memory surface, the
// input is whatever the test sets here, and the random generator starts from
// the seed given here. Every setting may be changed at any time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

void headlessSetSeed(uint64_t seed);                  // used by the next initPlatform
void headlessSetKey(int32_t scanCode, bool held);     // PC scan-code set 1
void headlessReleaseAll();                             // keys and buttons
void headlessSetMouse(int32_t buttons, int32_t x, int32_t y);  // bits 1 left, 2 right, 4 middle
void headlessRequestQuit();                           // pumpMessages returns -1 from now on
void headlessFailMakeSurface(bool fail);              // makeSurface returns -1 while set
void headlessFailStart(bool fail);                    // initPlatform returns -1 while set
int64_t headlessFlipCount();                          // frames presented since initPlatform
void headlessSetPixelOrder(PixelOrder order);         // used by the next initPlatform (Rgba by default)
// The scale the frame is drawn at (0.5 .. 4; 1 by default): the back buffer
// is round(width * scale) x round(height * scale) pixels. Taken at the next
// initPlatform, and at the next pumpMessages while running.
void headlessSetDevicePerPicture(double devicePerPicture);
// Returns once every save taken so far is written or has failed (the saves
// are written beside the frame loop): then the files are final and
// lastSaveFailure is the outcome of the last SaveDrawScreen call made (see
// platform.h; before, it may be that of an earlier call still).
void headlessWaitForSaves();
// The back buffer's bands (of bandRows each) that the last present called
// clean, all of them *color: the desktop backend sends only the others.
uint64_t headlessPresentedCleanBands(Color* color);
// While held, the save worker starts no save: the saves taken wait in line
// (a save already being written finishes). Release before waiting for them;
// endPlatform releases it.
void headlessHoldSaves(bool held);
