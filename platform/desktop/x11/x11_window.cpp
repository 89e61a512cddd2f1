// x11_window.cpp - the backend on X11 (backend.h's record x11Backend): an
// SDL2 window of a fixed size, keyboard scan codes mapped to PC set-1 numbers
// (key_codes.cpp), the mouse in picture pixels, the passes paced to the
// display, and the choice of a presenter (x11.h: one file per way of showing
// the back buffer).
//
// IMPLEMENTS: every member of the contract; the window's icon; the screen's
// scale (the window is the picture's size times it, the frame drawn at it,
// made smaller to fit the screen's work area less the manager's frame,
// x11_screen.cpp);
// a window of another size (the picture fitted, the pointer mapped back); a
// destroyed window or a lost display met as an end (x11_watch.cpp); keys and
// buttons pressed and let go between two passes held for one pass (taps.cpp).
// READS: DISPLAY, SDL_VIDEODRIVER (x11 unless it names another SDL driver),
// BRISOMEL_PRESENT (gpu, framebuffer or auto), BRISOMEL_SCALE, GDK_SCALE and
// the display's Xft.dpi resource; sets SDL_VIDEO_X11_WMCLASS.
//
// The window is told to the manager as fixed (minimum = maximum size), so
// tiling managers float it. Where a manager gives it another size all the
// same, the presenters show the picture whole, scaled to fit with its aspect
// kept, and the pointer is mapped back to picture pixels.
//
// The first frame is shown without waiting for focus: a manager may focus a
// window only once it is mapped and drawn.
// From then on the toy stands still while the window is inactive or
// minimised, asleep until the display or a signal has something for it.
//
// LIMITATIONS: SDL may claim vsync and not wait (seen with Xvfb); the
// backend measures how fast presents return and, when they do not wait,
// paces itself to the display's refresh (60 Hz when unknown).
#include <SDL.h>         // Required for: window, events, input
#include <poll.h>        // Required for: ppoll
#include <signal.h>      // Required for: sigprocmask

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/drawing/drawing.h"
#include "platform/signals/quit_signals_posix.h"  // Required for: quitSignalSet
#include "x11.h"  // and through it desktop.h and rules.h
// After the toy's own headers: Xlib, which it includes, defines None and Status.
#include <SDL_syswm.h>  // Required for: the display connection's descriptor
#include <X11/Xlib.h>   // Required for: XOpenDisplay, XResourceManagerString

namespace plat {
namespace {

// The X11 half's window, through SDL, and what it keeps between passes.
struct X11Window {
  WindowSettings settings;
  SDL_Window* window = nullptr;
  const Presenter* presenter = nullptr;
  ShownBands shown;
  Pacer pacer;
  bool quit = false;
  bool firstFrameShown = false;  // until then the toy does not wait for focus
  uint8_t scanCodeOf[SDL_NUM_SCANCODES] = {};  // SDL scancode -> PC set-1 code, 0 = none
  Presses presses;  // keys and buttons pressed since the last pump (taps.cpp)
  double devicePerLogical = 1.0;  // the scale the window's size was chosen for
};

X11Window x11Window;

void closeSdl();

// The toy's own icon: a circle, a square and a triangle on white, drawn with
// the rasteriser at start-up.
void setIcon() {
  static Color pixels[32 * 32];
  Surface icon{pixels, 32, 32, true};
  drawIcon(icon);  // in the colours' current order, which the SDL format names
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 32, 32, 32, 32 * 4,
                                                            sdlFormatOf(surfaceOrder(), true));
  if (!surface) return;
  SDL_SetWindowIcon(x11Window.window, surface);
  SDL_FreeSurface(surface);
}

// Where the window goes: its frame centred on the work area along an axis
// where it fits, else at the area's start, so that the top-left corner and
// the title bar (the window manager puts the frame's corner there) stay on
// the screen.
SDL_Point windowPosition(int width, int height, const ScreenRoom& room) {
  if (!room.known) return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
  auto place = [](int size, int start, int length) {
    return size <= length ? start + (length - size) / 2 : start;
  };
  return {place(width + room.frameLeft + room.frameRight, room.area.x, room.area.w),
          place(height + room.frameTop + room.frameBottom, room.area.y, room.area.h)};
}

// The room for the window once it is mapped: the frame it has now, where
// the manager has said it, in place of the one asked for at the start.
ScreenRoom roomOfWindow() {
  ScreenRoom room = screenRoom();
  int top = 0, left = 0, bottom = 0, right = 0;
  if (room.known && SDL_GetWindowBordersSize(x11Window.window, &top, &left, &bottom, &right) == 0) {
    room.width = room.area.w - left - right;
    room.height = room.area.h - top - bottom;
  }
  return room;
}

// One line on stderr with SDL's reason, and everything closed again.
[[nodiscard]] bool failToStart(const char* what) {
  std::fprintf(stderr, "brisomel: %s: %s\n", what, SDL_GetError());
  closeSdl();
  return false;
}

bool isActive() {
  Uint32 flags = SDL_GetWindowFlags(x11Window.window);
  return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & SDL_WINDOW_MINIMIZED);
}

