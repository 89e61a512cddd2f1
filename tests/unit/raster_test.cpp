// The rasteriser against slow references: discs, outlines, triangles by the
// edge test, rectangles, the blend, and clipping of anything an int32 holds.
#include <algorithm>
#include <random>

#include "support/toy_fixture.h"
#include "support/memory_surface.h"

namespace {

// Checks the plat raster functions pixel by pixel on small in-memory surfaces. Most tests clear a
// surface to 0, draw one shape in ink, then compare what inked reports with a plain formula, a
// neighbour count or a brute-force edge test. Surfaces are reused between shapes, so a fill(0) has
// to come before each draw whose pixels are compared. The blend test compares stored colours
// instead, and the last test only has to run to its end.
constexpr Color ink = 0xFF123456u;

// The rasteriser drew on (x, y); false off the surface.
bool inked(const MemorySurface& m, int64_t x, int64_t y) { return m.at(x, y) == ink; }

TEST(Raster, DiscIsTheSetWithinRadiusSquaredPlusRadius) {
  MemorySurface c(64, 64);
  for (int32_t r = 0; r <= 20; ++r) {
    c.fill(0);
    plat::rasterCircle(c.surface, 31, 32, r, ink, true);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        int32_t dx = x - 31, dy = y - 32;
        // The extra r rounds the disc out: r 1 gives a bound of 2, so the diagonal neighbours
        // count and the disc is a 3 x 3 block, while r 0 leaves just the centre.
        ASSERT_EQ(inked(c, x, y), dx * dx + dy * dy <= r * r + r) << "r " << r << " at " << x << "," << y;
      }
    }
  }
}

TEST(Raster, CircleOutlineIsTheDiscBorderOnly) {
  MemorySurface disc(64, 64), ring(64, 64);
  for (int32_t r = 1; r <= 20; ++r) {
    disc.fill(0);
    ring.fill(0);
    plat::rasterCircle(disc.surface, 32, 32, r, ink, true);
    plat::rasterCircle(ring.surface, 32, 32, r, ink, false);
    // The outermost pixels are skipped so that all four neighbours read below lie on the surface.
    // The largest disc spans 12 to 52, well inside.
    for (int32_t y = 1; y < 63; ++y) {
      for (int32_t x = 1; x < 63; ++x) {
        // Only side neighbours count, not diagonal ones. For r 1 the centre of the 3 x 3 block is
        // interior and the other eight pixels form the ring.
        const bool interior = inked(disc, x, y) && inked(disc, x - 1, y) && inked(disc, x + 1, y) &&
                              inked(disc, x, y - 1) && inked(disc, x, y + 1);
        const bool border = inked(disc, x, y) && !interior;
        ASSERT_EQ(inked(ring, x, y), border) << "r " << r << " at " << x << "," << y;
      }
    }
  }
}

// A pixel belongs to the filled triangle when it lies inside or on its edges.
bool inTriangle(int64_t px, int64_t py, const int64_t* v) {
  // Cross product whose sign tells the side of edge a-b the pixel is on, 0 meaning on its line.
  // For corners (0,0), (4,0), (0,4) the pixel (1,1) gives 4, 8 and 4.
  auto edge = [&](int a, int b) {
    return (v[2 * b] - v[2 * a]) * (py - v[2 * a + 1]) - (v[2 * b + 1] - v[2 * a + 1]) * (px - v[2 * a]);
  };
  int64_t e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
  // A flat triangle is its segment, not the whole line through it.
  if (px < std::min({v[0], v[2], v[4]}) || px > std::max({v[0], v[2], v[4]}) ||
      py < std::min({v[1], v[3], v[5]}) || py > std::max({v[1], v[3], v[5]})) {
    return false;
  }
  // Random corners come in either winding, so all three signs may agree as positive or as
  // negative.
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

TEST(Raster, FilledTriangleMatchesTheEdgeTest) {
  MemorySurface c(48, 48);
  std::mt19937 random(7);
  // Corners reach 8 pixels beyond each side of the surface, so clipping is tested too.
  std::uniform_int_distribution<int> coord(-8, 55);
  for (int trial = 0; trial < 400; ++trial) {
    int64_t v[6];
    for (int64_t& k : v) k = coord(random);
    c.fill(0);
    plat::rasterTriangle(c.surface, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                         static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                         static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]), ink, true);
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 48; ++x) {
        ASSERT_EQ(inked(c, x, y), inTriangle(x, y, v))
            << "trial " << trial << " at " << x << "," << y << " corners " << v[0] << "," << v[1]
            << " " << v[2] << "," << v[3] << " " << v[4] << "," << v[5];
      }
    }
  }
}

