// sdl_backend.cpp - the desktop backend: an SDL2 window of a fixed size,
// keyboard scan codes mapped to PC set-1 numbers, the mouse in picture
// pixels, the passes paced to the display, and the choice of a presenter
// (presenter.h: one file per way of showing the back buffer).
//
// The window is told to the manager as fixed (minimum = maximum size), so
// tiling managers float it. Where a manager gives it another size all the
// same, the presenters show the picture whole, scaled to fit with its aspect
// kept, and the pointer is mapped back to picture pixels.
//
// The first frame is shown without waiting for focus: a manager may focus a
// window only once it is mapped and drawn (every Wayland compositor does).
// From then on the toy stands still while the window is inactive or
// minimised, asleep until the display or a signal has something for it.
//
// LIMITATIONS: SDL may claim vsync and not wait (seen with Xvfb); the
// backend measures how fast presents return and, when they do not wait,
// paces itself to the display's refresh (60 Hz when unknown).
#include <SDL.h>         // Required for: window, events, input
#include <poll.h>        // Required for: ppoll
#include <signal.h>      // Required for: sigprocmask
#include <time.h>        // Required for: clock_nanosleep
#include <wayland-client.h>  // Required for: wl_display_get_fd, wl_display_flush

#include <cerrno>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "presenter.h"
// After the toy's own headers: Xlib, which it includes, defines None and Status.
#include <SDL_syswm.h>  // Required for: the display connection's descriptor

namespace plat {
namespace {

struct DesktopState {
  SDL_Window* window = nullptr;
  const Presenter* presenter = nullptr;
  ShownBands shown;
  Pacer pacer;
  bool quit = false;
  bool firstFrameShown = false;  // until then the toy does not wait for focus
  uint8_t scanCodeOf[SDL_NUM_SCANCODES] = {};  // SDL scancode -> PC set-1 code, 0 = none
};

DesktopState desk;

struct KeyPair {
  SDL_Scancode sdl;
  uint8_t pc;
};

// A full 104/105-key PC keyboard plus the Japanese and media keys DirectInput numbers.
constexpr KeyPair keyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_LANG3, 0x70}, {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0x8D}, {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0}, {SDL_SCANCODE_CALCULATOR, 0xA1}, {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0}, {SDL_SCANCODE_AC_HOME, 0xB2}, {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
};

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

// The toy's own icon: a circle, a square and a triangle on white, drawn with
// the rasteriser at start-up.
void setIcon() {
  static Color pixels[32 * 32];
  Surface icon{pixels, 32, 32, true};
  drawIcon(icon);  // in the colours' current order, which the SDL format names
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 32, 32, 32, 32 * 4,
                                                            sdlFormatOf(pixelOrder(), true));
  if (!surface) return;
  SDL_SetWindowIcon(desk.window, surface);
  SDL_FreeSurface(surface);
}

// Where the window goes: centred on the work area along an axis where it
// fits, else at the area's start, so that the top-left corner and the title
// bar (the window manager puts the frame's corner there) stay on the screen.
SDL_Point windowPosition(int width, int height) {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) {
    return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
  }
  auto place = [](int size, int start, int length) {
    return size <= length ? start + (length - size) / 2 : start;
  };
  return {place(width, area.x, area.w), place(height, area.y, area.h)};
}

// One line on stderr with SDL's reason, and everything closed again.
bool failToStart(const char* what) {
  std::fprintf(stderr, "brisomel: %s: %s\n", what, SDL_GetError());
  backendClose();
  return false;
}

bool isActive() {
  Uint32 flags = SDL_GetWindowFlags(desk.window);
  return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & SDL_WINDOW_MINIMIZED);
}

// --- Choosing the presenter ----------------------------------------------------------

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
                 "(gpu, framebuffer or auto); choosing by the display\n", setting);
  }
  return choice;
}

bool openPresenter(const Presenter& presenter, BackBufferHome& home, char* why, size_t whyCapacity) {
  home = BackBufferHome{};
  desk.presenter = &presenter;
  desk.shown = ShownBands{};
  if (presenter.open(desk.window, home, why, whyCapacity)) return true;
  presenter.close();
  desk.presenter = nullptr;
  return false;
}

