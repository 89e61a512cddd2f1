// sdl_backend.cpp - the desktop backend: an SDL2 window, keyboard scan codes
// mapped to PC set-1 numbers, and the mouse in client-area pixels.
//
// The back buffer reaches the screen one of two ways (present_path.cpp picks):
// - Framebuffer: the back buffer is the window's own framebuffer memory (SDL's
//   window surface, MIT-SHM on X11) in the display's byte order, and one call
//   presents it. Where it cannot live there (a depth other than 24 or 32 bits,
//   a scaled window, a framebuffer remade after a forced resize) it is a
//   staging surface of our own that SDL converts into the framebuffer.
// - Gpu: an SDL renderer draws the back buffer from one streaming texture
//   (only its changed rows uploaded), locked to vsync.
//
// LIMITATIONS: SDL may claim vsync and not wait (seen with Xvfb); the flip
// measures how fast presents return and, when they do not wait, paces itself
// to the display's refresh (60 Hz when unknown). The framebuffer never waits
// for the retrace, so that path paces itself from the start and may tear.
#include <SDL.h>  // Required for: window, renderer, window surface, events, input
#include <time.h>  // Required for: clock_nanosleep

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal.h"

namespace plat {
namespace {

struct DesktopState {
  SDL_Window* window = nullptr;
  PresentPath path = PresentPath::Framebuffer;
  // Gpu path.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // Framebuffer path: the window's surface, and the back buffer's own surface
  // when it does not live in the window's (null while it does).
  SDL_Surface* frame = nullptr;
  SDL_Surface* staging = nullptr;
  std::unique_ptr<Color[]> stagingPixels;
  // The back buffer's clean bands when it was last shown: a band clean then
  // and now, in the same colour, is on the screen already.
  uint64_t shownCleanBands = 0;
  Color shownCleanColor = 0;
  bool quit = false;
  uint8_t scanCodeOf[SDL_NUM_SCANCODES] = {};  // SDL scancode -> PC set-1 code, 0 = none
  int64_t periodNs = 1000000000 / 60;
  int64_t lastPresentNs = 0;
  int64_t deadlineNs = 0;
  int32_t quickPresents = 0;  // presents that came back far sooner than a refresh
  bool selfPaced = false;
};

DesktopState desk;

constexpr Uint32 inactivePollMs = 25;
constexpr int64_t catchUpRefreshes = 6;  // 0.1 s at 60 Hz
constexpr int bandLimit = 64;            // bits of Surface::cleanBands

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
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

// The SDL pixel format whose bytes in memory are those of the pixel order,
// alpha (or an unused byte) last.
Uint32 sdlFormatOf(PixelOrder order, bool alpha) {
  if (order == PixelOrder::Bgra) return alpha ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGB888;
  return alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGR888;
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

bool fail(const char* what) {
  std::fprintf(stderr, "brisomel: %s: %s\n", what, SDL_GetError());
  backendClose();
  return false;
}

bool isActive() {
  Uint32 flags = SDL_GetWindowFlags(desk.window);
  return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & SDL_WINDOW_MINIMIZED);
}

// --- Presenting through the GPU renderer ------------------------------------

bool openGpu(BackBufferHome& home) {
  const WindowSettings& ws = windowSettings();
  desk.renderer = SDL_CreateRenderer(desk.window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!desk.renderer) return false;
  home.order = PixelOrder::Rgba;
  desk.texture = SDL_CreateTexture(desk.renderer, sdlFormatOf(home.order, true),
                                   SDL_TEXTUREACCESS_STREAMING, ws.width, ws.height);
  if (!desk.texture) return false;
  // The back buffer's alpha is not part of the picture.
  return SDL_SetTextureBlendMode(desk.texture, SDL_BLENDMODE_NONE) == 0;
}

void closeGpu() {
  if (desk.texture) SDL_DestroyTexture(desk.texture);
  if (desk.renderer) SDL_DestroyRenderer(desk.renderer);
  desk.texture = nullptr;
  desk.renderer = nullptr;
  desk.shownCleanBands = 0;
}

// --- Presenting from the window's framebuffer ----------------------------------

// The order of a framebuffer the back buffer can be drawn in as it is: four
// bytes a pixel, red and blue in the low three, and no alpha the screen would use.
bool drawableOrder(const SDL_Surface& frame, PixelOrder& order) {
  if (frame.format->format == SDL_PIXELFORMAT_RGB888) {
    order = PixelOrder::Bgra;
    return true;
  }
  if (frame.format->format == SDL_PIXELFORMAT_BGR888) {
    order = PixelOrder::Rgba;
    return true;
  }
  return false;
}

// The back buffer in memory of our own, pixels in `order`, which presenting
// converts into the framebuffer.
bool makeStaging(PixelOrder order) {
  const WindowSettings& ws = windowSettings();
  const size_t count = static_cast<size_t>(ws.width) * static_cast<size_t>(ws.height);
  desk.stagingPixels.reset(new (std::nothrow) Color[count]);
  if (!desk.stagingPixels) return false;
  desk.staging = SDL_CreateRGBSurfaceWithFormatFrom(desk.stagingPixels.get(), ws.width, ws.height, 32,
                                                    ws.width * 4, sdlFormatOf(order, false));
  if (!desk.staging) return false;
  return SDL_SetSurfaceBlendMode(desk.staging, SDL_BLENDMODE_NONE) == 0;
}

bool openFramebuffer(BackBufferHome& home) {
  // Without this SDL backs the window surface with a texture of a renderer.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  desk.frame = SDL_GetWindowSurface(desk.window);
  if (!desk.frame) return false;
  const WindowSettings& ws = windowSettings();
  const bool inPlace = drawableOrder(*desk.frame, home.order) && desk.frame->w == ws.width &&
                       desk.frame->h == ws.height && desk.frame->pitch == ws.width * 4;
  if (!inPlace) {
    home.order = PixelOrder::Bgra;
    if (!makeStaging(home.order)) return false;
  }
  home.pixels = inPlace ? static_cast<Color*>(desk.frame->pixels) : desk.stagingPixels.get();
  desk.selfPaced = true;  // a window surface never waits for the retrace
  return true;
}

void closeFramebuffer() {
  if (desk.staging) SDL_FreeSurface(desk.staging);
  desk.staging = nullptr;
  desk.stagingPixels.reset();
  desk.frame = nullptr;  // the window owns it
  desk.shownCleanBands = 0;
}

// The window changed size: SDL remakes its framebuffer at the next look, so
// the back buffer moves out of it first and is converted into the new one.
void onFramebufferResized() {
  if (desk.path != PresentPath::Framebuffer || !desk.window) return;
  if (!desk.staging) {
    if (!makeStaging(pixelOrder())) {
      std::fprintf(stderr, "brisomel: out of memory for the window's picture; it stays as it was\n");
      desk.frame = nullptr;
      return;
    }
    moveBackBuffer(desk.stagingPixels.get());
  }
  desk.frame = SDL_GetWindowSurface(desk.window);
  desk.shownCleanBands = 0;
}

// Shows the whole back buffer again (the window was exposed, or it is converted).
void showWholeFramebuffer() {
  if (!desk.frame) return;
  if (desk.staging) SDL_BlitScaled(desk.staging, nullptr, desk.frame, nullptr);
  SDL_UpdateWindowSurface(desk.window);
}

// The rows of the back buffer that may differ from what the window shows, as
// whole-width rectangles: a band clean (one colour) both now and when last
// shown, in the same colour, is on the screen already. On an empty field that
// leaves the help overlay's rows alone. Remembers the marks as shown.
int changedRows(const Surface& back, SDL_Rect (&rects)[bandLimit]) {
  const uint64_t same = back.cleanColor == desk.shownCleanColor ? back.cleanBands & desk.shownCleanBands : 0;
  const int32_t bandRows = bandRowsOf(back);
  int count = 0;
  for (int32_t top = 0, b = 0; top < back.height && b < bandLimit; top += bandRows, ++b) {
    if (same >> b & 1) continue;
    const int rows = std::min(bandRows, back.height - top);
    if (count > 0 && rects[count - 1].y + rects[count - 1].h == top) {
      rects[count - 1].h += rows;
    } else {
      rects[count++] = SDL_Rect{0, top, back.width, rows};
    }
  }
  desk.shownCleanBands = back.cleanBands;
  desk.shownCleanColor = back.cleanColor;
  return count;
}

void showChangedBands(const Surface& back) {
  if (!desk.frame) return;
  if (desk.staging) {
    showWholeFramebuffer();
    return;
  }
  SDL_Rect rects[bandLimit];
  const int count = changedRows(back, rects);
  SDL_UpdateWindowSurfaceRects(desk.window, rects, count);
}

// The GPU's texture gets only the rows that changed, too.
void uploadChangedBands(const Surface& back) {
  SDL_Rect rects[bandLimit];
  const int count = changedRows(back, rects);
  for (int i = 0; i < count; ++i) {
    SDL_UpdateTexture(desk.texture, &rects[i], rowStart(back, rects[i].y), back.width * 4);
  }
}

// --- Choosing the path -------------------------------------------------------------

// The display's OpenGL renderer string, read from a context on a window that
// is never shown; false when the display has no OpenGL.
bool probeGlRenderer(char* out, size_t capacity) {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return false;
  bool found = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int glRendererName = 0x1F01;  // GL_RENDERER
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(glRendererName) : nullptr;
    if (name) found = std::snprintf(out, capacity, "%s", reinterpret_cast<const char*>(name)) >= 0;
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return found;
}

PresentChoice choosePath() {
  const char* setting = SDL_getenv("BRISOMEL_PRESENT");
  PresentChoice choice = choosePresentPaths(setting, nullptr);
  if (!choice.forced) {
    char glRenderer[256] = "";
    choice = choosePresentPaths(setting, probeGlRenderer(glRenderer, sizeof glRenderer) ? glRenderer : nullptr);
  }
  if (choice.unknownSetting) {
    std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT='%s' names no way to show the window "
                 "(gpu, framebuffer or auto); choosing by the display\n", setting);
  }
  return choice;
}

const char* pathName(PresentPath path) { return path == PresentPath::Gpu ? "gpu" : "framebuffer"; }

bool openPath(PresentPath path, BackBufferHome& home) {
  desk.path = path;
  home = BackBufferHome{};
  const bool opened = path == PresentPath::Gpu ? openGpu(home) : openFramebuffer(home);
  if (!opened) {
    closeGpu();
    closeFramebuffer();
  }
  return opened;
}

// The first way that starts, of the two the choice gives; one line on stderr
// when neither does, and a note when the one the user forced did not start.
bool openPresenting(BackBufferHome& home) {
  const PresentChoice choice = choosePath();
  if (openPath(choice.first, home)) return true;
  char firstError[200];
  std::snprintf(firstError, sizeof firstError, "%s", SDL_GetError());
  if (openPath(choice.second, home)) {
    if (choice.forced) {
      std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT=%s did not start (%s); showing the window through %s\n",
                   pathName(choice.first), firstError, pathName(choice.second));
    }
    return true;
  }
  std::fprintf(stderr, "brisomel: cannot show the window: %s: %s; %s: %s\n", pathName(choice.first),
               firstError, pathName(choice.second), SDL_GetError());
  return false;
}

