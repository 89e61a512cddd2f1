// present_gpu.cpp - showing the back buffer through an SDL renderer: one
// streaming texture, of which only the changed rows are uploaded, drawn to
// the window locked to vsync. The way for real graphics hardware.
//
// The texture has no alpha channel: the back buffer's alpha is not part of
// the picture, and on a screen with an alpha channel (a compositing desktop's
// 32-bit visual) every pixel must still reach it opaque.
#include <cstdio>

#include "x11.h"

namespace plat {
namespace {

struct GpuState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t width = 0;   // the texture's size: the back buffer's
  int32_t height = 0;
  SDL_Rect picture{};  // where the texture goes in the window
};

GpuState gpu;

// The frame centred in the window's output (scaled down where it is larger),
// the rest of it white.
void placeFrame(int32_t width, int32_t height) {
  int w = width, h = height;
  SDL_GetRendererOutputSize(gpu.renderer, &w, &h);
  const PictureRect at = placePicture(width, height, w, h);
  gpu.picture = SDL_Rect{at.x, at.y, at.width, at.height};
}

// A texture of the back buffer's size; false with the reason in why.
bool makeTexture(int32_t width, int32_t height, Reason& why) {
  if (gpu.texture) SDL_DestroyTexture(gpu.texture);
  gpu.width = gpu.height = 0;  // no texture of any size until this one is made
  gpu.texture = SDL_CreateTexture(gpu.renderer, sdlFormatOf(PixelOrder::Rgba, false), SDL_TEXTUREACCESS_STREAMING,
                                  width, height);
  if (!gpu.texture) return failWithSdl(why, "no texture");
  if (SDL_SetTextureBlendMode(gpu.texture, SDL_BLENDMODE_NONE) != 0) return failWithSdl(why, "no opaque texture");
  gpu.width = width;
  gpu.height = height;
  placeFrame(width, height);
  return true;
}

void drawPicture() {
  SDL_SetRenderDrawColor(gpu.renderer, 255, 255, 255, 255);
  SDL_RenderClear(gpu.renderer);
  SDL_RenderCopy(gpu.renderer, gpu.texture, nullptr, &gpu.picture);
}

bool openGpu(SDL_Window* window, const WindowSettings& ws, BackBufferMemory& backMemory, Reason& why) {
  gpu.window = window;
  gpu.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!gpu.renderer) return failWithSdl(why, "no renderer");
  backMemory.pixels = nullptr;  // the platform's own memory
  backMemory.order = PixelOrder::Rgba;
  // The size the back buffer takes at the window's scale, so the first frame
  // needs no texture made anew.
  int w = ws.width, h = ws.height;
  SDL_GetRendererOutputSize(gpu.renderer, &w, &h);
  const double devicePerPicture = logicalPerPictureToFit(ws.width, ws.height, w, h);
  return makeTexture(static_cast<int32_t>(deviceEdge(devicePerPicture, ws.width)),
                     static_cast<int32_t>(deviceEdge(devicePerPicture, ws.height)), why);
}

void closeGpu() {
  if (gpu.texture) SDL_DestroyTexture(gpu.texture);
  if (gpu.renderer) SDL_DestroyRenderer(gpu.renderer);
  gpu = GpuState{};
}

void showGpu(const Surface& back, const RowRange* changed, int32_t changedCount) {
  if (back.width != gpu.width || back.height != gpu.height) {
    // The frame is drawn at a new scale: the whole of it goes into a new texture.
    Reason why;
    if (!makeTexture(back.width, back.height, why)) {
      std::fprintf(stderr, "brisomel: the picture at its new size cannot be shown: %s\n", why.text);
      return;
    }
    const RowRange whole{0, back.height};
    showGpu(back, &whole, 1);
    return;
  }
  for (int32_t i = 0; i < changedCount; ++i) {
    const SDL_Rect rows{0, changed[i].top, back.width, changed[i].rows};
    SDL_UpdateTexture(gpu.texture, &rows, rowStart(back, rows.y), back.width * 4);
  }
  drawPicture();
  SDL_RenderPresent(gpu.renderer);
}

// The texture still holds the last frame.
void showGpuAgain(const Surface&) {
  if (!gpu.texture) return;
  drawPicture();
  SDL_RenderPresent(gpu.renderer);
}

void resizedGpu(Surface&) { placeFrame(gpu.width, gpu.height); }

}  // namespace

const Presenter gpuPresenter{
    .name = "gpu",
    .open = openGpu,
    .close = closeGpu,
    .show = showGpu,
    .showAgain = showGpuAgain,
    .resized = resizedGpu,
    .waitsForDisplay = true,
};

}  // namespace plat
