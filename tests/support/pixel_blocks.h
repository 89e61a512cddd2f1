// pixel_blocks.h - the aligned blocks of a picture that hold more than one
// colour: a picture drawn at an integer scale has many at its dots' edges,
// the picture of scale 1 with its pixels repeated has none. For pictures of
// any kind (decoded files, screenshots, frames): colourAt reads a pixel.
#pragma once

#include <cstdint>

// The aligned edge x edge blocks of a width x height picture in which
// colourAt(x, y) takes more than one value.
template <class ColourAt>
int64_t mixedBlocks(int32_t width, int32_t height, int32_t edge, const ColourAt& colourAt) {
  int64_t mixed = 0;
  for (int32_t y = 0; y + edge <= height; y += edge) {
    for (int32_t x = 0; x + edge <= width; x += edge) {
      bool differs = false;
      for (int32_t dy = 0; dy < edge && !differs; ++dy) {
        for (int32_t dx = 0; dx < edge && !differs; ++dx) differs = colourAt(x + dx, y + dy) != colourAt(x, y);
      }
      mixed += differs ? 1 : 0;
    }
  }
  return mixed;
}