// --- Events and pacing -------------------------------------------------------------

void handleEvent(const SDL_Event& e) {
  if (e.type == SDL_QUIT) desk.quit = true;
  if (e.type != SDL_WINDOWEVENT) return;
  if (e.window.event == SDL_WINDOWEVENT_CLOSE) desk.quit = true;
  if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) onFramebufferResized();
  if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
    // Show the last frame again; the back buffer (or the texture) still holds it.
    if (desk.path == PresentPath::Framebuffer) {
      showWholeFramebuffer();
    } else {
      SDL_RenderCopy(desk.renderer, desk.texture, nullptr, nullptr);
      SDL_RenderPresent(desk.renderer);
    }
  }
}

// Remembers when presents return far sooner than a refresh: then vsync is not
// really waiting and the flip paces itself.
void notePresentInterval(int64_t now) {
  if (desk.selfPaced || desk.lastPresentNs == 0) return;
  if (now - desk.lastPresentNs < desk.periodNs * 7 / 10) {
    if (++desk.quickPresents >= 3) desk.selfPaced = true;
  } else if (desk.quickPresents > 0) {
    --desk.quickPresents;
  }
}

// Sleeps until one refresh after the last present's slot. A pass that came
// late (the machine was busy) is made up by the next ones, which then do not
// sleep, so the dots, which move by the pass, keep their speed; after a
// longer stall (more than catchUpRefreshes) the slots start again from now.
void waitForNextRefresh() {
  const int64_t now = nowNs();
  const int64_t next = desk.deadlineNs + desk.periodNs;
  desk.deadlineNs = (desk.deadlineNs == 0 || now > next + catchUpRefreshes * desk.periodNs) ? now : next;
  sleepUntil(desk.deadlineNs);  // at once when the slot has passed
}

}  // namespace

