// choose_desktop.cpp - the desktop library's side of the backend contract
// (backend.h): the half for this start, X11 through SDL or our own Wayland
// client, chosen from the environment (chooseDesktop), and X11 again when
// native Wayland does not start; the clock, the seed and the end on a lost
// display that both halves share.
//
// On native Wayland SDL's video is never started: no SDL window, no EGL and
// no OpenGL driver in the process.
//
// Reads: BRISOMEL_DESKTOP, SDL_VIDEODRIVER, WAYLAND_DISPLAY, DISPLAY (which half),
// BRISOMEL_SEED (the seed).
#include <pthread.h>  // Required for: pthread_setname_np (the draw workers' name)
#include <time.h>    // Required for: clock_gettime, clock_nanosleep
#include <unistd.h>  // Required for: _exit

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"
#include "platform/saving/saving.h"

namespace plat {

// Also the desktop's start: the frame loop's priority is raised first,
// whichever half runs it (priority.cpp).
const Backend& firstBackend() {
  raiseFrameLoopPriority();
  const char* setting = std::getenv("BRISOMEL_DESKTOP");
  const DesktopChoice choice =
      chooseDesktop(setting, std::getenv("SDL_VIDEODRIVER"), std::getenv("WAYLAND_DISPLAY"));
  if (choice.unknownSetting) {
    std::fprintf(stderr, "brisomel: BRISOMEL_DESKTOP='%s' names neither x11 nor wayland; ignored\n",
                 escapeSetting(setting).text);
  }
  if (choice.kind == DesktopKind::Wayland) return waylandBackend;
  // Asked for X11 by name: SDL must not go to Wayland on its own either.
  if (!choice.unknownSetting && setting && *setting) setenv("SDL_VIDEODRIVER", "x11", 1);
  return x11Backend;
}

// Named for whoever looks at the toy's threads (top -H, /proc).
void raiseDrawWorker() {
  pthread_setname_np(pthread_self(), "brisomel-draw");
  raiseDrawWorkerPriority();
}

// Native Wayland that does not start, where an X display is named too (as a
// Wayland desktop names its XWayland), falls back on X11.
const Backend* fallbackBackend(const Backend& failed) {
  const char* x11 = std::getenv("DISPLAY");
  if (&failed != &waylandBackend || !x11 || !*x11) return nullptr;
  std::fprintf(stderr, "brisomel: native Wayland did not start (the line above says why); "
               "opening the window on the X display '%s' instead\n", escapeSetting(x11).text);
  setenv("SDL_VIDEODRIVER", "x11", 1);  // SDL would try Wayland again
  return &x11Backend;
}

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

uint64_t desktopSeed() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return seedFrom(std::getenv("BRISOMEL_SEED"), static_cast<uint64_t>(now));
}

bool desktopCanMakeSurface() { return true; }

// Nothing of the display may be used any more (Xlib's handler must not even
// return), so the end comes here, not through the loop; status 1 tells a
// script or a session manager that the desktop went, not the user's close.
void endForLostDisplay(const char* what) {
  std::fprintf(stderr, "brisomel: %s; ending once the saves are written\n", what);
  finishSaves();
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace plat
