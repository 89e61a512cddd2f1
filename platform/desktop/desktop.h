// desktop.h - the desktop backend's two halves and what they share: an SDL2
// window on X11 (sdl_backend.cpp) and our own Wayland client on native
// Wayland (wayland_*.cpp). desktop_backend.cpp chooses one at start-up, from
// the environment (chooseDesktop, internal.h), and forwards the backend hooks
// to it.
#pragma once

#include <cstdint>

#include "platform/internal.h"

namespace plat {

// One half: the backend hooks of internal.h that differ between the two.
struct DesktopBackend {
  const char* name;
  void (*prepare)();
  bool (*open)(BackBufferMemory& backMemory);
  void (*close)();
  int32_t (*pump)();
  void (*present)(const Surface& back);
  void (*readKeys)(uint8_t* keys);
  int32_t (*mouseButtons)();
  void (*pointer)(int32_t* x, int32_t* y);
};

extern const DesktopBackend sdlDesktop;      // sdl_backend.cpp: X11
extern const DesktopBackend waylandDesktop;  // wayland_window.cpp: native Wayland

// The desktop backend's one clock: CLOCK_MONOTONIC in nanoseconds.
int64_t nowNs();
void sleepUntil(int64_t ns);  // CLOCK_MONOTONIC, through interruptions

}  // namespace plat
