// x11_watch.cpp - the X11 faults that Xlib's default handlers would answer by
// ending the process at once: the window destroyed by another client
// (`xdotool windowclose`, some window managers' kill), and the connection to
// the display lost (the server gone).
//
// The window's destruction is seen two ways, for it may show either first:
// its DestroyNotify (SDL hands every X event on as SDL_SYSWMEVENT once asked
// to), and the X errors of requests on it (a present on a window just gone:
// BadDrawable). Either ends the toy as a close does. Errors about any other
// resource go on to the handler installed before ours (SDL's, then Xlib's).
// A lost connection ends the toy as every lost display does
// (endForLostDisplay): one line, the saves taken written, status 1.
#include <SDL.h>  // Required for: SDL_Event, SDL_EventState

#include "x11.h"
// After the toy's own headers: Xlib defines None and Status.
#include <SDL_syswm.h>  // Required for: the window's display and id (and Xlib)
#include <X11/Xlib.h>   // Required for: XSetErrorHandler, XSetIOErrorHandler, XSync

namespace plat {
namespace {

struct X11Watch {
  Display* display = nullptr;  // null when the window is not an X11 one
  Window window = 0;
  bool gone = false;
  XErrorHandler previousError = nullptr;
  XIOErrorHandler previousConnectionError = nullptr;
};

X11Watch watch;

int onXError(Display* display, XErrorEvent* e) {
  if (e->resourceid == watch.window) {
    watch.gone = true;
    return 0;
  }
  return watch.previousError ? watch.previousError(display, e) : 0;
}

int onConnectionLost(Display*) { endForLostDisplay("the connection to the X display was lost"); }

}  // namespace

void watchX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watch = X11Watch{info.info.x11.display, info.info.x11.window};
  watch.previousError = XSetErrorHandler(onXError);
  watch.previousConnectionError = XSetIOErrorHandler(onConnectionLost);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool x11WindowGone(const SDL_Event* e) {
  if (e && e->type == SDL_SYSWMEVENT && e->syswm.msg && e->syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = e->syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watch.window) watch.gone = true;
  }
  return watch.display && watch.gone;
}

// SDL hides a window before destroying it and waits for its UnmapNotify,
// which a window destroyed already may never send (SDL took its own for
// another): one is put in the queue for it. The errors of what SDL does to
// the window gone are collected while the handlers are still ours; SDL
// closes the display with Xlib's own.
void destroyWatchedWindow(SDL_Window* window) {
  if (watch.display && watch.gone) {
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = watch.display;
    unmapped.xunmap.event = watch.window;
    unmapped.xunmap.window = watch.window;
    XPutBackEvent(watch.display, &unmapped);
  }
  SDL_DestroyWindow(window);
  if (!watch.display) return;
  XSync(watch.display, False);
  XSetErrorHandler(watch.previousError);
  XSetIOErrorHandler(watch.previousConnectionError);
  watch = X11Watch{};
}

}  // namespace plat
