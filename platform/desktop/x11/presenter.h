// presenter.h - the ways the desktop backend shows the back buffer in its
// window, one record each, and what their files share. Only the desktop
// backend's files include this (it needs SDL); the pure rules they follow
// (which rows changed, where the picture sits, pacing) are in internal.h.
//
// The backend calls a presenter in this order: open once on the hidden
// window; then show once a pass, showAgain when the window was exposed and
// resized when its size changed, in any order; close once at the end (also
// after a failed open).
#pragma once

#include <SDL.h>  // Required for: SDL_Window

#include <cstddef>

#include "platform/desktop/desktop.h"  // Required for: nowNs
#include "platform/internal.h"

namespace plat {

struct Presenter {
  const char* name;  // for the lines on stderr
  // Sets up presenting on the window, which is still hidden: where the back
  // buffer lives and its byte order go into backMemory. False with the reason in
  // why (never empty).
  bool (*open)(SDL_Window* window, BackBufferMemory& backMemory, char* why, size_t whyCapacity);
  void (*close)();
  // Shows the back buffer, of which only `changed` (whole-width row ranges)
  // may differ from what the window shows now.
  void (*show)(const Surface& back, const RowRange* changed, int32_t changedCount);
  // Shows the whole picture again: the window was exposed.
  void (*showAgain)(const Surface& back);
  // The window's size changed (SDL_GetWindowSizeInPixels has the new one);
  // the next show is of the whole picture.
  void (*resized)(const Surface& back);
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

// The SDL pixel format whose bytes in memory are those of the pixel order,
// alpha (or an unused byte) last.
Uint32 sdlFormatOf(PixelOrder order, bool alpha);

// Writes "what: SDL's error" into why, or "what" alone when SDL gives no
// reason; returns false, for `return fail(...)` in an open.
bool failWith(char* why, size_t whyCapacity, const char* what);

}  // namespace plat
