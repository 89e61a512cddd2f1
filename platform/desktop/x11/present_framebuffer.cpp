// present_framebuffer.cpp - showing the back buffer from the window's own
// framebuffer memory (SDL's window surface; MIT-SHM on X11): the way where
// OpenGL is a software rasteriser, which would draw the frame a second time.
//
// In the usual case (a 24- or 32-bit screen, a frame as large as the window:
// the picture at the window's scale) the back buffer *is* the framebuffer, in
// the screen's byte order, and one call sends the changed rows. Otherwise the
// back buffer is a staging surface that SDL copies or converts into the
// framebuffer, the changed rows only where it fills the window: other depths
// (16-bit), a screen whose pixels carry alpha (converted opaque), a window
// the manager gave another size after the start (the frame drawn at the
// scale that fills it, centred, a white border; a frame drawn before the
// window shrank is scaled down into it until the next pass).
//
// LIMITATIONS: a window surface never waits for the retrace, so the backend
// paces the passes itself, and the picture may tear. SDL has no window
// surface for a 30-bit screen ("Unknown window pixel format"); the gpu way
// is taken there instead.
#include <cstdio>

#include "platform/drawing/drawing.h"
#include "x11.h"

namespace plat {
namespace {

struct FramebufferState {
  SDL_Window* window = nullptr;
  SDL_Surface* frame = nullptr;    // the window's; SDL owns it
  SDL_Surface* staging = nullptr;  // over the back buffer, when it is not in the frame
  const Color* stagingOver = nullptr;  // the pixels staging was made over
  FrameMemory stagingPixels;  // the back buffer's own memory, where it was moved out
  bool backInFrame = false;  // the back buffer is the frame's memory: nothing to stage
  SDL_Rect picture{};  // where the back buffer goes in the frame
  int32_t width = 0;   // the back buffer's size, as staging was made
  int32_t height = 0;
  PixelOrder order = PixelOrder::Bgra;  // the back buffer's
};

FramebufferState fb;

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

// An SDL surface over back buffer pixels (width x height, in fb.order) that
// presenting converts into the framebuffer (alpha ignored: the screen gets it
// opaque); made anew only when the back buffer moved or changed its size.
bool stageOver(const Color* pixels, int32_t width, int32_t height) {
  if (fb.staging && fb.stagingOver == pixels && fb.width == width && fb.height == height) return true;
  if (fb.staging) SDL_FreeSurface(fb.staging);
  fb.stagingOver = pixels;
  fb.width = width;
  fb.height = height;
  fb.staging = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Color*>(pixels), width, height, 32, width * 4,
                                                  sdlFormatOf(fb.order, false));
  if (!fb.staging) return false;
  return SDL_SetSurfaceBlendMode(fb.staging, SDL_BLENDMODE_NONE) == 0;
}

// The back buffer in memory of our own, staged, pixels in `order`.
bool makeStaging(int32_t width, int32_t height, PixelOrder order) {
  fb.order = order;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  fb.stagingPixels = FrameMemory(count * sizeof(Color));
  if (!fb.stagingPixels) return false;
  return stageOver(fb.stagingPixels.pixels(), width, height);
}

bool isScaled() {
  return fb.picture.w != fb.width || fb.picture.h != fb.height;
}

void placeFrame() {
  const PictureRect at = placePicture(fb.width, fb.height, fb.frame->w, fb.frame->h);
  fb.picture = SDL_Rect{at.x, at.y, at.width, at.height};
}

bool openFramebuffer(SDL_Window* window, const WindowSettings& ws, BackBufferMemory& backMemory, Reason& why) {
  // Without this SDL backs the window surface with a texture of a renderer.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  fb.window = window;
  fb.frame = SDL_GetWindowSurface(window);
  if (!fb.frame) return failWithSdl(why, "no window framebuffer");
  // The frame as the platform will draw it: at the scale that fills the window.
  const double devicePerPicture = logicalPerPictureToFit(ws.width, ws.height, fb.frame->w, fb.frame->h);
  fb.width = static_cast<int32_t>(deviceEdge(devicePerPicture, ws.width));
  fb.height = static_cast<int32_t>(deviceEdge(devicePerPicture, ws.height));
  placeFrame();
  // Where the frame's own order is one the back buffer can take, staging it is a plain copy.
  const bool drawable = drawableOrder(*fb.frame, backMemory.order);
  if (!drawable) backMemory.order = PixelOrder::Bgra;
  fb.order = backMemory.order;
  // At any scale, a frame as large as the window is drawn in the window's own
  // framebuffer: the X server's copy is then the only one.
  fb.backInFrame = drawable && fb.width == fb.frame->w && fb.height == fb.frame->h &&
                   fb.frame->pitch == fb.width * 4;
  if (fb.backInFrame) {
    backMemory.pixels = static_cast<Color*>(fb.frame->pixels);
    backMemory.width = fb.width;
    backMemory.height = fb.height;
    return true;
  }
  // At another scale the platform draws the frame in memory of its own,
  // staged at its first show.
  if (devicePerPicture != 1.0) return true;
  if (!makeStaging(ws.width, ws.height, fb.order)) return failWithSdl(why, "no memory for the window's picture");
  backMemory.pixels = fb.stagingPixels.pixels();
  backMemory.width = ws.width;
  backMemory.height = ws.height;
  return true;
}

void closeFramebuffer() {
  if (fb.staging) SDL_FreeSurface(fb.staging);
  fb.stagingPixels.reset();
  fb = FramebufferState{};
}

// The frame's border around the picture, in white.
void fillBorder() {
  const SDL_Rect& p = fb.picture;
  const SDL_Rect border[] = {{0, 0, fb.frame->w, p.y},
                             {0, p.y + p.h, fb.frame->w, fb.frame->h - p.y - p.h},
                             {0, p.y, p.x, p.h},
                             {p.x + p.w, p.y, fb.frame->w - p.x - p.w, p.h}};
  const Uint32 white = SDL_MapRGBA(fb.frame->format, 255, 255, 255, 255);
  for (const SDL_Rect& r : border) {
    if (r.w > 0 && r.h > 0) SDL_FillRect(fb.frame, &r, white);
  }
}

// Converts the whole staging surface into the frame (scaled down when it is
// larger), with the border around it, and shows it.
void showWholeStaging() {
  fillBorder();
  if (isScaled()) {
    SDL_BlitScaled(fb.staging, nullptr, fb.frame, &fb.picture);
  } else {
    SDL_Rect to = fb.picture;
    SDL_BlitSurface(fb.staging, nullptr, fb.frame, &to);
  }
  SDL_UpdateWindowSurface(fb.window);
}

// The back buffer is staged (not in the frame): follows where it lives and
// its size. False when SDL could not stage it.
bool stageBack(const Surface& back) {
  const bool moved = fb.stagingOver != back.pixels || fb.width != back.width || fb.height != back.height;
  if (!stageOver(back.pixels, back.width, back.height)) return false;
  if (moved) placeFrame();
  return true;
}

void showFramebuffer(const Surface& back, const RowRange* changed, int32_t changedCount) {
  if (!fb.frame) return;
  if (!fb.backInFrame && !stageBack(back)) return;
  if (!fb.backInFrame && (fb.picture.w != fb.frame->w || fb.picture.h != fb.frame->h || isScaled())) {
    showWholeStaging();
    return;
  }
  SDL_Rect rects[bandCapacity];
  for (int32_t i = 0; i < changedCount; ++i) {
    rects[i] = SDL_Rect{0, changed[i].top, back.width, changed[i].rows};
    if (!fb.backInFrame) {
      SDL_Rect to = rects[i];
      SDL_BlitSurface(fb.staging, &rects[i], fb.frame, &to);
    }
  }
  if (changedCount > 0) SDL_UpdateWindowSurfaceRects(fb.window, rects, changedCount);
}

void showFramebufferAgain(const Surface& back) {
  if (!fb.frame) return;
  if (!fb.backInFrame) {
    if (stageBack(back)) showWholeStaging();
  } else {
    SDL_UpdateWindowSurface(fb.window);
  }
}

// SDL remakes the framebuffer at the window's new size at the next look, so
// the back buffer moves out of it first and is converted into the new one.
void resizedFramebuffer(Surface& back) {
  if (!fb.window) return;
  if (fb.backInFrame) {
    if (!makeStaging(back.width, back.height, fb.order)) {
      std::fprintf(stderr, "brisomel: out of memory for the window's picture; it stays as it was\n");
      fb.frame = nullptr;
      return;
    }
    moveSurfacePixels(back, fb.stagingPixels.pixels());
    fb.backInFrame = false;
  }
  fb.frame = SDL_GetWindowSurface(fb.window);
  if (fb.frame) placeFrame();
}

}  // namespace

const Presenter framebufferPresenter{
    .name = "framebuffer",
    .open = openFramebuffer,
    .close = closeFramebuffer,
    .show = showFramebuffer,
    .showAgain = showFramebufferAgain,
    .resized = resizedFramebuffer,
    .waitsForDisplay = false,
};

}  // namespace plat
