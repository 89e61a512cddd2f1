// platform_api.cpp - the operations of platform.h, whatever the backend:
// start-up settings, the life cycle, the surface table, colours, random
// numbers, drawing and text. The window, presenting and input go to the
// backend (backend.h); saving is save_api.cpp's.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api.h"
#include "platform/signals/quit_signals.h"
#include "platform/text/text.h"

namespace plat {
namespace {

constexpr int32_t surfaceCapacity = 8;

// What the back buffer holds while it is the frame of a pass (saving.h's
// FrameRecipe), noted as the toy draws: a JPEG save of the frame is drawn
// again at scale 1 on the save worker from it, whatever scale the window
// shows. Any other drawing on the back buffer, or on the canvas laid over
// it, ends it until the back buffer is cleared again.
struct FrameRecord {
  bool valid = false;  // the back buffer was cleared, and since then only what follows
  FrameRecipe recipe;  // its canvas set once laid over; overlay once the flip drew it
};

struct PlatformState {
  WindowSettings settings;
  const Backend* backend = nullptr;  // while started, and during a start
  bool started = false;
  // The clear colour's red, green and blue as given: a colour made from them
  // follows the pixel order, which is only known once the window is open.
  int32_t clearRgb[3] = {};
  uint64_t randomState = 0;
  Surface back;
  FrameMemory backPixels;
  Surface surfaces[surfaceCapacity];
  FrameMemory surfacePixels[surfaceCapacity];
  Surface* target = nullptr;
  FrameRecord frame;
  double failedDevicePerPicture = 0.0;  // a scale the frame could not be made at: not tried again until another comes
};

PlatformState state;

// PCG-XSH-RR 32-bit output from a 64-bit state.
uint32_t nextRandom() {
  uint64_t old = state.randomState;
  state.randomState = old * 6364136223846793005ull + 1442695040888963407ull;
  auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  auto rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
}

// The clear colour at alpha 0, in the current pixel order.
Color clearColor() {
  return surfaceColor(state.clearRgb[0], state.clearRgb[1], state.clearRgb[2]) & 0x00FFFFFFu;
}

// Memory for w x h pixels, from the system.
FrameMemory pictureMemory(int32_t w, int32_t h) {
  return FrameMemory(static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(Color));
}

bool allocateSurface(Surface& s, FrameMemory& storage, int32_t w, int32_t h, bool alpha) {
  storage = pictureMemory(w, h);
  if (!storage) return false;
  s = Surface{storage.pixels(), w, h, alpha};
  clearSurface(s, clearColor());
  return true;
}

// --- The back buffer at the window's scale -----------------------------------------------

// The scale the backend asks for, within what the platform draws at.
double windowDevicePerPicture() {
  const double devicePerPicture = state.backend->devicePerPicture();
  return devicePerPicture > 0.0 ? std::clamp(devicePerPicture, smallestFittedDevicePerPicture, largestDevicePerPicture)
                                : 1.0;
}

// The back buffer made anew at `scale` in memory of its own, cleared; false
// (the old one kept) when out of memory.
bool makeBackBufferAt(double devicePerPicture) {
  const WindowSettings& ws = state.settings;
  const auto width = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(devicePerPicture, ws.width)));
  const auto height = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(devicePerPicture, ws.height)));
  FrameMemory pixels = pictureMemory(width, height);
  if (!pixels) return false;
  discardQueue(state.back);  // nothing queued may be drawn onto the new pixels
  state.back = Surface{pixels.pixels(), width, height, false};
  state.back.devicePerPicture = devicePerPicture;
  state.back.pictureWidth = ws.width;
  state.back.pictureHeight = ws.height;
  state.backPixels = std::move(pixels);
  clearSurface(state.back, clearColor());
  state.frame = FrameRecord{};
  return true;
}

// The back buffer in the memory the backend gave, where that holds the frame
// at the window's scale (the window may have changed its size since), or in
// memory of its own.
bool placeBackBuffer(const BackBufferMemory& backMemory, double devicePerPicture) {
  const WindowSettings& ws = state.settings;
  const auto width = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(devicePerPicture, ws.width)));
  const auto height = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(devicePerPicture, ws.height)));
  if (!backMemory.pixels || backMemory.width != width || backMemory.height != height)
    return makeBackBufferAt(devicePerPicture);
  state.back = Surface{backMemory.pixels, width, height, false};
  state.back.devicePerPicture = devicePerPicture;
  state.back.pictureWidth = ws.width;
  state.back.pictureHeight = ws.height;
  clearSurface(state.back, clearColor());
  return true;
}