// The first way that starts, of the two the choice gives; one line on stderr
// when neither does, and a note when the one the user forced did not start.
bool openPresenting(BackBufferHome& home) {
  const PresentChoice choice = choosePath();
  const Presenter& first = presenterFor(choice.first);
  const Presenter& second = presenterFor(choice.second);
  char firstWhy[200] = "";
  char secondWhy[200] = "";
  if (openPresenter(first, home, firstWhy, sizeof firstWhy)) return true;
  if (openPresenter(second, home, secondWhy, sizeof secondWhy)) {
    if (choice.forced) {
      std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT=%s did not start (%s); showing the window through %s\n",
                   first.name, firstWhy, second.name);
    }
    return true;
  }
  std::fprintf(stderr, "brisomel: cannot show the window: %s: %s; %s: %s\n", first.name, firstWhy,
               second.name, secondWhy);
  return false;
}

// --- Events ------------------------------------------------------------------------------

void handleEvent(const SDL_Event& e) {
  if (e.type == SDL_QUIT) desk.quit = true;
  if (e.type != SDL_WINDOWEVENT || !desk.presenter) return;
  if (e.window.event == SDL_WINDOWEVENT_CLOSE) desk.quit = true;
  if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    desk.presenter->resized(*findSurface(backBuffer));
    desk.shown = ShownBands{};  // the next frame is shown whole
  }
  // The back buffer (or the texture) still holds the last frame.
  if (e.window.event == SDL_WINDOWEVENT_EXPOSED) desk.presenter->showAgain(*findSurface(backBuffer));
}

void handlePendingEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(e);
}

// The descriptor of the connection to the display, -1 when unknown.
int displayDescriptor() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(desk.window, &info)) return -1;
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    wl_display_flush(info.info.wl.display);  // requests still queued would never get their answer
    return wl_display_get_fd(info.info.wl.display);
  }
  return -1;
}

// Sleeps until the display sends something or a quit signal comes. Not
// SDL_WaitEvent: to end its wait on X11 SDL sends an event to the window over
// a second connection, and when a close has destroyed the window first the X
// error that follows ends the process with status 1; nor does its wait end
// on a signal. The quit signals are blocked from the check to the wait, so
// one that comes in between still ends it.
void waitForDisplayOrSignal() {
  sigset_t quitSignals, previous;
  sigemptyset(&quitSignals);
  for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&quitSignals, s);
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
void waitWhileInactive() {
  while (!desk.quit && !quitRequestedBySignal() && !isActive()) {
    waitForDisplayOrSignal();
    handlePendingEvents();
    restartPacing(desk.pacer);
  }
}

int32_t refreshRateOf(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  const bool known = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
  return known ? mode.refresh_rate : 60;
}

// Only the display systems the environment names are tried: left to itself
// SDL would go on to others, whose libraries print their own complaints.
// False when it names none.
bool chooseVideoDriver() {
  const char* driver = SDL_getenv("SDL_VIDEODRIVER");
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  if (!driver && !x11 && !wayland) return false;
  if (!driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, !wayland ? "x11" : !x11 ? "wayland" : "x11,wayland");
  return true;
}

bool openDisplay() {
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  // The window's class (X11 WM_CLASS) and Wayland app id name the installed
  // desktop entry, so the desktop ties the window to its menu entry and icon.
  // SDL 2.26 takes them from the environment only, not from a hint.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", BRISOMEL_APP_ID, 1);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", BRISOMEL_APP_ID, 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    char what[160] = "cannot open the display (DISPLAY is not set)";
    if (x11 || wayland) std::snprintf(what, sizeof what, "cannot open the display '%s'", x11 ? x11 : wayland);
    return failToStart(what);
  }
  const char* current = SDL_GetCurrentVideoDriver();
  if (!current || std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) {
    std::fprintf(stderr, "brisomel: no display to open the window on (SDL video driver '%s')\n",
                 current ? current : "none");
    backendClose();
    return false;
  }
  return true;
}

// Hidden until presenting is set up: the OpenGL renderer replaces the window
// with a new one, and a window shown before that flashes up, is destroyed
// while the window manager may still be taking it on, and leaves a stale id.
bool openWindow() {
  const WindowSettings& ws = windowSettings();
  const int w = static_cast<int>(ws.width * ws.xRate);
  const int h = static_cast<int>(ws.height * ws.yRate);
  const SDL_Point at = windowPosition(w, h);
  desk.window = SDL_CreateWindow(ws.title, at.x, at.y, w, h, SDL_WINDOW_HIDDEN);
  if (!desk.window) return failToStart("cannot open the window");
  // Fixed, and said so: tiling managers float a window whose least and
  // greatest sizes are the same.
  SDL_SetWindowMinimumSize(desk.window, w, h);
  SDL_SetWindowMaximumSize(desk.window, w, h);
  return true;
}

}  // namespace