bool backendOpen(BackBufferHome& home) {
  const char* driver = SDL_getenv("SDL_VIDEODRIVER");
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  if (!driver && !x11 && !wayland) {
    std::fprintf(stderr, "brisomel: no display to open the window on (DISPLAY is not set)\n");
    return false;
  }
  // Only the display systems the environment names are tried: left to itself
  // SDL would go on to others, whose libraries print their own complaints.
  if (!driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, !wayland ? "x11" : !x11 ? "wayland" : "x11,wayland");
  }
  // The window's class (X11 WM_CLASS) and Wayland app id name the installed
  // desktop entry, so the desktop ties the window to its menu entry and icon.
  // SDL 2.26 takes them from the environment only, not from a hint.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", BRISOMEL_APP_ID, 1);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", BRISOMEL_APP_ID, 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    char what[160] = "cannot open the display (DISPLAY is not set)";
    if (x11 || wayland) {
      std::snprintf(what, sizeof what, "cannot open the display '%s'", x11 ? x11 : wayland);
    }
    return fail(what);
  }
  const char* current = SDL_GetCurrentVideoDriver();
  if (!current || std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) {
    std::fprintf(stderr, "brisomel: no display to open the window on (SDL video driver '%s')\n",
                 current ? current : "none");
    backendClose();
    return false;
  }
  const WindowSettings& ws = windowSettings();
  const int w = static_cast<int>(ws.width * ws.xRate);
  const int h = static_cast<int>(ws.height * ws.yRate);
  // Hidden until presenting is set up: the OpenGL renderer replaces the window
  // with a new one, and a window shown before that flashes up, is destroyed
  // while the window manager may still be taking it on, and leaves a stale id.
  const SDL_Point at = windowPosition(w, h);
  desk.window = SDL_CreateWindow(ws.title, at.x, at.y, w, h, SDL_WINDOW_HIDDEN);
  if (!desk.window) return fail("cannot open the window");
  desk.selfPaced = false;
  desk.quickPresents = 0;
  if (!openPresenting(home)) {
    backendClose();
    return false;
  }
  if (ws.iconId != 0) setIcon();
  for (const KeyPair& k : keyTable) desk.scanCodeOf[k.sdl] = k.pc;
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(desk.window);
  int hz = (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) ? mode.refresh_rate : 0;
  desk.periodNs = 1000000000 / (hz > 0 ? hz : 60);
  desk.quit = false;
  desk.lastPresentNs = 0;
  desk.deadlineNs = 0;
  SDL_ShowWindow(desk.window);
  SDL_RaiseWindow(desk.window);
  return true;
}

