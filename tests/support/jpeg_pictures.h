// jpeg_pictures.h - the pictures our own JPEG encoder is tested on, and the
// encoder called into memory. Sizes around the 16 x 16 MCU and the 8 x 8
// block (where the edges are repeated and blocks past them filled), the
// whole window, pure colours, both byte orders, other qualities. The snapshot
// suite holds ours to libjpeg's files for them; the unit tests, which run on
// Windows too, to those files' fingerprints.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/saving/saving.h"

namespace jpeg_pictures {

inline Color rgb(int32_t r, int32_t g, int32_t b) {  // red in the low byte: PixelOrder::Rgba
  return Color(r & 0xFF) | Color(g & 0xFF) << 8 | Color(b & 0xFF) << 16 | 0xFF000000u;
}

// Smooth in both directions, each channel its own way (so swapped channels
// or a flipped picture differ).
inline Color gradient(int32_t x, int32_t y, int32_t w, int32_t h) {
  return rgb(255 * x / (w > 1 ? w - 1 : 1), 255 * y / (h > 1 ? h - 1 : 1), (3 * x + y) % 256);
}
// Every sample at random: the largest coefficients and DC steps.
inline Color noise(int32_t x, int32_t y, int32_t w, int32_t) {
  std::minstd_rand random(uint32_t(y * w + x + 1));
  return Color(random()) | 0xFF000000u;
}
// Black and white columns one pixel wide, and rows that step: the highest frequencies.
inline Color stripes(int32_t x, int32_t y, int32_t, int32_t) {
  return (x + y / 3) % 2 ? rgb(255, 255, 255) : rgb(0, 0, 0);
}

struct Picture {
  const char* name;
  int32_t width, height;
  Color (*pixel)(int32_t x, int32_t y, int32_t w, int32_t h);
  Color solid = 0;  // when pixel is null: the one colour of every pixel
  PixelOrder order = PixelOrder::Rgba;
  int32_t quality = 100;
};

inline const Picture pictures[] = {
    {"1x1 gradient", 1, 1, gradient},
    {"1x1 red", 1, 1, nullptr, rgb(255, 0, 0)},
    {"2x2 gradient", 2, 2, gradient},
    {"8x8 noise", 8, 8, noise},
    {"9x17 gradient", 9, 17, gradient},
    {"15x15 noise", 15, 15, noise},
    {"16x16 gradient", 16, 16, gradient},
    {"17x9 gradient", 17, 9, gradient},
    {"17x9 noise", 17, 9, noise},
    {"17x9 gradient BGRA", 17, 9, gradient, 0, PixelOrder::Bgra},
    {"24x10 noise", 24, 10, noise},
    {"33x31 stripes", 33, 31, stripes},
    {"40x2 stripes", 40, 2, stripes},
    {"1280x960 gradient", 1280, 960, gradient},
    {"1280x960 noise", 1280, 960, noise},
    {"1280x960 noise BGRA", 1280, 960, noise, 0, PixelOrder::Bgra},
    {"64x48 white", 64, 48, nullptr, rgb(255, 255, 255)},
    {"64x48 black", 64, 48, nullptr, rgb(0, 0, 0)},
    {"64x48 red", 64, 48, nullptr, rgb(255, 0, 0)},
    {"64x48 green", 64, 48, nullptr, rgb(0, 255, 0)},
    {"64x48 blue", 64, 48, nullptr, rgb(0, 0, 255)},
    {"64x48 grey", 64, 48, nullptr, rgb(128, 128, 128)},
    {"64x48 yellow", 64, 48, nullptr, rgb(255, 255, 0)},
    // Other qualities: the tables scaled as libjpeg scales them (1: clamped to 255).
    {"33x17 noise at 75", 33, 17, noise, 0, PixelOrder::Rgba, 75},
    {"33x17 gradient at 50", 33, 17, gradient, 0, PixelOrder::Rgba, 50},
    {"33x17 noise at 1", 33, 17, noise, 0, PixelOrder::Rgba, 1},
};

inline std::vector<Color> makePixels(const Picture& p) {
  std::vector<Color> pixels(size_t(p.width) * size_t(p.height));
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      pixels[size_t(y) * size_t(p.width) + size_t(x)] = p.pixel ? p.pixel(x, y, p.width, p.height) : p.solid;
    }
  }
  return pixels;
}

inline bool appendTo(void* context, const uint8_t* bytes, size_t count) {
  auto& file = *static_cast<std::vector<uint8_t>*>(context);
  file.insert(file.end(), bytes, bytes + count);
  return true;
}

// Our encoder's file for the pixels; empty if it failed.
inline std::vector<uint8_t> encodeOurs(const std::vector<Color>& pixels, int32_t width, int32_t height,
                                       PixelOrder order, int32_t quality) {
  std::vector<uint8_t> file;
  if (!plat::encodeJpeg(pixels.data(), width, height, order, quality, {appendTo, &file})) file.clear();
  return file;
}

}  // namespace jpeg_pictures