TEST(Raster, RectangleExcludesRightAndBottom) {
  MemorySurface c(16, 16);
  plat::rasterRectangle(c.surface, 2, 3, 7, 9, ink, true);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(inked(c, x, y), x >= 2 && x < 7 && y >= 3 && y < 9);
    }
  }
  c.fill(0);
  plat::rasterRectangle(c.surface, 2, 3, 7, 9, ink, false);
  EXPECT_TRUE(inked(c, 2, 3) && inked(c, 6, 8) && inked(c, 6, 3) && inked(c, 2, 8));
  EXPECT_FALSE(inked(c, 4, 5) || inked(c, 7, 5) || inked(c, 4, 9));
  c.fill(0);
  plat::rasterRectangle(c.surface, 5, 5, 5, 9, ink, true);  // empty
  // Bottom above top counts as empty; the edges are not swapped.
  plat::rasterRectangle(c.surface, 5, 5, 9, 4, ink, false);
  EXPECT_EQ(std::count(c.pixels.begin(), c.pixels.end(), ink), 0);
}

TEST(Raster, BlendSelectsOpaqueKeepsTransparentMixesTheRest) {
  MemorySurface dst(3, 1), src(3, 1);
  const Color under[] = {0xFF0000FFu, 0xFF0000FFu, 0xFF000000u};
  const Color over[] = {0xFF00FF00u, 0x00FFFFFFu, 0x80FFFFFFu};
  std::copy(std::begin(under), std::end(under), dst.pixels.begin());
  std::copy(std::begin(over), std::end(over), src.pixels.begin());
  plat::blendSurface(dst.surface, src.surface, 0, 0);
  EXPECT_EQ(dst.pixels[0], 0xFF00FF00u);
  EXPECT_EQ(dst.pixels[1], 0xFF0000FFu);
  // White at alpha 0x80 over black gives 255 * 128 / 255 = 128, or 0x80, per channel. The mask
  // leaves the resulting alpha unchecked.
  EXPECT_EQ(dst.pixels[2] & 0xFFFFFFu, 0x808080u);
}

TEST(Raster, AnythingAnInt32HoldsIsClippedQuickly) {
  MemorySurface c(32, 24);
  // 31 and 32 are the last column and the first one past it.
  const int32_t extremes[] = {INT32_MIN, -100000, -1, 0, 5, 31, 32, 100000, INT32_MAX};
  for (int32_t a : extremes) {
    for (int32_t b : extremes) {
      for (int fill = 0; fill < 2; ++fill) {
        plat::rasterCircle(c.surface, a, b, INT32_MAX, ink, fill);
        plat::rasterCircle(c.surface, a, b, 40, ink, fill);
        plat::rasterRectangle(c.surface, a, b, INT32_MAX, INT32_MAX, ink, fill);
        plat::rasterRectangle(c.surface, INT32_MIN, INT32_MIN, a, b, ink, fill);
        plat::rasterTriangle(c.surface, a, b, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, ink, fill);
        // Where a equals b, two corners coincide and the triangle collapses onto the diagonal.
        plat::rasterTriangle(c.surface, a, b, b, a, 10, 10, ink, fill);
      }
      plat::rasterLine(c.surface, a, b, b, a, ink);
    }
  }
  plat::rasterCircle(c.surface, 10, 10, -5, ink, true);  // nothing, no crash
  SUCCEED() << "ASan reports any write outside the 32 x 24 surface";
}

}  // namespace