// --- Choosing the presenter --------------------------------------------------------------

const Presenter& presenterFor(PresentPath path) {
  return path == PresentPath::Gpu ? gpuPresenter : framebufferPresenter;
}

PresentChoice choosePath() {
  const char* setting = SDL_getenv("BRISOMEL_PRESENT");
  PresentChoice choice = choosePresentPaths(setting, nullptr);
  if (!choice.forced) {
    char glRenderer[256] = "";
    choice = choosePresentPaths(setting, finishGlProbe(glRenderer, sizeof glRenderer) ? glRenderer : nullptr);
  }
  if (choice.unknownSetting) {
    std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT='%s' names no way to show the window "
                 "(gpu, framebuffer or auto); choosing by the display\n",
                 escapeSetting(setting).text);
  }
  return choice;
}

[[nodiscard]] bool openPresenter(const Presenter& presenter, BackBufferMemory& backMemory, Reason& why) {
  backMemory = BackBufferMemory{};
  x11Window.presenter = &presenter;
  x11Window.shown = ShownBands{};
  if (presenter.open(x11Window.window, x11Window.settings, backMemory, why)) return true;
  presenter.close();
  x11Window.presenter = nullptr;
  return false;
}

// The first way that starts, of the two the choice gives; one line on stderr
// when neither does, and a note when the one the user forced did not start.
[[nodiscard]] bool openPresenting(BackBufferMemory& backMemory) {
  const PresentChoice choice = choosePath();
  const Presenter& first = presenterFor(choice.first);
  const Presenter& second = presenterFor(choice.second);
  Reason firstWhy, secondWhy;
  if (openPresenter(first, backMemory, firstWhy)) return true;
  if (openPresenter(second, backMemory, secondWhy)) {
    if (choice.forced) {
      std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT=%s did not start (%s); showing the window through %s\n",
                   first.name, firstWhy.text, second.name);
    }
    return true;
  }
  std::fprintf(stderr, "brisomel: cannot show the window: %s: %s; %s: %s\n", first.name, firstWhy.text,
               second.name, secondWhy.text);
  return false;
}

// --- Events ------------------------------------------------------------------------------

// Presses are noted as they come: SDL's keyboard state alone forgets a key
// let go before the pass reads it.
void notePresses(const SDL_Event& e) {
  if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode < SDL_NUM_SCANCODES) {
    notePress(x11Window.presses, x11Window.scanCodeOf[e.key.keysym.scancode]);
  } else if (e.type == SDL_MOUSEBUTTONDOWN) {
    const Uint8 b = e.button.button;
    const int32_t bit = b == SDL_BUTTON_LEFT ? 1 : b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 4 : 0;
    noteButtonPress(x11Window.presses, bit);
  }
}

double chooseWindowDevicePerLogical();
WindowFit windowSizeAt(double devicePerLogical, const ScreenRoom& room);

// The desktop's scale changed (its resources, xrdb): the window takes the
// size of the new one, and the next frame is drawn at it (the size's change
// comes back as SIZE_CHANGED). The user's BRISOMEL_SCALE stays put.
void followDesktopScale() {
  const double now = chooseWindowDevicePerLogical();
  if (now == x11Window.devicePerLogical) return;
  x11Window.devicePerLogical = now;
  const WindowFit fit = windowSizeAt(now, roomOfWindow());
  SDL_SetWindowMinimumSize(x11Window.window, fit.width, fit.height);
  SDL_SetWindowMaximumSize(x11Window.window, fit.width, fit.height);
  SDL_SetWindowSize(x11Window.window, fit.width, fit.height);
}

