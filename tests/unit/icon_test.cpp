// The toy's icon: the window's 32 px icon stays the picture it has always
// been, and every installed size is the same composition drawn at its size,
// in the icon's four flat colours only (no scaled-up blur).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/internal.h"

namespace {

struct Icon {
  std::vector<Color> pixels;
  plat::Surface surface;
  explicit Icon(int32_t size) : pixels(static_cast<size_t>(size) * static_cast<size_t>(size), 0u) {
    surface = plat::Surface{pixels.data(), size, size, true};
  }
  Color at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * surface.width + x)]; }
};

const Color white = makeColor(255, 255, 255);
const Color red = makeColor(230, 60, 60);
const Color blue = makeColor(60, 110, 230);
const Color green = makeColor(40, 170, 80);

TEST(Icon, WindowSizeIsTheOriginalDrawing) {
  // The 32 px icon as the window showed it before the drawing was shared.
  Icon original(32);
  plat::clearSurface(original.surface, white);
  plat::rasterCircle(original.surface, 10, 10, 7, red, true);
  plat::rasterRectangle(original.surface, 17, 4, 29, 16, blue, true);
  plat::rasterTriangle(original.surface, 16, 17, 6, 30, 26, 30, green, true);

  Icon icon(32);
  plat::drawIcon(icon.surface);
  EXPECT_EQ(icon.pixels, original.pixels);
}

TEST(Icon, EachInstalledSizeIsTheCompositionDrawnAtItsSize) {
  for (int32_t size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    Icon icon(size);
    plat::drawIcon(icon.surface);
    // Points given on the 32 px layout: the disc's centre, the square's,
    // inside the triangle, and the corners left white.
    struct Probe {
      double x, y;
      Color expected;
    };
    const Probe probes[] = {{10, 10, red},   {23, 10, blue},  {16, 26, green}, {0, 0, white},
                            {31, 0, white},  {0, 31, white},  {31, 31, white}, {30, 24, white}};
    const double k = size / 32.0;
    for (const Probe& p : probes) {
      EXPECT_EQ(icon.at(static_cast<int32_t>(p.x * k), static_cast<int32_t>(p.y * k)), p.expected)
          << "at (" << p.x << ", " << p.y << ") on the 32 px layout";
    }
    const std::set<Color> colours(icon.pixels.begin(), icon.pixels.end());
    EXPECT_EQ(colours, (std::set<Color>{white, red, blue, green}));
    // Each shape covers the share of the icon its outline encloses, give or
    // take the pixels along its edges: a disc of radius 7, a 12 px square and
    // a triangle 20 wide and 13 high, of 32 x 32.
    const double edges = 1.0 / size;
    for (const auto& [colour, share] : {std::pair{red, 0.1503}, {blue, 0.1406}, {green, 0.1270}}) {
      const double n = static_cast<double>(std::count(icon.pixels.begin(), icon.pixels.end(), colour));
      EXPECT_NEAR(n / (size * size), share, edges) << "colour " << std::hex << colour;
    }
  }
}

}  // namespace
