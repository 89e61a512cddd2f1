// x11_screen.cpp - the room the screen has for the window: the work area of
// its monitor (SDL's usable bounds: _NET_WORKAREA within the RandR monitor's
// geometry) less the frame the window manager puts round it. The frame is
// known before the window exists where the manager answers
// _NET_REQUEST_FRAME_EXTENTS (EWMH): a window of the toy's own, never
// mapped, asks, and the manager sets _NET_FRAME_EXTENTS on it. And the
// desktop's scale watched: the root window's RESOURCE_MANAGER, seen change
// through SDL's connection (its events come as SDL_SYSWMEVENT).
#include <SDL.h>   // Required for: SDL_GetDisplayUsableBounds
#include <poll.h>  // Required for: poll

#include <chrono>

#include "x11.h"
// After the toy's own headers: Xlib defines None and Status.
#include <X11/Xatom.h>  // Required for: XA_ATOM, XA_CARDINAL
#include <SDL_syswm.h>  // Required for: the window's display (and Xlib)
#include <X11/Xlib.h>   // Required for: the request's window and its events

namespace plat {
namespace {

constexpr int frameAnswerMs = 200;  // how long the manager has to say its frame

struct ScaleWatch {
  Display* display = nullptr;  // SDL's; null when the window is not an X11 one
  Window root = 0;
  Atom resources = 0;
};

ScaleWatch scaleWatch;

// A property of 32-bit items: up to `capacity` of them into out; how many came.
unsigned long readLongs(Display* display, Window window, Atom property, Atom type, long* out, unsigned long capacity) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, static_cast<long>(capacity), False, type,
                                        &actualType, &format, &count, &after, &data);
  if (status != Success || !data) return 0;
  if (format != 32 || actualType != type) count = 0;
  const long* items = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items over as longs
  for (unsigned long i = 0; i < count && i < capacity; ++i) out[i] = items[i];
  XFree(data);
  return count < capacity ? count : capacity;
}

bool managerSupports(Display* display, Atom what) {
  long atoms[1024];  // _NET_SUPPORTED: a few hundred at most
  const unsigned long count =
      readLongs(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, atoms, 1024);
  for (unsigned long i = 0; i < count; ++i) {
    if (static_cast<Atom>(atoms[i]) == what) return true;
  }
  return false;
}

// Waits for the manager's _NET_FRAME_EXTENTS on window, up to frameAnswerMs.
bool awaitFrameExtents(Display* display, Window window, Atom extents, long out[4]) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frameAnswerMs);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == extents) {
        return readLongs(display, window, extents, XA_CARDINAL, out, 4) == 4;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// The manager's frame (left, right, top, bottom) round a window like the
// toy's; zeros when it does not say.
void askFrameExtents(Display* display, long out[4]) {
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (!managerSupports(display, request)) return;
  const Window root = DefaultRootWindow(display);
  const Window asking = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, asking, PropertyChangeMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = asking;
  e.xclient.message_type = request;
  e.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
  long answer[4] = {};
  if (awaitFrameExtents(display, asking, extents, answer)) {
    for (int i = 0; i < 4; ++i) out[i] = answer[i] > 0 ? answer[i] : 0;
  }
  XDestroyWindow(display, asking);
}

}  // namespace

ScreenRoom screenRoom() {
  ScreenRoom room;
  if (SDL_GetDisplayUsableBounds(0, &room.area) != 0) return room;
  room.known = true;
  if (Display* display = XOpenDisplay(nullptr)) {
    long frame[4] = {};
    askFrameExtents(display, frame);
    XCloseDisplay(display);
    room.frameLeft = static_cast<int>(frame[0]);
    room.frameRight = static_cast<int>(frame[1]);
    room.frameTop = static_cast<int>(frame[2]);
    room.frameBottom = static_cast<int>(frame[3]);
  }
  room.width = room.area.w - room.frameLeft - room.frameRight;
  room.height = room.area.h - room.frameTop - room.frameBottom;
  return room;
}

void watchDesktopScale(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  scaleWatch = ScaleWatch{};
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  scaleWatch = ScaleWatch{display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False)};
  // Added to what this connection already hears from the root.
  XWindowAttributes root{};
  const long heard = XGetWindowAttributes(display, scaleWatch.root, &root) ? root.your_event_mask : 0;
  XSelectInput(display, scaleWatch.root, heard | PropertyChangeMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool desktopScaleChanged(const SDL_Event* e) {
  if (!scaleWatch.display || !e || e->type != SDL_SYSWMEVENT || !e->syswm.msg) return false;
  if (e->syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = e->syswm.msg->msg.x11.event;
  return x.type == PropertyNotify && x.xproperty.window == scaleWatch.root && x.xproperty.atom == scaleWatch.resources;
}

}  // namespace plat
