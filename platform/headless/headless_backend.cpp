// headless_backend.cpp - the backend with no window (backend.h's record,
// linked in place of the desktop library): presenting only counts, input
// comes from the test (headless.h), the seed is the test's.
//
// IMPLEMENTS: every member of the contract; a start and makeSurface that
// fail on request; the presents' count and clean bands, for the tests; the
// frame drawn at the test's scale.
// LACKS: a window, pacing (a present returns at once), a fallback.
// READS: no environment variable.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "headless.h"
#include "platform/backend/backend.h"
#include "platform/saving/saving.h"

namespace {

struct HeadlessState {
  uint64_t seed = 1;
  uint8_t keys[keyCount] = {};
  int32_t buttons = 0;
  int32_t pointerX = 0;
  int32_t pointerY = 0;
  bool quit = false;
  bool failMakeSurface = false;
  bool failStart = false;
  PixelOrder order = PixelOrder::Rgba;
  double devicePerPicture = 1.0;
  int64_t flips = 0;
  uint64_t presentedCleanBands = 0;
  Color presentedCleanColor = 0;
};

HeadlessState headless;

}  // namespace

void headlessSetSeed(uint64_t seed) { headless.seed = seed; }

void headlessSetKey(int32_t scanCode, bool held) {
  if (scanCode >= 0 && scanCode < keyCount) headless.keys[scanCode] = held ? 1 : 0;
}

void headlessReleaseAll() {
  std::memset(headless.keys, 0, sizeof headless.keys);
  headless.buttons = 0;
}

void headlessSetMouse(int32_t buttons, int32_t x, int32_t y) {
  headless.buttons = buttons;
  headless.pointerX = x;
  headless.pointerY = y;
}

void headlessRequestQuit() { headless.quit = true; }
void headlessFailMakeSurface(bool fail) { headless.failMakeSurface = fail; }
void headlessFailStart(bool fail) { headless.failStart = fail; }
int64_t headlessFlipCount() { return headless.flips; }
void headlessSetPixelOrder(PixelOrder order) { headless.order = order; }
void headlessSetDevicePerPicture(double devicePerPicture) {
  headless.devicePerPicture =
      std::clamp(devicePerPicture, plat::smallestDevicePerPicture, plat::largestDevicePerPicture);
}
void headlessWaitForSaves() { plat::waitForSaves(); }
void headlessHoldSaves(bool held) { plat::holdSaves(held); }

uint64_t headlessPresentedCleanBands(Color* color) {
  if (color) *color = headless.presentedCleanColor;
  return headless.presentedCleanBands;
}

namespace plat {
namespace {

void prepareHeadless(const WindowSettings&) {}

bool openHeadless(BackBufferMemory& backMemory) {
  if (headless.failStart) {
    std::fprintf(stderr, "brisomel: the platform could not start (headless start failure)\n");
    return false;
  }
  headless.quit = false;
  headless.flips = 0;
  backMemory.order = headless.order;
  return true;
}

void closeHeadless() {}

int32_t pumpHeadless(Surface&) { return headless.quit ? -1 : 0; }

void presentHeadless(const Surface& back) {
  ++headless.flips;
  headless.presentedCleanBands = back.cleanBands;
  headless.presentedCleanColor = back.cleanColor;
}

void readKeysHeadless(uint8_t* keys) { std::memcpy(keys, headless.keys, keyCount); }

int32_t mouseButtonsHeadless() { return headless.buttons; }

void pointerHeadless(int32_t* x, int32_t* y) {
  *x = headless.pointerX;
  *y = headless.pointerY;
}

uint64_t seedHeadless() { return headless.seed; }

bool canMakeSurfaceHeadless() { return !headless.failMakeSurface; }

double devicePerPictureHeadless() { return headless.devicePerPicture; }

const Backend headlessBackend = {
    .name = "headless",
    .prepare = prepareHeadless,
    .open = openHeadless,
    .close = closeHeadless,
    .pump = pumpHeadless,
    .present = presentHeadless,
    .readKeys = readKeysHeadless,
    .mouseButtons = mouseButtonsHeadless,
    .pointer = pointerHeadless,
    .seed = seedHeadless,
    .canMakeSurface = canMakeSurfaceHeadless,
    .devicePerPicture = devicePerPictureHeadless,
};

}  // namespace

const Backend& firstBackend() { return headlessBackend; }

const Backend* fallbackBackend(const Backend&) { return nullptr; }

void raiseDrawWorker() {}

}  // namespace plat
