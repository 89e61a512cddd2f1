// headless_backend.cpp - the backend with no window: presenting only counts,
// input comes from the test (headless.h), the seed is the test's.
#include <cstdio>
#include <cstring>

#include "headless.h"
#include "platform/internal.h"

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
void headlessWaitForSaves() { plat::waitForSaves(); }
void headlessHoldSaves(bool held) { plat::holdSaves(held); }

uint64_t headlessPresentedCleanBands(Color* color) {
  if (color) *color = headless.presentedCleanColor;
  return headless.presentedCleanBands;
}

namespace plat {

void backendPrepare() {}

bool backendOpen(BackBufferMemory& backMemory) {
  if (headless.failStart) {
    std::fprintf(stderr, "brisomel: the platform could not start (headless start failure)\n");
    return false;
  }
  headless.quit = false;
  headless.flips = 0;
  backMemory.order = headless.order;
  return true;
}

void backendClose() {}

int32_t backendPump() { return headless.quit ? -1 : 0; }

void backendPresent(const Surface& back) {
  ++headless.flips;
  headless.presentedCleanBands = back.cleanBands;
  headless.presentedCleanColor = back.cleanColor;
}

void backendReadKeys(uint8_t* keys) { std::memcpy(keys, headless.keys, keyCount); }

int32_t backendMouseButtons() { return headless.buttons; }

void backendPointer(int32_t* x, int32_t* y) {
  *x = headless.pointerX;
  *y = headless.pointerY;
}

uint64_t backendSeed() { return headless.seed; }

bool backendCanMakeSurface() { return !headless.failMakeSurface; }

}  // namespace plat
