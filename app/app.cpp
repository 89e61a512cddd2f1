// app.cpp - start-up in the platform's order, one pass per display refresh,
// and shutdown when the window is closed.
#include "app.h"

#include "input/input.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "view/view.h"

int32_t startUp() {
  // The platform applies these when it makes its window, so they come first.
  setWindowIcon(1);
  ChangeWindowMode(1);
  setWindowScale(1.0, -1.0);
  setWindowTitle("Brisomel");
  setScreenMode(static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight), 32, 60);
  if (initPlatform() == -1) return -1;
  canvas = makeSurface(static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight), 1);
  setClearColor(255, 255, 255);
  return 0;
}

void runPass() {
  drawFrame();
  updateDots();
  applyCommands();  // after the dots moved: a new dot's first step is the next pass's
  frameCount = wrapAdd(frameCount, 1);  // wraps to negative after 2^31 - 1 passes
}

int runBrisomel() {
  if (startUp() == -1) return -1;
  while (pumpMessages() == 0) runPass();
  endPlatform();
  return 0;
}