void backendClose() {
  closeGpu();
  closeFramebuffer();
  if (desk.window) SDL_DestroyWindow(desk.window);
  desk.window = nullptr;
  SDL_Quit();
}

int32_t backendPump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(e);
  // Inactive or minimised: look for events a few times a second, doing
  // nothing else, until the window is active again, closed or signalled. Not
  // SDL_WaitEventTimeout: to end a wait SDL sends an event to the window over
  // a second X connection, and a close that ends the wait may destroy the
  // window first; the X error that follows ends the process with status 1.
  while (!desk.quit && !quitRequestedBySignal() && !isActive()) {
    SDL_Delay(inactivePollMs);
    while (!desk.quit && SDL_PollEvent(&e)) handleEvent(e);
    desk.lastPresentNs = 0;
    desk.deadlineNs = 0;
  }
  return desk.quit ? -1 : 0;
}

void backendPresent(const Surface& back) {
  if (!desk.window) return;
  if (desk.path == PresentPath::Gpu) {
    uploadChangedBands(back);
    SDL_RenderCopy(desk.renderer, desk.texture, nullptr, nullptr);
  }
  if (desk.selfPaced) waitForNextRefresh();
  if (desk.path == PresentPath::Gpu) {
    SDL_RenderPresent(desk.renderer);
  } else {
    showChangedBands(back);
  }
  int64_t now = nowNs();
  notePresentInterval(now);
  desk.lastPresentNs = now;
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
  const WindowSettings& ws = windowSettings();
  *x = static_cast<int32_t>(px / ws.xRate);
  *y = static_cast<int32_t>(py / ws.yRate);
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

}  // namespace plat
