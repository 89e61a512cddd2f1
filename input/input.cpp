// input.cpp - applyCommands: the twelve key commands in their fixed order,
// then the left and the right mouse button.
//
// Continuous commands act in every pass while held. Debounced ones share one
// lastCommandFrame: at most one runs per pass, then none for 13 passes.
#include "input.h"

#include "sim/sim.h"
#include "view/view.h"

uint8_t keyState[keyCount];

namespace {

int32_t MouseX = 0;
int32_t MouseY = 0;

bool held(ScanCode code) { return keyState[code] == 1; }

// frameCount > lastCommandFrame + 13, taken as the passes elapsed since the
// last command so that it keeps working when the counters wrap (after 2^31
// passes): it neither locks up nor fires every pass across the wrap.
bool debounceOpen() {
  uint32_t elapsed = static_cast<uint32_t>(frameCount) - static_cast<uint32_t>(lastCommandFrame);
  return elapsed > static_cast<uint32_t>(debounceFrames);
}

// Runs a debounced command when its key is held and the debounce is open.
template <typename Action>
void debounced(ScanCode code, Action action) {
  if (!held(code) || !debounceOpen()) return;
  action();
  lastCommandFrame = frameCount;
}

void removeLastDot() {
  for (int32_t i = maxDots - 1; i >= 0; --i) {
    if (dots[i].alive == 1) {
      dots[i].kill();
      return;
    }
  }
}

void clearPool() {
  for (Dot& d : dots) {
    if (d.alive == 1) d.kill();
  }
}

void fillFreeSlots(float x, float y) {
  for (Dot& d : dots) {
    if (d.alive == 0) d.spawn(x, y);
  }
}

void respawnAll() {
  for (Dot& d : dots) {
    if (d.alive == 1) d.kill();
    d.spawn(0.0f, 0.0f);
  }
}

void spawnOneAtPointer() {
  if ((readMouseButtons() & 1) == 0) return;
  readPointer(&MouseX, &MouseY);
  for (Dot& d : dots) {
    if (d.alive == 0) {
      d.spawn(static_cast<float>(MouseX), static_cast<float>(MouseY));
      return;
    }
  }
}

void burstAtPointer() {
  if ((readMouseButtons() & 2) == 0) return;
  readPointer(&MouseX, &MouseY);
  fillFreeSlots(static_cast<float>(MouseX), static_cast<float>(MouseY));
}

}  // namespace

void applyCommands() {
  readKeyStates(keyState);
  if (held(keyZ)) removeLastDot();
  if (held(keyF8)) clearPool();
  if (held(keyF7)) fillFreeSlots(0.0f, 0.0f);
  if (held(keyF6)) respawnAll();
  debounced(keyF2, [] { moveEnabled = -moveEnabled; });
  debounced(keyF9, [] { wallBounce = -wallBounce; });
  debounced(keyF11, saveJpegSnapshot);
  debounced(keyA, savePngSnapshot);
  debounced(keyF3, [] { costRate = 0; });
  debounced(keyF4, [] { costRate = wrapSub(costRate, 1); });
  debounced(keyF5, [] { costRate = wrapAdd(costRate, 1); });
  debounced(keyF1, [] { helpVisible = -helpVisible; });
  spawnOneAtPointer();
  burstAtPointer();
}

void saveJpegSnapshot() {
  // The draw target is the back buffer here: drawFrame left it so.
  SaveDrawScreen(0, 0, static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight),
                 "x.jpg", ImageFormat::Jpeg, 100);
}

void savePngSnapshot() {
  setDrawTarget(canvas);
  SaveDrawScreen(0, 0, static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight),
                 "x.png", ImageFormat::Png);
  setDrawTarget(backBuffer);
}