void backendPrepare() {
  if (!chooseVideoDriver()) return;  // backendOpen will say so
  const PresentChoice choice = choosePresentPaths(SDL_getenv("BRISOMEL_PRESENT"), nullptr);
  if (!choice.forced) startGlProbe();
}

bool backendOpen(BackBufferHome& home) {
  if (!chooseVideoDriver()) {
    std::fprintf(stderr, "brisomel: no display to open the window on (DISPLAY is not set)\n");
    return false;
  }
  if (!openDisplay() || !openWindow()) {
    char unused[8];
    finishGlProbe(unused, sizeof unused);
    return false;
  }
  if (!openPresenting(home)) {
    backendClose();
    return false;
  }
  if (windowSettings().iconId != 0) setIcon();
  for (const KeyPair& k : keyTable) desk.scanCodeOf[k.sdl] = k.pc;
  desk.pacer = Pacer{};
  desk.pacer.periodNs = 1000000000 / refreshRateOf(desk.window);
  desk.pacer.selfPaced = !desk.presenter->waitsForDisplay;
  desk.quit = false;
  desk.firstFrameShown = false;
  SDL_ShowWindow(desk.window);
  SDL_RaiseWindow(desk.window);
  return true;
}

void backendClose() {
  if (desk.presenter) desk.presenter->close();
  desk.presenter = nullptr;
  if (desk.window) SDL_DestroyWindow(desk.window);
  desk.window = nullptr;
  SDL_Quit();
}

int32_t backendPump() {
  handlePendingEvents();
  if (desk.firstFrameShown) waitWhileInactive();
  return desk.quit ? -1 : 0;
}

void backendPresent(const Surface& back) {
  if (!desk.presenter) return;
  RowRange changed[maxRowRanges];
  const int32_t count = changedRows(back, desk.shown, changed);
  if (desk.pacer.selfPaced) sleepUntil(nextPresentSlot(desk.pacer, nowNs()));
  desk.presenter->show(back, changed, count);
  notePresent(desk.pacer, nowNs());
  desk.firstFrameShown = true;
}

void backendReadKeys(uint8_t* keys) {
  int count = 0;
  const Uint8* held = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) {
    if (held[i] && desk.scanCodeOf[i]) keys[desk.scanCodeOf[i]] = 1;
  }
}

int32_t backendMouseButtons() {
  Uint32 held = SDL_GetMouseState(nullptr, nullptr);
  return ((held & SDL_BUTTON_LMASK) ? 1 : 0) | ((held & SDL_BUTTON_RMASK) ? 2 : 0) |
         ((held & SDL_BUTTON_MMASK) ? 4 : 0);
}

void backendPointer(int32_t* x, int32_t* y) {
  int px = 0, py = 0;
  if (SDL_GetMouseFocus() == desk.window) {
    // Inside the window, or outside with a button held (SDL captures the mouse).
    SDL_GetMouseState(&px, &py);
  } else {
    int wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&px, &py);
    SDL_GetWindowPosition(desk.window, &wx, &wy);
    px -= wx;
    py -= wy;
  }
  // Window pixels to picture pixels: the picture may be shown scaled.
  const WindowSettings& ws = windowSettings();
  int w = 0, h = 0;
  SDL_GetWindowSize(desk.window, &w, &h);
  *x = px;
  *y = py;
  windowToPicture(fitPicture(ws.width, ws.height, w, h), ws.width, ws.height, *x, *y);
}

uint64_t backendSeed() {
  // BRISOMEL_SEED (a decimal number) gives the same dots again, run after run.
  if (const char* seed = SDL_getenv("BRISOMEL_SEED")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(seed, &end, 10);
    if (*seed != '\0' && *end == '\0') return value;
  }
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool backendCanMakeSurface() { return true; }

// --- What the presenters share ----------------------------------------------------------

Uint32 sdlFormatOf(PixelOrder order, bool alpha) {
  if (order == PixelOrder::Bgra) return alpha ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGB888;
  return alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGR888;
}

bool failWith(char* why, size_t whyCapacity, const char* what) {
  const char* reason = SDL_GetError();
  std::snprintf(why, whyCapacity, "%s", reason && *reason ? reason : what);
  return false;
}

}  // namespace plat