// After a pump: the next frame is drawn at the scale the window now shows.
// Out of memory for its letters or its pixels, the frame stays at its scale
// (one line), and that scale is not tried again until the window asks for
// another: a pass never allocates in vain.
void followWindowScale() {
  const double devicePerPicture = windowDevicePerPicture();
  if (devicePerPicture == state.back.devicePerPicture || devicePerPicture == state.failedDevicePerPicture) return;
  if (prepareTextAt(devicePerPicture) && makeBackBufferAt(devicePerPicture)) {
    state.failedDevicePerPicture = 0.0;
    return;
  }
  prepareTextAt(state.back.devicePerPicture);  // the letters of the scale the frame stays at
  std::fprintf(stderr, "brisomel: out of memory for the picture at scale %g; it stays at %g\n", devicePerPicture,
               state.back.devicePerPicture);
  state.failedDevicePerPicture = devicePerPicture;
}

// --- The frame's recipe ------------------------------------------------------------------

// The toy drew on s otherwise than a frame does: a recipe s is part of no longer holds.
void noteDrawingOn(const Surface* s) {
  if (s && (s == &state.back || s == state.frame.recipe.canvas)) state.frame.valid = false;
}

// A canvas that, laid over the cleared back buffer at (0, 0), is drawn by its
// queue (blendOverDeferredClear's way): the frame's recipe can name it.
bool laidByItsQueue(const Surface& canvas) {
  return canvas.clearDeferred && canvas.hasAlpha && (canvas.deferredClearColor >> 24) == 0 &&
         canvas.devicePerPicture == 1.0 && pictureWidthOf(canvas) == pictureWidthOf(state.back) &&
         pictureHeightOf(canvas) == pictureHeightOf(state.back);
}

void noteLaidOver(const Surface& dst, const Surface& src, int32_t x, int32_t y) {
  FrameRecord& f = state.frame;
  if (&dst == &state.back && f.valid && !f.recipe.canvas && !f.recipe.overlay && x == 0 && y == 0 &&
      laidByItsQueue(src)) {
    f.recipe.canvas = &src;
    return;
  }
  noteDrawingOn(&dst);
}

// The surface of a handle, not flushed.
Surface* lookUpSurface(int32_t handle) {
  if (!state.started) return nullptr;
  if (handle == backBuffer) return &state.back;
  if (handle < 0 || handle >= surfaceCapacity || !state.surfaces[handle].pixels) return nullptr;
  return &state.surfaces[handle];
}

// Whoever holds the pixels may change any of them.
Surface* handOverPixels(Surface* s) {
  if (!s) return nullptr;
  noteDrawingOn(s);
  return &handOverPixels(*s);
}

// The backend the linked library names, or its fallback when that does not
// open; false when none opens (each said why on stderr).
bool openBackend(BackBufferMemory& backMemory) {
  if (state.backend->open(backMemory)) return true;
  const Backend* next = fallbackBackend(*state.backend);
  if (!next) return false;
  state.backend = next;
  next->prepare(state.settings);
  return next->open(backMemory);
}

}  // namespace

Surface* findSurface(int32_t handle) { return handOverPixels(lookUpSurface(handle)); }

Surface* drawTarget() { return handOverPixels(state.target); }

Surface* drawTargetAsIs() { return state.target; }

const WindowSettings& windowSettings() { return state.settings; }

const FrameRecipe* frameRecipeOf(const Surface* s) {
  const FrameRecord& f = state.frame;
  return s == &state.back && f.valid && f.recipe.canvas ? &f.recipe : nullptr;
}

}  // namespace plat

using namespace plat;

int32_t setWindowIcon(int32_t iconId) {
  state.settings.iconId = iconId;
  return 0;
}

int32_t ChangeWindowMode(int32_t windowed) { return windowed == 1 ? 0 : -1; }

