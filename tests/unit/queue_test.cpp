// Drawing through the platform (queued, then drawn band by band, with the
// clears of untouched bands and what larger shapes hide skipped) against the
// same shapes drawn straight away on memory surfaces, over frames that change
// the clear colour, leave bands empty, and put shapes across band edges and
// far off the surface.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/text/glyphs.h"
#include "support/toy_fixture.h"
#include "support/memory_surface.h"

namespace {

// The first pixel where a surface of the platform and a memory surface differ,
// as text; empty if none.
std::string firstDifference(int32_t handle, const MemorySurface& expected) {
  SurfaceView v = viewSurface(handle);
  for (int32_t y = 0; y < v.height; ++y) {
    for (int32_t x = 0; x < v.width; ++x) {
      const Color seen = v.pixels[static_cast<int64_t>(y) * v.width + x];
      const Color wanted = expected.at(x, y);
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

  // Each draws through the platform on its target and straight away on plain
  // (in the opaque colour that queued shapes are drawn in).
  void circleBoth(plat::Surface& plain, int32_t x, int32_t y, int32_t r, Color c, bool fill) {
    drawCircle(x, y, r, c, fill);
    plat::rasterCircle(plain, x, y, r, c | 0xFF000000u, fill);
  }
  void rectangleBoth(plat::Surface& plain, int32_t l, int32_t t, int32_t r, int32_t b, Color c, bool fill) {
    drawRectangle(l, t, r, b, c, fill);
    plat::rasterRectangle(plain, l, t, r, b, c | 0xFF000000u, fill);
  }
  void triangleBoth(plat::Surface& plain, const int32_t (&p)[6], Color c, bool fill) {
    drawTriangle(p[0], p[1], p[2], p[3], p[4], p[5], c, fill);
    plat::rasterTriangle(plain, p[0], p[1], p[2], p[3], p[4], p[5], c | 0xFF000000u, fill);
  }
  void labelBoth(plat::Surface& plain, int32_t x, int32_t y, Color c, const char* format, int32_t a, int32_t b) {
    drawFormattedText(x, y, c, format, a, b);
    char text[64];
    const int32_t args[2] = {a, b};
    const int32_t length = plat::formatInts(text, sizeof text, format, args, 2);
    plat::drawText(plain, x, y, text, length, plat::TextStyle::Label, c | 0xFF000000u);
  }

  // One random shape or label, drawn through the platform on its target and
  // straight away on `plain`; rows keeps it within those rows (mostly).
  void drawBoth(plat::Surface& plain, int32_t rowLow, int32_t rowHigh) {
    const Color color = makeColor(between(0, 255), between(0, 255), between(0, 255));
    const bool fill = between(0, 3) != 0;
    const int32_t x = coordinate(-60, 1340), y = coordinate(rowLow, rowHigh);
    switch (between(0, 4)) {
      case 0: {
        const int32_t r = between(0, 9) == 0 ? between(-2, 1500) : between(0, 30);
        circleBoth(plain, x, y, r, color, fill);
        break;
      }
      case 1: {
        const int32_t right = coordinate(x - 5, x + 80), bottom = coordinate(y - 5, y + 80);
        rectangleBoth(plain, x, y, right, bottom, color, fill);
        break;
      }
      case 2: {
        const int32_t x2 = coordinate(x - 90, x + 90), y2 = coordinate(y - 90, y + 90);
        const int32_t x3 = coordinate(x - 90, x + 90), y3 = coordinate(y - 90, y + 90);
        triangleBoth(plain, {x, y, x2, y2, x3, y3}, color, fill);
        break;
      }
      case 3: {
        // Shapes larger than the surface, which hide whatever a band held before.
        const int32_t far = 5000, kind = between(0, 2);
        if (kind == 0) {
          circleBoth(plain, x, y, between(600, 3000), color, fill);
        } else if (kind == 1) {
          const int32_t l = between(-far, 10), t = y - between(0, 300), r = between(1270, far);
          const int32_t b = y + between(0, 300);
          rectangleBoth(plain, l, t, r, b, color, fill);
        } else {
          const int32_t x1 = between(-far, far), y1 = between(-far, 0), x2 = between(-far, 0);
          const int32_t y2 = between(960, far), x3 = between(1280, far), y3 = between(-far, far);
          triangleBoth(plain, {x1, y1, x2, y2, x3, y3}, color, fill);
        }
        break;
      }
      default: {
        const int32_t a = between(INT32_MIN, INT32_MAX), b = between(-5, 300000);
        labelBoth(plain, x, y, color, "%d,%d ", a, b);
        break;
      }
    }
  }

  // One large shape (16 .. largest across its middle), a small dot or a
  // label, around and over a surface of plain's size.
  void drawLargeBoth(plat::Surface& plain, int32_t largest) {
    const Color color = makeColor(between(0, 255), between(0, 255), between(0, 255));
    const bool fill = between(0, 5) != 0;
    const int32_t x = between(-150, plain.width + 150), y = between(-150, plain.height + 150);
    const int32_t size = between(16, largest);
    switch (between(0, 4)) {
      case 0:
        circleBoth(plain, x, y, size, color, fill);
        break;
      case 1: {
        const int32_t right = x + between(1, 2 * size), bottom = y + between(1, 2 * size);
        rectangleBoth(plain, x, y, right, bottom, color, fill);
        break;
      }
      case 2: {
        const int32_t x2 = x + between(-2 * size, 2 * size), y2 = y + between(-2 * size, 2 * size);
        const int32_t x3 = x + between(-2 * size, 2 * size), y3 = y + between(-2 * size, 2 * size);
        triangleBoth(plain, {x, y, x2, y2, x3, y3}, color, fill);
        break;
      }
      case 3:
        circleBoth(plain, x, y, between(0, 12), color, fill);
        break;
      default: {
        const int32_t a = between(-99999, 999999), b = between(0, 9);
        labelBoth(plain, x, y, color, "%d, %d", a, b);
        break;
      }
    }
  }
};

TEST_F(QueuedDrawing, FramesMatchTheSameShapesDrawnStraightAway) {
  SurfaceView v = viewSurface(canvas);
  ASSERT_NE(v.pixels, nullptr);
  MemorySurface expectedCanvas(v.width, v.height, true), expectedBack(v.width, v.height, false);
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
    int32_t rowLow = between(-40, 1000), rowHigh = rowLow + between(0, 200);
    if (frame == 14) rowLow = 0, rowHigh = 900;
    // Frame 14 holds more than the queue does, so it is drawn part-way through.
    const int32_t shapes = frame == 14 ? 20000 : frame % 5 == 0 ? 0 : between(1, 400);
    SCOPED_TRACE("frame " + std::to_string(frame) + ", rows " + std::to_string(rowLow) + ".." +
                 std::to_string(rowHigh) + ", " + std::to_string(shapes) + " shapes");
    setDrawTarget(canvas);
    clearDrawTarget();
    plat::clearSurface(expectedCanvas.surface, clear);
    for (int32_t i = 0; i < shapes; ++i) drawBoth(expectedCanvas.surface, rowLow, rowHigh);
    setDrawTarget(backBuffer);
    clearDrawTarget();
    // Frame 8 lays the canvas a little askew.
    const int32_t at = frame == 8 ? 3 : 0;
    ASSERT_EQ(drawSurface(at, -at, canvas, 1), 0);
    plat::blendOverClear(expectedBack.surface, expectedCanvas.surface, at, -at, clear);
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

// Shapes that just cover the surface, and the same just missing a corner
// pixel or an edge, over a field of small shapes that must show there.
TEST_F(QueuedDrawing, AShapeHidesWhatIsUnderItOnlyWhereItCoversEveryPixel) {
  enum Kind { Disc, Block, Triangle };
  struct Cover {
    Kind kind;
    int32_t v[6];
  };
  const Cover covers[] = {
      {Block, {0, 0, 1280, 960}},        {Block, {0, 0, 1279, 960}},   {Block, {1, 0, 1280, 960}},
      {Block, {0, 1, 1280, 960}},        {Block, {0, 0, 1280, 959}},   {Block, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {Disc, {639, 479, 800}},         {Disc, {639, 479, 799}},    {Disc, {0, 0, INT32_MAX}},
      {Disc, {600, -47, 700}},  // rows 0..127 lie within r^2 + 2r, but not within r^2 + r
      {Triangle, {0, 0, 2558, 0, 0, 1918}},  {Triangle, {0, 0, 2557, 0, 0, 1917}},
      {Triangle, {INT32_MIN, INT32_MIN, INT32_MAX, 0, INT32_MIN, INT32_MAX}},
  };
  SurfaceView v = viewSurface(canvas);
  MemorySurface expected(v.width, v.height, true);
  setClearColor(255, 255, 255);
  const Color clear = makeColor(255, 255, 255) & 0x00FFFFFFu;
  const Color color = makeColor(10, 200, 30);
  for (const Cover& c : covers) {
    SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.v[0]) + ", " + std::to_string(c.v[1]) +
                 ", " + std::to_string(c.v[2]) + ", " + std::to_string(c.v[3]));
    setDrawTarget(canvas);
    clearDrawTarget();
    plat::clearSurface(expected.surface, clear);
    const Color under = makeColor(90, 20, 150);
    rectangleBoth(expected.surface, 0, 0, 1280, 960, under, true);
    for (int32_t i = 0; i < 300; ++i) drawBoth(expected.surface, 0, 960);
    const int32_t* p = c.v;
    if (c.kind == Disc) {
      circleBoth(expected.surface, p[0], p[1], p[2], color, true);
    } else if (c.kind == Block) {
      rectangleBoth(expected.surface, p[0], p[1], p[2], p[3], color, true);
    } else {
      triangleBoth(expected.surface, c.v, color, true);
    }
    ASSERT_EQ(firstDifference(canvas, expected), "");
  }
}

// Fields of large shapes, most of each hidden under later ones strip by
// strip, with outlines, labels and small dots among them: what shows must be
// exactly what drawing everything shows, on the back buffer and the canvas,
// and on a surface whose size cuts bands, strips and column words unevenly.
TEST_F(QueuedDrawing, LargeShapesHideOnlyWhatTheyPaintOver) {
  SurfaceView v = viewSurface(canvas);
  MemorySurface expectedCanvas(v.width, v.height, true), expectedBack(v.width, v.height, false);
  setClearColor(255, 255, 255);
  const Color clear = makeColor(255, 255, 255) & 0x00FFFFFFu;
  for (int32_t frame = 0; frame < 12; ++frame) {
    const int32_t shapes = between(50, 1500), largest = frame < 4 ? 60 : frame < 8 ? 250 : 700;
    SCOPED_TRACE("frame " + std::to_string(frame) + ", " + std::to_string(shapes) + " shapes");
    setDrawTarget(canvas);
    clearDrawTarget();
    plat::clearSurface(expectedCanvas.surface, clear);
    for (int32_t i = 0; i < shapes; ++i) drawLargeBoth(expectedCanvas.surface, largest);
    setDrawTarget(backBuffer);
    clearDrawTarget();
    ASSERT_EQ(drawSurface(0, 0, canvas, 1), 0);
    plat::blendOverClear(expectedBack.surface, expectedCanvas.surface, 0, 0, clear);
    ASSERT_EQ(firstDifference(backBuffer, expectedBack), "");
    ASSERT_EQ(firstDifference(canvas, expectedCanvas), "");
  }
  // 150 rows: a last band of 22 rows in strips of 3 (the last one short);
  // 1000 columns: a last word of 40, where a dot shows past a box over the rest.
  const int32_t odd = makeSurface(1000, 150, 1);
  ASSERT_GE(odd, 0);
  MemorySurface expectedOdd(1000, 150, true);
  for (int32_t frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE("odd surface, frame " + std::to_string(frame));
    setDrawTarget(odd);
    clearDrawTarget();
    plat::clearSurface(expectedOdd.surface, clear);
    for (int32_t i = between(50, 600); i > 0; --i) drawLargeBoth(expectedOdd.surface, 40 + 60 * frame);
    const Color dot = makeColor(250, 0, 0), box = makeColor(0, 0, 250);
    circleBoth(expectedOdd.surface, 992, 20 * frame + 10, 5, dot, true);
    rectangleBoth(expectedOdd.surface, -5, -5, 985, 160, box, true);
    ASSERT_EQ(firstDifference(odd, expectedOdd), "");
  }
}

// A triangle whose corner pokes out sideways between the first and last rows
// of a strip, under a box that covers the rest of it there: the corner shows.
TEST_F(QueuedDrawing, ACornerPokingOutFromUnderABoxShows) {
  SurfaceView v = viewSurface(canvas);
  MemorySurface expected(v.width, v.height, true);
  setClearColor(255, 255, 255);
  const Color clear = makeColor(255, 255, 255) & 0x00FFFFFFu;
  const Color corner = makeColor(200, 30, 30), box = makeColor(30, 30, 200);
  struct Case { int32_t tri[6]; int32_t box[4]; };
  const Case cases[] = {
      {{100, 8, 300, -100, 300, 116}, {105, -10, 400, 200}},   // pointing left
      {{900, 40, 700, -60, 700, 140}, {600, -10, 895, 200}},   // pointing right
  };
  for (const Case& c : cases) {
    setDrawTarget(canvas);
    clearDrawTarget();
    plat::clearSurface(expected.surface, clear);
    triangleBoth(expected.surface, c.tri, corner, true);
    rectangleBoth(expected.surface, c.box[0], c.box[1], c.box[2], c.box[3], box, true);
    ASSERT_EQ(firstDifference(canvas, expected), "") << "corner at " << c.tri[0] << ", " << c.tri[1];
  }
}

// A full field with its labels and the help overlay, drawn with each glyph
// blit this CPU has; labels run off the right and bottom edges.
TEST_F(QueuedDrawing, EveryGlyphBlitDrawsTheSamePixels) {
  passHolding({keyF7});
  helpVisible = 1;
  const float corners[][2] = {{1275.0f, 955.0f}, {0.0f, 0.0f}, {640.0f, 950.0f}, {1200.0f, -8.0f}};
  for (int32_t i = 0; i < 4; ++i) {
    dots[i].x = corners[i][0];
    dots[i].y = corners[i][1];
  }
  std::vector<Color> firstBack, firstCanvas;
  int32_t compared = 0;
  for (plat::GlyphBlit blit : {plat::GlyphBlit::Portable, plat::GlyphBlit::Avx2, plat::GlyphBlit::Avx512}) {
    if (!plat::forceGlyphBlit(blit)) continue;  // not on this CPU or in this build
    SCOPED_TRACE("glyph blit " + std::to_string(static_cast<int>(blit)));
    drawFrame();
    const SurfaceView back = viewSurface(backBuffer), picture = viewSurface(canvas);
    const size_t n = static_cast<size_t>(back.width) * static_cast<size_t>(back.height);
    std::vector<Color> b(back.pixels, back.pixels + n), c(picture.pixels, picture.pixels + n);
    if (firstBack.empty()) {
      firstBack = b;
      firstCanvas = c;
      continue;
    }
    ++compared;
    ASSERT_TRUE(b == firstBack);
    ASSERT_TRUE(c == firstCanvas);
  }
  RecordProperty("blits compared with the portable one", compared);
}

// Labels and help-style lines (black edge, white fill) straddling the left
// and right edges, and wholly off them, drawn with each glyph blit this CPU
// has on a small surface: every blit sets the pixels the portable one does,
// and nothing past the row's ends (the neighbouring rows stay untouched).
TEST_F(QueuedDrawing, LettersAcrossTheSideEdgesMatchThePortableBlit) {
  const int32_t width = 96, height = 24;
  const int32_t xs[] = {-200, -33, -32, -31, -17, -16, -9, -1, 0, 1, 15, 60, 70, 80, 94, 95, 96, 97, 300};
  const Color black = makeColor(0, 0, 0), white = makeColor(255, 255, 255);
  const char* label = "4999,-12345 ";
  const char* help = "F11 x.jpgで画像保存";
  auto draw = [&](MemorySurface& m, int32_t x) {
    m.fill(makeColor(40, 90, 160));
    plat::drawText(m.surface, x, 3, label, static_cast<int32_t>(std::strlen(label)), plat::TextStyle::Label, black);
    // The help overlay's two passes: every edge, then every fill.
    const int32_t length = static_cast<int32_t>(std::strlen(help));
    for (const Color c : {black, white}) {
      const char* p = help;
      int64_t pen = x;
      while (p < help + length) {
        const plat::Glyph& g = plat::findGlyph(plat::TextStyle::Debug, plat::decodeUtf8(p, help + length));
        plat::batchLetter(m.surface, pen, 5, g, c == black ? g.edge : g.fill, c);
        pen += g.advance;
      }
      plat::flushLetterBatch(m.surface, 5, c);
    }
  };
  for (const int32_t x : xs) {
    SCOPED_TRACE("x = " + std::to_string(x));
    ASSERT_TRUE(plat::forceGlyphBlit(plat::GlyphBlit::Portable));
    MemorySurface expected(width, height);
    draw(expected, x);
    for (plat::GlyphBlit blit : {plat::GlyphBlit::Avx2, plat::GlyphBlit::Avx512}) {
      if (!plat::forceGlyphBlit(blit)) continue;  // not on this CPU or in this build
      MemorySurface seen(width, height);
      draw(seen, x);
      ASSERT_TRUE(seen.pixels == expected.pixels) << "glyph blit " << static_cast<int>(blit);
    }
  }
}

}  // namespace
