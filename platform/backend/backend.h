// backend.h - the one contract between the platform's operations (api/) and
// a backend: what a backend must do, when it is called, what it returns.
// Three backends fill it in: X11 through SDL (desktop/x11/x11_window.cpp),
// our own Wayland client (desktop/wayland/wayland_window.cpp) and the
// headless one (headless/headless_backend.cpp). The desktop library or the
// headless one is linked in (firstBackend below); the desktop library picks
// X11 or Wayland at each start from the environment.
//
// Order of calls, each from the frame loop's thread: prepare, then open (a
// failed open has closed everything itself; then fallbackBackend may name
// another backend, which is prepared and opened in turn); while running,
// once a pass pump and present, and the input members whenever the toy
// reads input; canMakeSurface at each makeSurface; close last.
#pragma once

#include <cstdint>

#include "platform/surfaces/surfaces.h"

namespace plat {

// The window as the toy set it up before initPlatform.
struct WindowSettings {
  const char* title = "";
  int32_t width = 640;   // the picture's size: the back buffer's
  int32_t height = 480;
  int32_t iconId = 0;    // 0: the desktop's default icon
  double xRate = 1.0;    // the window's size over the picture's
  double yRate = 1.0;
};

// Where the back buffer lives: memory the backend gives (the window's own
// framebuffer: the frame at the scale devicePerPicture answers after open,
// round(width * scale) x round(height * scale) pixels, no row padding, valid
// until close or until the backend moves the back buffer out of it), or null
// for memory of the platform's own; and the byte order its pixels take, which every
// surface and colour then follows.
struct BackBufferMemory {
  Color* pixels = nullptr;
  int32_t width = 0;  // the frame pixels holds; used only while the scale's frame is this size
  int32_t height = 0;
  PixelOrder order = PixelOrder::Rgba;
};

struct Backend {
  const char* name;  // for lines on stderr

  // First of all, before the fonts load: keeps the settings for the window
  // and starts what can run meanwhile (a probe of the display, the
  // connection). Reports nothing: a failure waits for open, which says it.
  void (*prepare)(const WindowSettings& settings);
  // Opens and shows the window and fills backMemory. False with one line on
  // stderr, everything it opened closed again.
  bool (*open)(BackBufferMemory& backMemory);
  // Closes what open opened. Last, once, after a successful open.
  void (*close)();

  // Once a pass, before it draws: handles what the desktop sent, and sleeps
  // while the window is inactive or minimised. back is the back buffer, for
  // the window's own needs (shown again when exposed, moved when its memory
  // goes: handOverPixels, moveSurfacePixels). 0 go on, -1 closed.
  int32_t (*pump)(Surface& back);
  // Once a pass, after it drew: shows back (flushed, its clean-band marks
  // true: rows of bands clean when last shown need not be sent), paced to the
  // display's refresh.
  void (*present)(const Surface& back);

  // The input as it stands: keys[code] = 1 for each key held (keys arrives
  // zeroed, keyCount entries); the buttons held (bit 1 left, 2 right, 4
  // middle); the pointer in picture pixels: the picture pixel under it at
  // the window's scale and fit (it may lie outside the picture).
  void (*readKeys)(uint8_t* keys);
  int32_t (*mouseButtons)();
  void (*pointer)(int32_t* x, int32_t* y);

  uint64_t (*seed)();            // the random generator's seed at start-up
  bool (*canMakeSurface)();      // false makes makeSurface fail (the headless switch)

  // The scale the window shows the picture at: device pixels per picture
  // pixel, the scale at which the picture fills the window with its aspect
  // kept. Asked after open and after each pump. The back buffer is made at
  // the scale answered after open (in open's backMemory, or in memory of the
  // platform's own), and whenever the answer changes it is made anew in
  // memory of the platform's own, and the next pass draws the frame at it; a
  // backend whose memory held the back buffer moves it out before it
  // answers a new scale (moveSurfacePixels). present and pump may be handed
  // a back buffer of a size other than the last.
  double (*devicePerPicture)();
};

// The linked library's choice (desktop/choose_desktop.cpp or
// headless/headless_backend.cpp), made anew at each start, first of all and
// on the frame loop's thread (the desktop library raises that thread's
// priority there, for whichever half runs); and the one to try when `failed`
// did not open (null: none, the start fails).
const Backend& firstBackend();
const Backend* fallbackBackend(const Backend& failed);
// The linked library's too: run by each draw worker (drawing.h) on its own
// thread as it starts, to give it the frame loop's priority as the library
// gave it to the frame loop's thread (nothing headless).
void raiseDrawWorker();

}  // namespace plat
