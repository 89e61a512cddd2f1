// x11.h - what the X11 half's files share, and nothing outside x11/
// includes (it needs SDL): the ways of showing the back buffer in the
// window, one record each; the OpenGL probe; the X11 faults met as ends.
// The pure rules they follow (which rows changed, where the picture sits,
// pacing) are rules/rules.h's.
//
//   x11_window.cpp           the backend: window, events, input, pacing
//   present_gpu.cpp          an SDL renderer, locked to vsync
//   present_framebuffer.cpp  the window's own framebuffer (MIT-SHM)
//   gl_probe.cpp             the display's OpenGL renderer, from a child
//   x11_watch.cpp            a destroyed window and a lost display
//   x11_screen.cpp           the room on the screen for the window
#pragma once

#include <SDL.h>  // Required for: SDL_Window

#include <cstddef>

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"

namespace plat {

// A way of presenting. The backend calls it in this order: open once on the
// hidden window; then show once a pass, showAgain when the window was
// exposed and resized when its size changed, in any order; close once at the
// end (also after a failed open).
struct Presenter {
  const char* name;  // for the lines on stderr
  // Sets up presenting on the window, which is still hidden, for a picture
  // of settings' size: where the back buffer lives and its byte order go
  // into backMemory. False with the reason in why.
  bool (*open)(SDL_Window* window, const WindowSettings& settings, BackBufferMemory& backMemory, Reason& why);
  void (*close)();
  // Shows the back buffer, of which only `changed` (whole-width row ranges)
  // may differ from what the window shows now.
  void (*show)(const Surface& back, const RowRange* changed, int32_t changedCount);
  // Shows the whole picture again: the window was exposed.
  void (*showAgain)(const Surface& back);
  // The window's size changed (SDL_GetWindowSizeInPixels has the new one);
  // the next show is of the whole picture. The presenter may move the back
  // buffer's pixels into memory of its own (moveSurfacePixels).
  void (*resized)(Surface& back);
  // show waits until the display takes the frame (vsync, a compositor's frame
  // callback). Otherwise the backend paces the passes itself.
  bool waitsForDisplay;
};

extern const Presenter gpuPresenter;          // SDL renderer, streaming texture, vsync
extern const Presenter framebufferPresenter;  // SDL's window surface (MIT-SHM on X11)

// The display's OpenGL renderer string, asked in a short-lived child process
// so that no OpenGL driver is ever loaded into the toy. startGlProbe starts it
// (before SDL_Init: the child opens its own connection to the display);
// finishGlProbe waits for the answer, false when the display has no OpenGL,
// the probe failed or it took too long. Without a graphics device on the
// machine nobody is asked: OpenGL can only be a software rasteriser there.
void startGlProbe();
bool finishGlProbe(char* out, size_t capacity);
void forkGlProbe();  // startGlProbe without the device check (tests)

// The X11 window's faults met as ordinary ends (x11_watch.cpp; nothing
// happens on other displays). watchX11Window once the window is final;
// x11WindowGone(e) for each event (null: none) says whether another client
// destroyed the window; destroyWatchedWindow in place of SDL_DestroyWindow
// (before SDL_Quit), whether or not the window is still there. A lost
// connection ends the process once the saves are written.
void watchX11Window(SDL_Window* window);
bool x11WindowGone(const SDL_Event* e);
void destroyWatchedWindow(SDL_Window* window);

// The room the screen has for the window (x11_screen.cpp): the first
// display's work area, and within it the client area's room once the window
// manager's frame is off; the frame's sides, to place the window with it.
// Not known (known false) when SDL cannot say the work area.
struct ScreenRoom {
  SDL_Rect area{};
  int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
  int width = 0, height = 0;  // the client area's room
  bool known = false;
};
ScreenRoom screenRoom();

// The desktop's scale watched while the toy runs (x11_screen.cpp): the root
// window's resources (RESOURCE_MANAGER, where xrdb and the desktops'
// settings daemons put Xft.dpi). desktopScaleChanged(e) for each event says
// whether they changed.
void watchDesktopScale(SDL_Window* window);
bool desktopScaleChanged(const SDL_Event* e);

// The SDL pixel format whose bytes in memory are those of the pixel order,
// alpha (or an unused byte) last.
Uint32 sdlFormatOf(PixelOrder order, bool alpha);

// Writes "SDL's error" into why, or `what` when SDL gives no reason;
// returns false, for `return failWithSdl(...)` in an open.
bool failWithSdl(Reason& why, const char* what);

}  // namespace plat
