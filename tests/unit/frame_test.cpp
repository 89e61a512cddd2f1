// Pixels of whole frames: where each shape of a dot lands, outlines, labels,
// overlap order, the help overlay and the frame without a canvas.
#include "support/toy_fixture.h"

namespace {

class FrameTest : public ToyTest {
 protected:
  Dot& placeDot(int32_t slot, float x, float y, int32_t life, int32_t shape, Color color,
                int32_t filled = 1) {
    Dot& d = dots[slot];
    d = Dot{};
    d.alive = 1;
    d.x = x;
    d.y = y;
    d.life = life;
    d.shape = shape;
    d.color = color;
    d.filled = filled;
    return d;
  }
};

const Color red = 0xFF0000FFu;    // makeColor(255, 0, 0)
const Color green = 0xFF00FF00u;  // makeColor(0, 255, 0)

struct ShapeCase {
  const char* name;
  float x, y;
  int32_t life, shape;
  int32_t left, top, right, bottom;  // inclusive pixel extents
  int32_t corners[3][2];             // pixels that must be set (triangles: the corners)
};

TEST_F(FrameTest, EachShapeCoversExactlyItsExtents) {
  const ShapeCase cases[] = {
      {"circle r3", 100.7f, 200.2f, 25000, 0, 97, 197, 103, 203, {{100, 197}, {97, 200}, {103, 200}}},
      {"square r3", 100.7f, 200.2f, 25000, 1, 97, 197, 102, 202, {{97, 197}, {102, 202}, {97, 202}}},
      {"triangle r3", 100.7f, 200.2f, 25000, 2, 97, 197, 104, 201, {{100, 197}, {97, 201}, {104, 201}}},
      {"circle r1", 50.0f, 60.0f, 9999, 0, 49, 59, 51, 61, {{50, 59}, {49, 60}, {51, 60}}},
      {"square r1", 50.0f, 60.0f, 0, 1, 49, 59, 50, 60, {{49, 59}, {50, 60}, {49, 60}}},
      {"triangle r1", 50.0f, 60.0f, 5000, 2, 48, 59, 51, 60, {{50, 59}, {48, 60}, {51, 60}}},
      {"circle r13", 100.0f, 100.0f, 120000, 0, 87, 87, 113, 113, {{100, 87}, {87, 100}, {113, 100}}},
      {"square r13", 100.0f, 100.0f, 120000, 1, 87, 87, 112, 112, {{87, 87}, {112, 112}, {112, 87}}},
      {"triangle r13", 100.0f, 100.0f, 120000, 2, 84, 87, 115, 107, {{100, 87}, {84, 107}, {115, 107}}},
  };
  helpVisible = -1;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetSimulation();
    helpVisible = -1;
    placeDot(7, c.x, c.y, c.life, c.shape, red);
    drawFrame();
    Box b = boxOf(canvas, red);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.bottom, c.bottom);
    for (const auto& corner : c.corners) EXPECT_EQ(pixel(canvas, corner[0], corner[1]), red);
    // Shapes are opaque on the canvas and the same on the back buffer.
    EXPECT_EQ(pixel(canvas, c.corners[0][0], c.corners[0][1]) >> 24, 255u);
    EXPECT_EQ(boxOf(backBuffer, red).count, b.count);
  }
}

TEST_F(FrameTest, OutlinesKeepExtentsAndLeaveTheInsideClear) {
  helpVisible = -1;
  for (int32_t shape = 0; shape < 3; ++shape) {
    SCOPED_TRACE(shape);
    resetSimulation();
    helpVisible = -1;
    placeDot(0, 100.0f, 100.0f, 120000, shape, red, 0);
    drawFrame();
    Box filledBox{};
    Box b = boxOf(canvas, red);
    EXPECT_EQ(b.top, 87);
    EXPECT_EQ(pixel(canvas, 100, 101) & 0xFFFFFF, 0xFFFFFFu) << "inside must stay clear";
    EXPECT_EQ(pixel(canvas, 100, 101) >> 24, 0u);
    dots[0].filled = 1;
    drawFrame();
    filledBox = boxOf(canvas, red);
    EXPECT_EQ(b.left, filledBox.left);
    EXPECT_EQ(b.right, filledBox.right);
    EXPECT_EQ(b.bottom, filledBox.bottom);
    EXPECT_LT(b.count * 3, filledBox.count);
  }
}

TEST_F(FrameTest, HigherSlotIsDrawnOverLowerOne) {
  helpVisible = -1;
  placeDot(9, 300.0f, 300.0f, 50000, 1, green);
  placeDot(3, 300.0f, 300.0f, 50000, 0, red);
  drawFrame();
  EXPECT_EQ(pixel(canvas, 300, 300), green);
  // The disc is one column wider than the square (2r + 1 against 2r).
  EXPECT_EQ(pixel(canvas, 306, 300), red);
  EXPECT_EQ(pixel(canvas, 300, 306), red);
  EXPECT_EQ(pixel(canvas, 294, 300), green);
  EXPECT_LT(boxOf(canvas, red).count, 30) << "only the disc's last column and row show";
}

TEST_F(FrameTest, LabelHasItsTopLeftAtTheDot) {
  placeDot(7, 200.9f, 300.6f, 25000, 0, red);
  drawFrame();
  Box label = boxOf(canvas, makeColor(0, 0, 0));
  ASSERT_GT(label.count, 20);
  EXPECT_GE(label.left, 200);
  EXPECT_LE(label.left, 202);
  EXPECT_GE(label.top, 300);
  EXPECT_LT(label.bottom, 316);
  EXPECT_LT(label.right, 200 + 8 * 8) << "\"7,25000 \" is eight half-width letters";
  EXPECT_EQ(pixel(canvas, label.left, label.top) >> 24, 255u);
  // The label covers part of the dot, and the help overlay is not on the canvas.
  EXPECT_EQ(boxOf(canvas, makeColor(0, 0, 0)).top, label.top);
}