void handleEvent(const SDL_Event& e, Surface& back) {
  if (e.type == SDL_QUIT || x11WindowGone(&e)) x11Window.quit = true;
  if (desktopScaleChanged(&e)) followDesktopScale();
  notePresses(e);
  if (e.type != SDL_WINDOWEVENT || !x11Window.presenter) return;
  if (e.window.event == SDL_WINDOWEVENT_CLOSE) x11Window.quit = true;
  if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    x11Window.presenter->resized(handOverPixels(back));
    x11Window.shown = ShownBands{};  // the next frame is shown whole
  }
  // The back buffer (or the texture) still holds the last frame.
  if (e.window.event == SDL_WINDOWEVENT_EXPOSED) x11Window.presenter->showAgain(handOverPixels(back));
}

void handlePendingEvents(Surface& back) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(e, back);
}

// The descriptor of the connection to the display, -1 when unknown.
int displayDescriptor() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(x11Window.window, &info)) return -1;
  return info.subsystem == SDL_SYSWM_X11 ? ConnectionNumber(info.info.x11.display) : -1;
}

// Sleeps until the display sends something or a quit signal comes. Not
// SDL_WaitEvent: to end its wait on X11 SDL sends an event to the window over
// a second connection, and when a close has destroyed the window first the X
// error that follows ends the process with status 1; nor does its wait end
// on a signal. The quit signals are blocked from the check to the wait, so
// one that comes in between still ends it.
void waitForDisplayOrSignal() {
  const sigset_t quitSignals = quitSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &quitSignals, &previous);
  const int fd = displayDescriptor();
  if (!quitRequestedBySignal()) {
    pollfd p{fd, POLLIN, 0};
    const timespec fallback{0, 100000000};  // no descriptor: look again in 0.1 s
    ppoll(&p, fd >= 0 ? 1 : 0, fd >= 0 ? nullptr : &fallback, &previous);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Inactive or minimised: sleep, doing nothing else, until the window is
// active again, closed or signalled.
void waitWhileInactive(Surface& back) {
  while (!x11Window.quit && !quitRequestedBySignal() && !isActive()) {
    waitForDisplayOrSignal();
    handlePendingEvents(back);
    restartPacing(x11Window.pacer);
  }
}

int32_t refreshRateOf(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  const bool known = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
  return known ? mode.refresh_rate : 60;
}

// X11 only (native Wayland is the other half's): left to itself SDL would go
// on to other display systems, whose libraries print their own complaints.
// False when the environment names no display.
[[nodiscard]] bool chooseVideoDriver() {
  const char* driver = SDL_getenv("SDL_VIDEODRIVER");
  if (!driver && !SDL_getenv("DISPLAY")) return false;
  if (!driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return true;
}

[[nodiscard]] bool openDisplay() {
  const char* x11 = SDL_getenv("DISPLAY");
  // The window's class (X11 WM_CLASS) names the installed desktop entry, so
  // the desktop ties the window to its menu entry and icon. SDL 2.26 takes
  // it from the environment only, not from a hint.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", BRISOMEL_APP_ID, 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    char what[160] = "cannot open the display (neither WAYLAND_DISPLAY nor DISPLAY is set)";
    if (x11) std::snprintf(what, sizeof what, "cannot open the display '%s'", escapeSetting(x11).text);
    return failToStart(what);
  }
  const char* current = SDL_GetCurrentVideoDriver();
  if (!current || std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) {
    std::fprintf(stderr, "brisomel: no display to open the window on (SDL video driver '%s')\n",
                 current ? current : "none");
    closeSdl();
    return false;
  }
  return true;
}

// The X11 desktop's own scale: GDK_SCALE, else the display's Xft.dpi / 96.
// SDL hands out its connection only through a window, and the window must
// have its size from the start (a resize would remake what presents it), so
// a connection of our own is opened for a moment: Xlib reads the resources
// (RESOURCE_MANAGER) while it connects, so this costs one connection's set-up
// (0.35 ms under Xvfb), no further round trip.
double readX11DevicePerLogical() {
  Display* display = XOpenDisplay(nullptr);
  const char* gdkScale = SDL_getenv("GDK_SCALE");
  const X11Scale x = x11DevicePerLogical(gdkScale, display ? XResourceManagerString(display) : nullptr);
  saySetting(gdkScaleRule, gdkScale, x.gdkScale);
  // Xft.dpi counts only where GDK_SCALE is not taken.
  if (x.gdkScale.verdict != SettingVerdict::Taken && x.gdkScale.verdict != SettingVerdict::Clamped) {
    saySetting(xftDpiRule, x.xftDpiText, x.xftDpiEnd, x.xftDpi);
  }
  if (display) XCloseDisplay(display);
  return x.devicePerLogical;
}

// The scale the window shows the frame at: BRISOMEL_SCALE, else the desktop's.
double chooseWindowDevicePerLogical() {
  const char* setting = SDL_getenv("BRISOMEL_SCALE");
  ScaleChoice choice = chooseDevicePerLogical(setting, 1.0);
  saySetting(brisomelScaleRule, setting, choice.setting);
  if (!choice.fromUser) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && std::strcmp(driver, "x11") == 0;
    choice = chooseDevicePerLogical(setting, x11 ? readX11DevicePerLogical() : 1.0);
  }
  return choice.devicePerLogical;
}

