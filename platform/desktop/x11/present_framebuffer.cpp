// present_framebuffer.cpp - showing the back buffer from the window's own
// framebuffer memory (SDL's window surface; MIT-SHM on X11): the way where
// OpenGL is a software rasteriser, which would draw the frame a second time.
//
// In the usual case (a 24- or 32-bit screen, the window at the picture's
// size) the back buffer *is* the framebuffer, in the screen's byte order, and
// one call sends the changed rows. Otherwise the back buffer is a staging
// surface of our own that SDL converts into the framebuffer: other depths
// (16-bit), a screen whose pixels carry alpha (converted opaque), a window the
// manager gave another size (scaled to fit, aspect kept, a white border).
//
// LIMITATIONS: a window surface never waits for the retrace, so the backend
// paces the passes itself, and the picture may tear. SDL has no window
// surface for a 30-bit screen ("Unknown window pixel format"); the gpu way
// is taken there instead.
#include <cstdio>
#include <memory>
#include <new>

#include "x11.h"

namespace plat {
namespace {

struct FramebufferState {
  SDL_Window* window = nullptr;
  SDL_Surface* frame = nullptr;    // the window's; SDL owns it
  SDL_Surface* staging = nullptr;  // the back buffer's own, when not in the frame
  std::unique_ptr<Color[]> stagingPixels;
  SDL_Rect picture{};  // where the picture goes in the frame
  int32_t width = 0;   // the picture's size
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

// The back buffer in memory of our own, pixels in `order`, which presenting
// converts into the framebuffer (alpha ignored: the screen gets it opaque).
bool makeStaging(PixelOrder order) {
  const size_t count = static_cast<size_t>(fb.width) * static_cast<size_t>(fb.height);
  fb.stagingPixels.reset(new (std::nothrow) Color[count]);
  if (!fb.stagingPixels) return false;
  fb.staging = SDL_CreateRGBSurfaceWithFormatFrom(fb.stagingPixels.get(), fb.width, fb.height, 32, fb.width * 4,
                                                  sdlFormatOf(order, false));
  if (!fb.staging) return false;
  return SDL_SetSurfaceBlendMode(fb.staging, SDL_BLENDMODE_NONE) == 0;
}

bool isScaled() {
  return fb.picture.w != fb.width || fb.picture.h != fb.height;
}

void placePicture() {
  const PictureRect at = fitPicture(fb.width, fb.height, fb.frame->w, fb.frame->h);
  fb.picture = SDL_Rect{at.x, at.y, at.width, at.height};
}

bool openFramebuffer(SDL_Window* window, const WindowSettings& ws, BackBufferMemory& backMemory, Reason& why) {
  // Without this SDL backs the window surface with a texture of a renderer.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  fb.window = window;
  fb.width = ws.width;
  fb.height = ws.height;
  fb.frame = SDL_GetWindowSurface(window);
  if (!fb.frame) return failWithSdl(why, "no window framebuffer");
  placePicture();
  const bool inPlace = drawableOrder(*fb.frame, backMemory.order) && !isScaled() && fb.frame->pitch == ws.width * 4;
  if (!inPlace) {
    backMemory.order = PixelOrder::Bgra;
    if (!makeStaging(backMemory.order)) return failWithSdl(why, "no memory for the window's picture");
  }
  fb.order = backMemory.order;
  backMemory.pixels = inPlace ? static_cast<Color*>(fb.frame->pixels) : fb.stagingPixels.get();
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

// Converts (and scales) the whole staging surface into the frame and shows it.
void showWholeStaging() {
  if (isScaled()) {
    fillBorder();
    SDL_BlitScaled(fb.staging, nullptr, fb.frame, &fb.picture);
  } else {
    SDL_BlitSurface(fb.staging, nullptr, fb.frame, nullptr);
  }
  SDL_UpdateWindowSurface(fb.window);
}

void showFramebuffer(const Surface& back, const RowRange* changed, int32_t changedCount) {
  if (!fb.frame) return;
  if (fb.staging && isScaled()) {
    showWholeStaging();
    return;
  }
  SDL_Rect rects[bandCapacity];
  for (int32_t i = 0; i < changedCount; ++i) {
    rects[i] = SDL_Rect{0, changed[i].top, back.width, changed[i].rows};
    if (fb.staging) {
      SDL_Rect to = rects[i];
      SDL_BlitSurface(fb.staging, &rects[i], fb.frame, &to);
    }
  }
  if (changedCount > 0) SDL_UpdateWindowSurfaceRects(fb.window, rects, changedCount);
}

void showFramebufferAgain(const Surface&) {
  if (!fb.frame) return;
  if (fb.staging) {
    showWholeStaging();
  } else {
    SDL_UpdateWindowSurface(fb.window);
  }
}

// SDL remakes the framebuffer at the window's new size at the next look, so
// the back buffer moves out of it first and is converted into the new one.
void resizedFramebuffer(Surface& back) {
  if (!fb.window) return;
  if (!fb.staging) {
    if (!makeStaging(fb.order)) {
      std::fprintf(stderr, "brisomel: out of memory for the window's picture; it stays as it was\n");
      fb.frame = nullptr;
      return;
    }
    moveSurfacePixels(back, fb.stagingPixels.get());
  }
  fb.frame = SDL_GetWindowSurface(fb.window);
  if (fb.frame) placePicture();
}

}  // namespace

const Presenter framebufferPresenter{"framebuffer",        openFramebuffer,      closeFramebuffer, showFramebuffer,
                                     showFramebufferAgain, resizedFramebuffer, false};

}  // namespace plat
