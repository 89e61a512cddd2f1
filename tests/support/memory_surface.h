// memory_surface.h - a surface of the platform's own kind over memory the
// test holds, for drawing with the rasteriser and the text engine directly,
// without the surface table (no deferred work, no clean-band marks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/drawing/drawing.h"

struct MemorySurface {
  std::vector<Color> pixels;  // row-major, width * height
  plat::Surface surface;

  MemorySurface(int32_t width, int32_t height, bool hasAlpha = true)
      : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u),
        surface{pixels.data(), width, height, hasAlpha} {}
  // surface points into pixels: a copy would draw on the original's.
  MemorySurface(const MemorySurface&) = delete;
  MemorySurface& operator=(const MemorySurface&) = delete;

  // The pixel at (x, y); 0 off the surface.
  Color at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return 0;
    return pixels[static_cast<size_t>(y * surface.width + x)];
  }
  void fill(Color c) { std::fill(pixels.begin(), pixels.end(), c); }
};