// Hidden until presenting is set up: the OpenGL renderer replaces the window
// with a new one, and a window shown before that flashes up, is destroyed
// while the window manager may still be taking it on, and leaves a stale id.
// Its size in device pixels is the picture's (times the toy's own rate) at
// the screen's scale, so the platform's fit draws the frame at that scale;
// where that does not fit the screen's room, the largest size within it with
// the same aspect, the frame drawn at that fit.
// The window's size at a scale: the picture's (times the toy's own rate)
// times it, made smaller where that does not fit the screen's room, which
// one line says.
WindowFit windowSizeAt(double devicePerLogical, const ScreenRoom& room) {
  const WindowSettings& ws = x11Window.settings;
  const int wantedW = static_cast<int>(deviceEdge(devicePerLogical, static_cast<int64_t>(ws.width * ws.xRate)));
  const int wantedH = static_cast<int>(deviceEdge(devicePerLogical, static_cast<int64_t>(ws.height * ws.yRate)));
  const WindowFit fit = fitWindowToRoom(wantedW, wantedH, wantedW, wantedH, room.width, room.height);
  if (fit.fitted) {
    std::fprintf(stderr, "brisomel: the window at scale %g (%d x %d) does not fit the screen's %d x %d; shown at %d x %d\n",
                 devicePerLogical, wantedW, wantedH, room.width, room.height, fit.width, fit.height);
  }
  return fit;
}

[[nodiscard]] bool openWindow() {
  const WindowSettings& ws = x11Window.settings;
  x11Window.devicePerLogical = chooseWindowDevicePerLogical();
  const ScreenRoom room = screenRoom();
  const WindowFit fit = windowSizeAt(x11Window.devicePerLogical, room);
  const int w = fit.width, h = fit.height;
  const SDL_Point at = windowPosition(w, h, room);
  x11Window.window = SDL_CreateWindow(ws.title, at.x, at.y, w, h, SDL_WINDOW_HIDDEN);
  if (!x11Window.window) return failToStart("cannot open the window");
  // Fixed, and said so: tiling managers float a window whose least and
  // greatest sizes are the same.
  SDL_SetWindowMinimumSize(x11Window.window, w, h);
  SDL_SetWindowMaximumSize(x11Window.window, w, h);
  return true;
}

void prepareSdl(const WindowSettings& settings) {
  x11Window.settings = settings;
  if (!chooseVideoDriver()) return;  // openSdl will say so
  const PresentChoice choice = choosePresentPaths(SDL_getenv("BRISOMEL_PRESENT"), nullptr);
  if (!choice.forced) startGlProbe();
}

bool openSdl(BackBufferMemory& backMemory) {
  if (!chooseVideoDriver()) {
    std::fprintf(stderr, "brisomel: no display to open the window on (neither WAYLAND_DISPLAY nor DISPLAY is set)\n");
    return false;
  }
  if (!openDisplay() || !openWindow()) {
    char unused[8];
    finishGlProbe(unused, sizeof unused);
    return false;
  }
  if (!openPresenting(backMemory)) {
    closeSdl();
    return false;
  }
  if (x11Window.settings.iconId != 0) setIcon();
  for (int32_t i = 0; i < SDL_NUM_SCANCODES; ++i) x11Window.scanCodeOf[i] = scanCodeOfSdl(i);
  x11Window.pacer = Pacer{};
  x11Window.pacer.periodNs = 1000000000 / refreshRateOf(x11Window.window);
  x11Window.pacer.selfPaced = !x11Window.presenter->waitsForDisplay;
  x11Window.quit = false;
  x11Window.firstFrameShown = false;
  x11Window.presses = Presses{};
  watchX11Window(x11Window.window);
  watchDesktopScale(x11Window.window);
  SDL_ShowWindow(x11Window.window);
  SDL_RaiseWindow(x11Window.window);
  return true;
}

