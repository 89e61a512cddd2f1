// Drawing through the platform (queued, then drawn band by band, with the
// clears of untouched bands skipped) against the same shapes drawn straight
// away on plain surfaces, over frames that change the clear colour, leave
// bands empty, and put shapes across band edges and far off the surface.
#include <random>
#include <vector>

#include "platform/internal.h"
#include "support/toy_fixture.h"

namespace {

struct Plain {
  std::vector<Color> pixels;
  plat::Surface surface;
  Plain(int32_t w, int32_t h, bool alpha) : pixels(static_cast<size_t>(w) * h, 0u) {
    surface = plat::Surface{pixels.data(), w, h, alpha};
  }
};

// The first pixel where a surface of the platform and a plain one differ, as text; empty if none.
std::string firstDifference(int32_t handle, const Plain& expected) {
  SurfaceView v = viewSurface(handle);
  for (int32_t y = 0; y < v.height; ++y) {
    for (int32_t x = 0; x < v.width; ++x) {
      const Color seen = v.pixels[static_cast<int64_t>(y) * v.width + x];
      const Color wanted = expected.pixels[static_cast<size_t>(y) * v.width + x];
      if (seen != wanted) {
        char text[96];
        std::snprintf(text, sizeof text, "at (%d, %d): %08X, expected %08X", x, y, seen, wanted);
        return text;
      }
    }
  }
  return {};
}

class QueuedDrawing : public ToyTest {
 protected:
  std::mt19937 random{20261215};

  int32_t between(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  }
  // Mostly on and around the surface, now and then anything an int32 holds.
  int32_t coordinate(int32_t low, int32_t high) {
    if (between(0, 19) == 0) return between(INT32_MIN, INT32_MAX);
    return between(low, high);
  }

  // One random shape or label, drawn through the platform on its target and
  // straight away on `plain`; rows keeps it within those rows (mostly).
  void drawBoth(plat::Surface& plain, int32_t rowLow, int32_t rowHigh) {
    const Color color = makeColor(between(0, 255), between(0, 255), between(0, 255));
    const Color ink = color | 0xFF000000u;
    const bool fill = between(0, 3) != 0;
    const int32_t x = coordinate(-60, 1340), y = coordinate(rowLow, rowHigh);
    switch (between(0, 3)) {
      case 0: {
        const int32_t r = between(0, 9) == 0 ? between(-2, 1500) : between(0, 30);
        drawCircle(x, y, r, color, fill);
        plat::rasterCircle(plain, x, y, r, ink, fill);
        break;
      }
      case 1: {
        const int32_t right = coordinate(x - 5, x + 80), bottom = coordinate(y - 5, y + 80);
        drawRectangle(x, y, right, bottom, color, fill);
        plat::rasterRectangle(plain, x, y, right, bottom, ink, fill);
        break;
      }
      case 2: {
        const int32_t x2 = coordinate(x - 90, x + 90), y2 = coordinate(y - 90, y + 90);
        const int32_t x3 = coordinate(x - 90, x + 90), y3 = coordinate(y - 90, y + 90);
        drawTriangle(x, y, x2, y2, x3, y3, color, fill);
        plat::rasterTriangle(plain, x, y, x2, y2, x3, y3, ink, fill);
        break;
      }
      default: {
        const int32_t a = between(INT32_MIN, INT32_MAX), b = between(-5, 300000);
        drawFormattedText(x, y, color, "%d,%d ", a, b);
        char text[64];
        const int32_t args[2] = {a, b};
        const int32_t length = plat::formatInts(text, sizeof text, "%d,%d ", args, 2);
        plat::drawText(plain, x, y, text, length, plat::TextStyle::Label, ink);
        break;
      }
    }
  }
};

TEST_F(QueuedDrawing, FramesMatchTheSameShapesDrawnStraightAway) {
  SurfaceView v = viewSurface(canvas);
  ASSERT_NE(v.pixels, nullptr);
  Plain expectedCanvas(v.width, v.height, true), expectedBack(v.width, v.height, false);
  Color clear = makeColor(255, 255, 255) & 0x00FFFFFFu;
  setClearColor(255, 255, 255);
  for (int32_t frame = 0; frame < 30; ++frame) {
    // Some frames change the clear colour, some draw nothing, and most keep
    // to a few rows, so the other rows stay as an earlier frame left them.
    if (frame % 7 == 3) {
      const int32_t r = between(0, 255), g = between(0, 255), b = between(0, 255);
      setClearColor(r, g, b);
      clear = makeColor(r, g, b) & 0x00FFFFFFu;
    }
    const int32_t rowLow = between(-40, 1000), rowHigh = rowLow + between(0, 200);
    const int32_t shapes = frame % 5 == 0 ? 0 : between(1, 400);
    SCOPED_TRACE("frame " + std::to_string(frame) + ", rows " + std::to_string(rowLow) + ".." +
                 std::to_string(rowHigh) + ", " + std::to_string(shapes) + " shapes");
    setDrawTarget(canvas);
    clearDrawTarget();
    plat::clearSurface(expectedCanvas.surface, clear);
    for (int32_t i = 0; i < shapes; ++i) drawBoth(expectedCanvas.surface, rowLow, rowHigh);
    setDrawTarget(backBuffer);
    clearDrawTarget();
    ASSERT_EQ(drawSurface(0, 0, canvas, 1), 0);
    plat::blendOverClear(expectedBack.surface, expectedCanvas.surface, 0, 0, clear);
    // Now and then shapes straight on the back buffer as well.
    if (frame % 4 == 1) {
      for (int32_t i = between(1, 30); i > 0; --i) drawBoth(expectedBack.surface, rowLow, rowHigh);
    }
    ASSERT_EQ(firstDifference(backBuffer, expectedBack), "");
    // Looking at the canvas's pixels makes it forget which rows are clear, so
    // only every third frame does.
    if (frame % 3 == 2) {
      ASSERT_EQ(firstDifference(canvas, expectedCanvas), "");
    }
  }
}

}  // namespace