TEST_F(FrameTest, LabelsAtTheEdgesAreClippedNotWrittenOutside) {
  placeDot(4999, 1250.0f, 930.0f, 120000, 1, red);
  placeDot(4998, 1279.0f, 959.0f, 120000, 0, red);  // outside the field: still just clipped
  dots[4998].life = INT32_MIN;
  drawFrame();  // ASan catches any write past the surface
  EXPECT_GT(boxOf(canvas, makeColor(0, 0, 0)).right, 1270);
}

TEST_F(FrameTest, FirstFrameShowsOnlyTheHelpOverlayOnWhite) {
  runPass();
  SurfaceView back = viewSurface(backBuffer);
  Box black = boxOf(backBuffer, makeColor(0, 0, 0));
  Box white = boxOf(backBuffer, makeColor(255, 255, 255));
  EXPECT_EQ(black.count + white.count, int64_t{back.width} * back.height) << "only black and white";
  EXPECT_EQ(black.left, 0);
  EXPECT_EQ(black.top, 0);
  EXPECT_LE(black.bottom, 14 * 16);
  EXPECT_GE(black.bottom, 13 * 16);
  EXPECT_LT(black.right, 640);
  // The canvas holds nothing: white at alpha 0 everywhere.
  SurfaceView c = viewSurface(canvas);
  for (int64_t i = 0; i < int64_t{c.width} * c.height; ++i) ASSERT_EQ(c.pixels[i], 0x00FFFFFFu);
}

TEST_F(FrameTest, HelpLettersAreWhiteWithBlackEdges) {
  drawFrame();
  // Somewhere in the first line a white pixel lies next to a black one both
  // left and right: a letter stroke inside its edge.
  int64_t strokes = 0;
  for (int32_t y = 1; y < 15; ++y) {
    for (int32_t x = 1; x < 200; ++x) {
      if ((pixel(backBuffer, x, y) & 0xFFFFFF) != 0xFFFFFF) continue;
      bool blackAround = (pixel(backBuffer, x - 1, y) & 0xFFFFFF) == 0 ||
                         (pixel(backBuffer, x + 1, y) & 0xFFFFFF) == 0;
      bool blackAbove = (pixel(backBuffer, x, y - 1) & 0xFFFFFF) == 0;
      strokes += blackAround && blackAbove;
    }
  }
  EXPECT_GT(strokes, 0);
}

TEST_F(FrameTest, HiddenHelpLeavesAnEmptyPoolPlainWhite) {
  helpVisible = -1;
  runPass();
  EXPECT_EQ(boxOf(backBuffer, makeColor(255, 255, 255)).count, 1280 * 960);
}

// The desktop backend sends the screen only the bands that may have changed:
// those not clean (one colour throughout) both now and at the last present.
// So a band called clean must hold nothing but its colour, through every way
// a frame can change; and on an empty field the bands below the help are clean.
TEST_F(FrameTest, BandsCalledCleanAtAPresentHoldOnlyTheirColour) {
  constexpr uint64_t belowHelp = 0xFCu, all = 0xFFu;  // the 8 bands of 128 rows
  struct Step {
    const char* name;
    void (*before)();  // changes to the pool or settings, or null
    int32_t key;       // held for one pass (then one pass with none); 0: none
    uint64_t mustBeClean;  // bands that must be called clean after it
  };
  const Step steps[] = {
      {"empty field, help shown", nullptr, 0, belowHelp},
      {"one dot low in the field",
       [] {
         dots[0] = Dot{};
         dots[0].alive = 1, dots[0].x = 640.0f, dots[0].y = 900.0f, dots[0].life = 50000;
         dots[0].shape = 1, dots[0].color = red, dots[0].filled = 1;
       },
       0, 0x3Cu},  // the dot (radius 50) and its label touch bands 6 and 7
      {"the dot gone again", [] { dots[0].alive = 0; }, 0, belowHelp},
      {"a full field", nullptr, keyF7, 0},
      {"cleared", nullptr, keyF8, belowHelp},
      {"help hidden", [] { helpVisible = -1; }, 0, all},
      {"help shown again", [] { helpVisible = 1; }, 0, belowHelp},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before();
    if (step.key != 0) passHolding({static_cast<ScanCode>(step.key)});
    if (step.key != keyF7) passHolding({});
    Color clean = 0;
    const uint64_t bands = headlessPresentedCleanBands(&clean);
    EXPECT_EQ(bands & step.mustBeClean, step.mustBeClean) << std::hex << "bands called clean: " << bands;
    SurfaceView v = viewSurface(backBuffer);
    for (int32_t y = 0; y < v.height; ++y) {
      if (!(bands >> (y / 128) & 1)) continue;
      for (int32_t x = 0; x < v.width; ++x) {
        ASSERT_EQ(v.pixels[int64_t{y} * v.width + x], clean) << "at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(FrameTest, WithoutACanvasDotsLandOnTheBackBuffer) {
  ASSERT_TRUE(restart(3, CanvasAtStart::Failing));
  EXPECT_EQ(canvas, -1);
  placeDot(0, 400.0f, 400.0f, 50000, 1, red);
  for (int i = 0; i < 3; ++i) drawFrame();
  EXPECT_EQ(pixel(backBuffer, 400, 400), red);
  EXPECT_GT(boxOf(backBuffer, makeColor(0, 0, 0)).count, 0) << "labels and help still drawn";
}

}  // namespace