void closeSdl() {
  if (x11Window.presenter) x11Window.presenter->close();
  x11Window.presenter = nullptr;
  if (x11Window.window) destroyWatchedWindow(x11Window.window);
  x11Window.window = nullptr;
  SDL_Quit();
}

int32_t pumpSdl(Surface& back) {
  handlePendingEvents(back);
  if (x11WindowGone(nullptr)) x11Window.quit = true;  // an X error said so
  if (x11Window.firstFrameShown) waitWhileInactive(back);
  latchPresses(x11Window.presses);
  return x11Window.quit ? -1 : 0;
}

void presentSdl(const Surface& back) {
  if (!x11Window.presenter || x11Window.quit) return;  // a window gone takes no more frames
  RowRange changed[bandCapacity];
  const int32_t count = changedRows(back, x11Window.shown, changed);
  if (x11Window.pacer.selfPaced) sleepUntil(nextPresentSlot(x11Window.pacer, nowNs()));
  x11Window.presenter->show(back, changed, count);
  notePresent(x11Window.pacer, nowNs());
  x11Window.firstFrameShown = true;
}

void readKeysSdl(uint8_t* keys) {
  int count = 0;
  const Uint8* held = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) {
    if (held[i] && x11Window.scanCodeOf[i]) keys[x11Window.scanCodeOf[i]] = 1;
  }
  addTappedKeys(x11Window.presses, keys);
}

int32_t mouseButtonsSdl() {
  Uint32 held = SDL_GetMouseState(nullptr, nullptr);
  return withTappedButtons(x11Window.presses, ((held & SDL_BUTTON_LMASK) ? 1 : 0) |
                                                  ((held & SDL_BUTTON_RMASK) ? 2 : 0) |
                                                  ((held & SDL_BUTTON_MMASK) ? 4 : 0));
}

void pointerSdl(int32_t* x, int32_t* y) {
  int px = 0, py = 0;
  if (SDL_GetMouseFocus() == x11Window.window) {
    // Inside the window, or outside with a button held (SDL captures the mouse).
    SDL_GetMouseState(&px, &py);
  } else {
    int wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&px, &py);
    SDL_GetWindowPosition(x11Window.window, &wx, &wy);
    px -= wx;
    py -= wy;
  }
  // Window pixels to picture pixels: the frame is drawn at the window's scale.
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(x11Window.window, &w, &h);
  *x = px;
  *y = py;
  pointerToPicture(w, h, x11Window.settings.width, x11Window.settings.height, *x, *y);
}

}  // namespace

// The scale that fills the window's size in pixels.
double devicePerPictureSdl() {
  if (!x11Window.window) return 1.0;
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(x11Window.window, &w, &h);
  return logicalPerPictureToFit(x11Window.settings.width, x11Window.settings.height, w, h);
}

const Backend x11Backend = {
    .name = "SDL (X11)",
    .prepare = prepareSdl,
    .open = openSdl,
    .close = closeSdl,
    .pump = pumpSdl,
    .present = presentSdl,
    .readKeys = readKeysSdl,
    .mouseButtons = mouseButtonsSdl,
    .pointer = pointerSdl,
    .seed = desktopSeed,
    .canMakeSurface = desktopCanMakeSurface,
    .devicePerPicture = devicePerPictureSdl,
};

// --- What the presenters share -----------------------------------------------------------

Uint32 sdlFormatOf(PixelOrder order, bool alpha) {
  if (order == PixelOrder::Bgra) return alpha ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGB888;
  return alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGR888;
}

bool failWithSdl(Reason& why, const char* what) {
  const char* reason = SDL_GetError();
  return failBecause(why, "%s", reason && *reason ? reason : what);
}

}  // namespace plat
