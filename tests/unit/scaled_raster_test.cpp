// Shapes drawn at a scale against the same shapes at scale 1: the pixels at
// scale 1, the bounding box and the coverage at other scales, outline
// widths, straight edges, band-by-band drawing and anything an int32 holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_surface.h"

namespace {

constexpr Color ink = 0xFF123456u;
constexpr int32_t pictureWidth = 120, pictureHeight = 100;
constexpr double scales[] = {0.5, 0.75, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0};

enum class Kind { Disc, Rectangle, Triangle };

struct Shape {
  const char* name;
  Kind kind;
  int32_t v[6];  // disc: cx, cy, r; rectangle: left, top, right, bottom; triangle: corners
  bool fill;
  // Thinner than a pixel somewhere: the scale-1 rows through pixel centres
  // catch other parts of it than the device's rows do, so only where it may
  // be drawn is checked, not its coverage.
  bool sampledThin = false;
};

// Toy triangles: corners (x, y - r), (x - 1.16 r, y + 0.58 r), (x + 1.16 r, y + 0.58 r), truncated.
constexpr Shape toyTriangle(const char* name, int32_t x, int32_t y, int32_t r, bool fill) {
  const auto side = static_cast<int32_t>(1.16 * r), drop = static_cast<int32_t>(0.58 * r);
  return {name, Kind::Triangle, {x, y - r, x - side, y + drop, x + side, y + drop}, fill};
}

const Shape shapes[] = {
    {"dot r0", Kind::Disc, {50, 50, 0}, true},
    {"dot r0 odd centre", Kind::Disc, {51, 47, 0}, true},
    {"disc r1", Kind::Disc, {50, 50, 1}, true},
    {"disc r3", Kind::Disc, {51, 50, 3}, true},
    {"disc r13", Kind::Disc, {50, 49, 13}, true},
    {"disc r40", Kind::Disc, {60, 50, 40}, true},
    {"disc across the top-left corner", Kind::Disc, {3, 2, 13}, true},
    {"ring r0", Kind::Disc, {50, 50, 0}, false},
    {"ring r1", Kind::Disc, {50, 50, 1}, false},
    {"ring r3", Kind::Disc, {51, 50, 3}, false},
    {"ring r13", Kind::Disc, {50, 49, 13}, false},
    {"ring r40", Kind::Disc, {60, 50, 40}, false},
    {"square", Kind::Rectangle, {20, 21, 33, 34}, true},
    {"square outline", Kind::Rectangle, {20, 21, 33, 34}, false},
    {"one pixel", Kind::Rectangle, {41, 40, 42, 41}, true},
    {"bar one pixel wide", Kind::Rectangle, {10, 5, 11, 60}, false},
    {"outline two pixels high", Kind::Rectangle, {10, 5, 60, 7}, false},
    {"rectangle across the bottom-right corner", Kind::Rectangle, {100, 90, 130, 110}, false},
    toyTriangle("toy triangle r1", 60, 50, 1, true),
    toyTriangle("toy triangle r5", 60, 50, 5, true),
    toyTriangle("toy triangle r13", 61, 50, 13, true),
    toyTriangle("toy triangle outline r5", 60, 50, 5, false),
    toyTriangle("toy triangle outline r13", 61, 50, 13, false),
    {"steep triangle", Kind::Triangle, {30, 5, 36, 90, 20, 60}, true},
    {"triangle across every edge", Kind::Triangle, {-20, 50, 90, -30, 130, 99}, true},
    {"point", Kind::Triangle, {30, 30, 30, 30, 30, 30}, true},
    {"point outline", Kind::Triangle, {30, 30, 30, 30, 30, 30}, false},
    {"vertical line", Kind::Triangle, {30, 10, 30, 40, 30, 25}, true},
    {"diagonal line", Kind::Triangle, {10, 10, 40, 40, 25, 25}, true},
    {"flat line", Kind::Triangle, {10, 70, 90, 70, 40, 70}, true},
    {"shallow line", Kind::Triangle, {10, 70, 50, 75, 50, 75}, true, true},
    {"sliver", Kind::Triangle, {10, 80, 100, 82, 100, 81}, true, true},
    {"shallow line outline", Kind::Triangle, {10, 70, 50, 75, 50, 75}, false},
    {"sliver outline", Kind::Triangle, {10, 80, 100, 82, 100, 81}, false},
};

void draw(plat::Surface& s, const Shape& shape, bool scaled) {
  const int32_t* v = shape.v;
  switch (shape.kind) {
    case Kind::Disc:
      (scaled ? plat::rasterScaledCircle : plat::rasterCircle)(s, v[0], v[1], v[2], ink, shape.fill);
      break;
    case Kind::Rectangle:
      (scaled ? plat::rasterScaledRectangle : plat::rasterRectangle)(s, v[0], v[1], v[2], v[3], ink,
                                                                   shape.fill);
      break;
    case Kind::Triangle:
      (scaled ? plat::rasterScaledTriangle : plat::rasterTriangle)(s, v[0], v[1], v[2], v[3], v[4],
                                                                 v[5], ink, shape.fill);
      break;
  }
}

// A surface showing the test picture at a scale.
struct DeviceSurface : MemorySurface {
  explicit DeviceSurface(double devicePerPicture)
      : MemorySurface(static_cast<int32_t>(plat::deviceEdge(devicePerPicture, pictureWidth)),
                      static_cast<int32_t>(plat::deviceEdge(devicePerPicture, pictureHeight))) {
    surface.devicePerPicture = devicePerPicture;
    surface.pictureWidth = pictureWidth;
    surface.pictureHeight = pictureHeight;
  }
};

// Pixels [left, right) x [top, bottom).
struct Box {
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  bool empty() const { return left >= right || top >= bottom; }
  bool holds(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

Box inkedBox(const MemorySurface& m) {
  Box b;
  for (int32_t y = 0; y < m.surface.height; ++y) {
    for (int32_t x = 0; x < m.surface.width; ++x) {
      if (m.at(x, y) != ink) continue;
      b = {std::min<int64_t>(b.left, x), std::min<int64_t>(b.top, y), std::max<int64_t>(b.right, x + 1),
           std::max<int64_t>(b.bottom, y + 1)};
    }
  }
  return b;
}

// The device pixels showing picture pixels [left, right) x [top, bottom), grown by `margin`.
Box deviceImage(double devicePerPicture, const Box& picture, int64_t margin = 0) {
  return {plat::deviceEdge(devicePerPicture, picture.left) - margin,
          plat::deviceEdge(devicePerPicture, picture.top) - margin,
          plat::deviceEdge(devicePerPicture, picture.right) + margin,
          plat::deviceEdge(devicePerPicture, picture.bottom) + margin};
}

Box pixelBox(int64_t x, int64_t y) { return {x, y, x + 1, y + 1}; }

bool anyInked(const MemorySurface& m, const Box& b) {
  for (int64_t y = b.top; y < b.bottom; ++y) {
    for (int64_t x = b.left; x < b.right; ++x) {
      if (m.at(x, y) == ink) return true;
    }
  }
  return false;
}

// How the device pixels and the scale-1 pixels fail to cover each other: a
// scale-1 pixel shown on the device with nothing drawn on its image or the
// device pixel next to it (a hole), or a device pixel drawn further from
// every scale-1 pixel's image than strayPictureMargin picture pixels and one
// device pixel (a stray). Empty if none.
std::string coverageFault(const MemorySurface& picture, const MemorySurface& device, double devicePerPicture,
                          int64_t strayPictureMargin) {
  std::vector<bool> nearPicture(device.pixels.size(), false);
  for (int32_t y = 0; y < picture.surface.height; ++y) {
    for (int32_t x = 0; x < picture.surface.width; ++x) {
      if (picture.at(x, y) != ink) continue;
      const Box image = deviceImage(devicePerPicture, pixelBox(x, y));
      if (!image.empty() && !anyInked(device, deviceImage(devicePerPicture, pixelBox(x, y), 1))) {
        return "hole at picture pixel " + std::to_string(x) + "," + std::to_string(y);
      }
      const int64_t m = strayPictureMargin;
      const Box near = deviceImage(devicePerPicture, {x - m, y - m, x + 1 + m, y + 1 + m}, 1);
      const int64_t width = device.surface.width, height = device.surface.height;
      for (int64_t dy = std::max<int64_t>(near.top, 0); dy < std::min(near.bottom, height); ++dy) {
        for (int64_t dx = std::max<int64_t>(near.left, 0); dx < std::min(near.right, width); ++dx) {
          nearPicture[static_cast<size_t>(dy * width + dx)] = true;
        }
      }
    }
  }
  for (int32_t y = 0; y < device.surface.height; ++y) {
    for (int32_t x = 0; x < device.surface.width; ++x) {
      if (device.at(x, y) == ink && !nearPicture[static_cast<size_t>(y * device.surface.width + x)]) {
        return "stray at device pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

// Picture pixels [left, right) x [top, bottom): the bounding box of the
// shape's scale-1 pixels, before they are clipped to the picture.
Box shapeBounds(const Shape& shape) {
  const int32_t* v = shape.v;
  switch (shape.kind) {
    case Kind::Disc:
      return {v[0] - v[2], v[1] - v[2], v[0] + v[2] + 1, v[1] + v[2] + 1};
    case Kind::Rectangle:
      return {v[0], v[1], v[2], v[3]};
    case Kind::Triangle:
      break;
  }
  return {std::min({v[0], v[2], v[4]}), std::min({v[1], v[3], v[5]}), std::max({v[0], v[2], v[4]}) + 1,
          std::max({v[1], v[3], v[5]}) + 1};
}

TEST(ScaledRaster, AtScaleOneEveryShapeIsItsScaleOnePixels) {
  for (const Shape& shape : shapes) {
    MemorySurface picture(pictureWidth, pictureHeight);
    DeviceSurface device(1.0);
    draw(picture.surface, shape, false);
    draw(device.surface, shape, true);
    EXPECT_EQ(picture.pixels, device.pixels) << shape.name;
  }
}

// Straight and round edges drawn at the device's resolution leave the
// scale-1 stairs by up to a picture pixel, so strays are looked for that far
// out; holes are looked for within a device pixel.
TEST(ScaledRaster, ShapesCoverTheImageOfTheirScaleOnePixelsAndNothingOutsideIt) {
  for (double devicePerPicture : scales) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " at scale " + std::to_string(devicePerPicture));
      MemorySurface picture(pictureWidth, pictureHeight);
      DeviceSurface device(devicePerPicture);
      draw(picture.surface, shape, false);
      draw(device.surface, shape, true);
      const Box drawn = inkedBox(device);
      const Box allowed = deviceImage(devicePerPicture, shapeBounds(shape));
      if (!drawn.empty()) {
        EXPECT_GE(drawn.left, allowed.left);
        EXPECT_GE(drawn.top, allowed.top);
        EXPECT_LE(drawn.right, allowed.right);
        EXPECT_LE(drawn.bottom, allowed.bottom);
      }
      const Box image = deviceImage(devicePerPicture, inkedBox(picture));
      EXPECT_EQ(drawn.empty(), image.empty());
      if (shape.sampledThin || image.empty() || drawn.empty()) continue;
      EXPECT_LE(std::abs(drawn.left - image.left), 1);
      EXPECT_LE(std::abs(drawn.top - image.top), 1);
      EXPECT_LE(std::abs(drawn.right - image.right), 1);
      EXPECT_LE(std::abs(drawn.bottom - image.bottom), 1);
      EXPECT_EQ(coverageFault(picture, device, devicePerPicture, 1), "");
    }
  }
}

TEST(ScaledRaster, BandByBandDrawsWhatOnePassDraws) {
  for (double devicePerPicture : scales) {
    for (const Shape& shape : shapes) {
      DeviceSurface whole(devicePerPicture);
      draw(whole.surface, shape, true);
      for (int32_t bandRows : {1, 7, 64}) {
        DeviceSurface banded(devicePerPicture);
        for (int32_t top = 0; top < banded.surface.height; top += bandRows) {
          plat::Surface band = banded.surface;
          band.clipTop = top;
          band.clipBottom = top + bandRows;
          draw(band, shape, true);
        }
        EXPECT_EQ(whole.pixels, banded.pixels)
            << shape.name << " at scale " << devicePerPicture << " in bands of " << bandRows << " rows";
      }
      // One band alone holds the whole drawing's rows there, and nothing else.
      const int64_t width = whole.surface.width;
      for (int32_t top : {0, 37, whole.surface.height - 5}) {
        DeviceSurface band(devicePerPicture);
        band.surface.clipTop = top;
        band.surface.clipBottom = top + 29;
        draw(band.surface, shape, true);
        std::vector<Color> expected(whole.pixels.size(), 0);
        const int64_t bottom = std::min(top + 29, whole.surface.height);
        std::copy(whole.pixels.begin() + top * width, whole.pixels.begin() + bottom * width,
                  expected.begin() + top * width);
        EXPECT_EQ(expected, band.pixels) << shape.name << " at scale " << devicePerPicture << " in rows from " << top;
      }
    }
  }
}

// The run of inked pixels along row y from column x, leftwards or rightwards.
int32_t runFrom(const MemorySurface& m, int64_t x, int64_t y, int64_t step) {
  int32_t n = 0;
  while (m.at(x + n * step, y) == ink) ++n;
  return n;
}

TEST(ScaledRaster, OutlinesAreTheScaleRoundedDevicePixelsWide) {
  const struct {
    double devicePerPicture;
    int32_t width;
  } cases[] = {{0.5, 1}, {0.75, 1}, {1.25, 1}, {1.5, 2}, {2.0, 2}, {2.5, 3}, {3.0, 3}, {4.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.devicePerPicture));
    DeviceSurface rectangle(c.devicePerPicture), triangle(c.devicePerPicture), ring(c.devicePerPicture);
    plat::rasterScaledRectangle(rectangle.surface, 20, 10, 80, 70, ink, false);
    const int64_t left = plat::deviceEdge(c.devicePerPicture, 20), top = plat::deviceEdge(c.devicePerPicture, 10);
    const int64_t right = plat::deviceEdge(c.devicePerPicture, 80), middle = plat::deviceEdge(c.devicePerPicture, 40);
    EXPECT_EQ(runFrom(rectangle, left, middle, 1), c.width);
    EXPECT_EQ(runFrom(rectangle, right - 1, middle, -1), c.width);
    int32_t topSide = 0;
    while (rectangle.at(middle, top + topSide) == ink) ++topSide;
    EXPECT_EQ(topSide, c.width);
    // Its vertical edge, centred on the corners' column.
    plat::rasterScaledTriangle(triangle.surface, 10, 10, 10, 90, 60, 90, ink, false);
    EXPECT_EQ(runFrom(triangle, plat::deviceEdge(c.devicePerPicture, 10), middle, 1), c.width);
    // On the row through its centre, the ring is as wide as the line, or one
    // more where the row passes the centre off a pixel's centre.
    plat::rasterScaledCircle(ring.surface, 60, 50, 40, ink, false);
    const auto centreRow = static_cast<int64_t>(50.5 * c.devicePerPicture);
    const int32_t ringRun = runFrom(ring, inkedBox(ring).left, centreRow, 1);
    EXPECT_GE(ringRun, c.width);
    EXPECT_LE(ringRun, c.width + 1);
  }
}

TEST(ScaledRaster, SlopedEdgesAreSmoothNotStairsOfScaledPixels) {
  // Edges rising 2 rows per column and 1 row per 3 columns: at scale 4 each
  // device row's end moves by the edge's own slope, not by 4-pixel steps.
  const struct {
    int32_t corners[6];
    double columnsPerRow;
  } cases[] = {{{10, 10, 40, 70, 10, 70}, 0.5}, {{10, 10, 100, 40, 10, 40}, 3.0}};
  for (const auto& c : cases) {
    DeviceSurface device(4.0);
    const int32_t* v = c.corners;
    plat::rasterScaledTriangle(device.surface, v[0], v[1], v[2], v[3], v[4], v[5], ink, true);
    const int64_t firstRow = plat::deviceEdge(4.0, v[1]) + 4, lastRow = plat::deviceEdge(4.0, v[5]) - 4;
    int64_t previousEnd = -1;
    for (int64_t y = firstRow; y < lastRow; ++y) {
      const int64_t end = plat::deviceEdge(4.0, v[0]) + runFrom(device, plat::deviceEdge(4.0, v[0]), y, 1);
      if (previousEnd >= 0) {
        EXPECT_GE(end - previousEnd, static_cast<int64_t>(c.columnsPerRow)) << "row " << y;
        EXPECT_LE(end - previousEnd, static_cast<int64_t>(c.columnsPerRow) + 1) << "row " << y;
      }
      previousEnd = end;
    }
  }
}

TEST(ScaledRaster, AnythingAnInt32HoldsIsClippedQuickly) {
  const int32_t extremes[] = {INT32_MIN, -100000, -1, 0, 5, 31, 32, 100000, INT32_MAX};
  for (double devicePerPicture : {0.5, 1.5, 4.0}) {
    MemorySurface c(static_cast<int32_t>(32 * devicePerPicture), static_cast<int32_t>(24 * devicePerPicture));
    c.surface.devicePerPicture = devicePerPicture;
    for (int32_t a : extremes) {
      for (int32_t b : extremes) {
        for (bool fill : {false, true}) {
          plat::rasterScaledCircle(c.surface, a, b, INT32_MAX, ink, fill);
          plat::rasterScaledCircle(c.surface, a, b, 40, ink, fill);
          plat::rasterScaledRectangle(c.surface, a, b, INT32_MAX, INT32_MAX, ink, fill);
          plat::rasterScaledRectangle(c.surface, INT32_MIN, INT32_MIN, a, b, ink, fill);
          plat::rasterScaledTriangle(c.surface, a, b, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, ink, fill);
          plat::rasterScaledTriangle(c.surface, a, b, b, a, 10, 10, ink, fill);
        }
      }
    }
    plat::rasterScaledCircle(c.surface, 10, 10, -5, ink, true);  // nothing, no crash
    // Shapes larger than the surface cover all of it.
    c.fill(0);
    plat::rasterScaledRectangle(c.surface, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, ink, true);
    EXPECT_EQ(std::count(c.pixels.begin(), c.pixels.end(), ink), std::ssize(c.pixels)) << devicePerPicture;
    c.fill(0);
    plat::rasterScaledCircle(c.surface, -3, 2, INT32_MAX, ink, true);
    EXPECT_EQ(std::count(c.pixels.begin(), c.pixels.end(), ink), std::ssize(c.pixels)) << devicePerPicture;
  }
  SUCCEED() << "ASan reports any write outside the surface";
}

}  // namespace
