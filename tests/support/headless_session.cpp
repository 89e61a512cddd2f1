// headless_session.cpp - the headless start and stop of headless_session.h.
#include "headless_session.h"

#include "app/app.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "view/view.h"

// The makeSurface failure flag is set on each start, to true or false, and before startUp, so that
// the canvas made there meets it. The result checks the canvas both ways: a canvas that appears in
// spite of the failure is an error too.
std::string startHeadless(uint64_t seed, CanvasAtStart canvasAtStart) {
  resetSimulation();
  headlessReleaseAll();
  headlessSetSeed(seed);
  const bool canvasFails = canvasAtStart == CanvasAtStart::Failing;
  headlessFailMakeSurface(canvasFails);
  const int32_t started = startUp();
  if (started != 0) return "startUp() returned " + std::to_string(started) + ", not 0";
  if (canvasFails && canvas != -1) return "a canvas was made although makeSurface was to fail";
  if (!canvasFails && canvas == -1) return "no canvas";
  return {};
}

void stopHeadless() {
  endPlatform();
  headlessReleaseAll();
  headlessFailStart(false);
  headlessFailMakeSurface(false);
  // startHeadless sets neither this scale nor the start failure, so a value left by one test would
  // carry into the next.
  headlessSetDevicePerPicture(1.0);
  resetSimulation();
}