int32_t setWindowScale(double xRate, double yRate) {
  state.settings.xRate = xRate > 0.0 ? xRate : 1.0;
  state.settings.yRate = yRate > 0.0 ? yRate : state.settings.xRate;
  return 0;
}

int32_t setWindowTitle(const char* text) {
  state.settings.title = text ? text : "";
  return 0;
}

int32_t setScreenMode(int32_t width, int32_t height, int32_t colorBits, int32_t refreshRate) {
  (void)refreshRate;  // matters only full screen, which the toy never is
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || colorBits != 32) return -1;
  state.settings.width = width;
  state.settings.height = height;
  return 0;
}

int32_t initPlatform() {
  if (state.started) return -1;
  state.backend = &firstBackend();
  state.backend->prepare(state.settings);
  if (!openFonts()) return -1;
  catchQuitSignals();
  BackBufferMemory backMemory;
  if (!openBackend(backMemory)) {
    restoreQuitSignals();
    closeFonts();
    return -1;
  }
  setSurfaceOrder(backMemory.order);
  const double devicePerPicture = windowDevicePerPicture();
  if (!prepareTextAt(devicePerPicture) || !placeBackBuffer(backMemory, devicePerPicture)) {
    const WindowSettings& ws = state.settings;
    std::fprintf(stderr, "brisomel: out of memory for the %dx%d back buffer at scale %g\n", ws.width, ws.height,
                 devicePerPicture);
    state.backend->close();
    restoreQuitSignals();
    closeFonts();
    return -1;
  }
  state.randomState = 0;
  nextRandom();
  state.randomState += state.backend->seed();
  nextRandom();
  state.started = true;
  state.target = &state.back;
  resetDebugText();
  // Fewer threads than asked for (a line on stderr) still draw the frame.
  (void)startDrawWorkers(drawThreadsWanted(std::getenv("BRISOMEL_DRAW_THREADS"), coresAvailable()), raiseDrawWorker);
  return 0;
}

int32_t pumpMessages() {
  if (!state.started) return -1;
  const int32_t result = state.backend->pump(state.back);
  followWindowScale();
  return quitRequestedBySignal() ? -1 : result;
}

int32_t endPlatform() {
  if (!state.started) return -1;
  stopDrawWorkers();
  state.backend->close();
  finishSaves();  // every save taken is written before the toy ends
  restoreQuitSignals();
  for (int32_t i = 0; i < surfaceCapacity; ++i) {
    discardQueue(state.surfaces[i]);  // nothing may point at a surface that is gone
    state.surfaces[i] = Surface{};
    state.surfacePixels[i].reset();
  }
  discardQueue(state.back);
  state.back = Surface{};
  state.backPixels.reset();
  state.target = nullptr;
  state.frame = FrameRecord{};
  state.failedDevicePerPicture = 0.0;
  state.started = false;
  closeFonts();
  return 0;
}

int32_t makeSurface(int32_t width, int32_t height, int32_t withAlpha) {
  if (!state.started || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      !state.backend->canMakeSurface()) {
    return -1;
  }
  for (int32_t i = 0; i < surfaceCapacity; ++i) {
    if (state.surfaces[i].pixels) continue;
    if (!allocateSurface(state.surfaces[i], state.surfacePixels[i], width, height, withAlpha != 0))
      return -1;
    return i;
  }
  return -1;
}

int32_t setClearColor(int32_t red, int32_t green, int32_t blue) {
  state.clearRgb[0] = red;
  state.clearRgb[1] = green;
  state.clearRgb[2] = blue;
  return 0;
}

Color makeColor(int32_t red, int32_t green, int32_t blue) { return surfaceColor(red, green, blue); }

PixelOrder pixelOrder() { return surfaceOrder(); }

int32_t randomInt(int32_t n) {
  if (n <= 0) return 0;
  // The upper half of w * (n + 1) spreads a 32-bit draw evenly over 0..n.
  uint64_t scaled = static_cast<uint64_t>(nextRandom()) * (static_cast<uint64_t>(n) + 1);
  return static_cast<int32_t>(scaled >> 32);
}

int32_t setDrawTarget(int32_t target) {
  Surface* s = lookUpSurface(target);
  if (!s) return -1;
  state.target = s;
  return 0;
}

