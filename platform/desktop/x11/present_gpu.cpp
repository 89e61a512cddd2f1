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
  SDL_Rect picture{};  // where the texture goes in the window
};

GpuState gpu;

// The picture scaled to fit the window's output, the rest of it white.
void placePicture(const Surface& back) {
  int w = back.width, h = back.height;
  SDL_GetRendererOutputSize(gpu.renderer, &w, &h);
  const PictureRect at = fitPicture(back.width, back.height, w, h);
  gpu.picture = SDL_Rect{at.x, at.y, at.width, at.height};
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
  gpu.texture = SDL_CreateTexture(gpu.renderer, sdlFormatOf(backMemory.order, false), SDL_TEXTUREACCESS_STREAMING,
                                  ws.width, ws.height);
  if (!gpu.texture) return failWithSdl(why, "no texture");
  if (SDL_SetTextureBlendMode(gpu.texture, SDL_BLENDMODE_NONE) != 0) {
    return failWithSdl(why, "no opaque texture");
  }
  Surface size{};
  size.width = ws.width;
  size.height = ws.height;
  placePicture(size);
  return true;
}

void closeGpu() {
  if (gpu.texture) SDL_DestroyTexture(gpu.texture);
  if (gpu.renderer) SDL_DestroyRenderer(gpu.renderer);
  gpu = GpuState{};
}

void showGpu(const Surface& back, const RowRange* changed, int32_t changedCount) {
  for (int32_t i = 0; i < changedCount; ++i) {
    const SDL_Rect rows{0, changed[i].top, back.width, changed[i].rows};
    SDL_UpdateTexture(gpu.texture, &rows, rowStart(back, rows.y), back.width * 4);
  }
  drawPicture();
  SDL_RenderPresent(gpu.renderer);
}

// The texture still holds the last frame.
void showGpuAgain(const Surface&) {
  drawPicture();
  SDL_RenderPresent(gpu.renderer);
}

void resizedGpu(Surface& back) { placePicture(back); }

}  // namespace

const Presenter gpuPresenter{"gpu", openGpu, closeGpu, showGpu, showGpuAgain, resizedGpu, true};

}  // namespace plat
