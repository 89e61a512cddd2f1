// desktop_backend.cpp - the desktop backend's hooks: chosen once, at
// backendPrepare, between SDL on X11 and our own Wayland client (desktop.h),
// and forwarded to it; the seed and the clock both halves share.
//
// On native Wayland SDL's video is never started: no SDL window, no EGL and
// no OpenGL driver in the process.
#include <time.h>  // Required for: clock_gettime, clock_nanosleep

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "desktop.h"
#include "priority.h"

namespace plat {
namespace {

const DesktopBackend* chosen = nullptr;

const DesktopBackend& desktop() {
  if (!chosen) {
    const DesktopKind kind =
        chooseDesktop(std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    chosen = kind == DesktopKind::Wayland ? &waylandDesktop : &sdlDesktop;
  }
  return *chosen;
}

}  // namespace

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntil(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void backendPrepare() {
  raiseFrameLoopPriority();
  chosen = nullptr;  // the environment may have changed since the last start
  desktop().prepare();
}

// Native Wayland that does not start, where an X display is named too (the
// user asked for Wayland with SDL_VIDEODRIVER), falls back on X11.
bool backendOpen(BackBufferMemory& backMemory) {
  if (desktop().open(backMemory)) return true;
  const char* x11 = std::getenv("DISPLAY");
  if (chosen != &waylandDesktop || !x11 || !*x11) return false;
  std::fprintf(stderr, "brisomel: native Wayland did not start (the line above says why); "
               "opening the window on the X display '%s' instead\n", x11);
  chosen = &sdlDesktop;
  setenv("SDL_VIDEODRIVER", "x11", 1);  // SDL would try Wayland again
  chosen->prepare();
  return chosen->open(backMemory);
}
void backendClose() { desktop().close(); }
int32_t backendPump() { return desktop().pump(); }
void backendPresent(const Surface& back) { desktop().present(back); }
void backendReadKeys(uint8_t* keys) { desktop().readKeys(keys); }
int32_t backendMouseButtons() { return desktop().mouseButtons(); }
void backendPointer(int32_t* x, int32_t* y) { desktop().pointer(x, y); }

uint64_t backendSeed() {
  // BRISOMEL_SEED (a decimal number) gives the same dots again, run after run.
  if (const char* seed = std::getenv("BRISOMEL_SEED")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(seed, &end, 10);
    if (*seed != '\0' && *end == '\0') return value;
  }
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool backendCanMakeSurface() { return true; }

}  // namespace plat