int32_t clearDrawTarget() {
  if (!state.target) return -1;
  deferClear(*state.target, clearColor());
  if (state.target == &state.back) {
    state.frame = FrameRecord{true, FrameRecipe{nullptr, clearColor(), false}};
  } else {
    noteDrawingOn(state.target);
  }
  return 0;
}

int32_t drawCircle(int32_t x, int32_t y, int32_t radius, Color color, int32_t fill) {
  if (!state.target) return -1;
  noteDrawingOn(state.target);
  queueCircle(*state.target, x, y, radius, color, fill != 0);
  return 0;
}

int32_t drawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Color color,
                      int32_t fill) {
  if (!state.target) return -1;
  noteDrawingOn(state.target);
  queueRectangle(*state.target, left, top, right, bottom, color,
                 fill != 0);
  return 0;
}

int32_t drawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                     Color color, int32_t fill) {
  if (!state.target) return -1;
  noteDrawingOn(state.target);
  queueTriangle(*state.target, x1, y1, x2, y2, x3, y3, color,
                fill != 0);
  return 0;
}

int32_t drawFormattedText(int32_t x, int32_t y, Color color, const char* format, int32_t a,
                          int32_t b) {
  if (!state.target || !format) return -1;
  noteDrawingOn(state.target);
  const int32_t values[2] = {a, b};
  queueFormattedLabel(*state.target, x, y, format, values, color);
  return 0;
}

int32_t drawSurface(int32_t x, int32_t y, int32_t surface, int32_t transparent) {
  (void)transparent;  // the canvas's own alpha decides; opaque surfaces copy
  Surface* src = lookUpSurface(surface);
  if (!state.target || !src || src == state.target) return -1;
  Surface& dst = *state.target;
  noteLaidOver(dst, *src, x, y);
  if (dst.clearDeferred && !hasQueued(dst)) {
    // The usual frame: the canvas laid over the cleared back buffer.
    blendOverDeferredClear(dst, *src, x, y);
  } else {
    flushSurface(*src);  // read only: its clean marks stay true
    blendSurface(*drawTarget(), *src, x, y);
  }
  return 0;
}

int32_t flipScreen() {
  if (!state.started) return -1;
  // On the back buffer the help overlay marks its own rows dirty and no
  // others, so the bands below it can stay clean from frame to frame.
  if (state.target == &state.back) {
    flushWithOverlay(state.back);
    if (state.frame.recipe.overlay) state.frame.valid = false;  // a second overlay over the first
    state.frame.recipe.overlay = true;
  } else {
    drawDebugText(*drawTarget());
    flushSurface(state.back);
  }
  state.backend->present(state.back);
  return 0;
}

int32_t clearDebugText() {
  if (!state.started) return -1;
  resetDebugText();
  if (state.frame.recipe.overlay) state.frame.valid = false;  // the lines drawn are gone
  return 0;
}

int32_t addDebugText(const char* format, int32_t value) {
  if (!state.started || !format) return -1;
  char buffer[1024];
  int32_t length = formatInts(buffer, sizeof buffer, format, &value, 1);
  appendDebugText(buffer, length, pictureWidthOf(state.back), std::min(pictureHeightOf(state.back) / 16, 80));
  if (state.frame.recipe.overlay) state.frame.valid = false;  // the lines drawn have changed
  return 0;
}

int32_t readKeyStates(uint8_t* buffer) {
  if (!buffer) return -1;
  std::memset(buffer, 0, keyCount);
  if (!state.started) return -1;
  state.backend->readKeys(buffer);
  return 0;
}

int32_t readMouseButtons() { return state.started ? state.backend->mouseButtons() : 0; }

int32_t readPointer(int32_t* x, int32_t* y) {
  int32_t px = 0, py = 0;
  if (state.started) state.backend->pointer(&px, &py);
  if (x) *x = px;
  if (y) *y = py;
  return state.started ? 0 : -1;
}

SurfaceView viewSurface(int32_t handle) {
  Surface* s = findSurface(handle);
  if (!s) return {};
  return {s->pixels, s->width, s->height, s->hasAlpha, surfaceOrder()};
}
