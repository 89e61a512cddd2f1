// The frame drawn at a scale other than 1 (the headless backend's scale):
// the same picture at the device's resolution, checked against the same
// state drawn at scale 1; and the snapshots, which stay the scale-1 pictures
// byte for byte.
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/desktop/desktop.h"
#include "support/snapshot_fixture.h"

namespace {

// One run's pictures: the back buffer as the pass left it, and the files.
struct Frame {
  double scale = 1.0;
  int32_t width = 0, height = 0;
  std::vector<Color> pixels;
  std::vector<uint8_t> jpeg, png;
  Color at(int64_t x, int64_t y) const { return pixels[size_t(y * width + x)]; }
};

// What the field holds when the pictures are taken.
enum class Field { LabelledAndHelp, ShapesOnly };

class ScaledFrameTest : public SnapshotTest {
 protected:
  // The same seed and keys at `scale`: a full field (with the help, the
  // labels and overlay; without, shapes alone), then a pass saving x.jpg
  // and one saving x.png.
  Frame run(double scale, Field field) {
    Frame f;
    f.scale = scale;
    stop();  // which sets the scale back to 1
    headlessSetScale(scale);
    EXPECT_TRUE(start(777));
    emptyDirectory();
    fillPool();
    if (field == Field::ShapesOnly) {
      passHolding({keyF1});
      openDebounce();
    }
    passHolding({});
    passHolding({keyF11});
    SurfaceView v = viewSurface(backBuffer);
    f.width = v.width;
    f.height = v.height;
    f.pixels.assign(v.pixels, v.pixels + int64_t{v.width} * v.height);
    openDebounce();
    passHolding({keyA});
    f.jpeg = readBytes("x.jpg");
    f.png = readBytes("x.png");
    return f;
  }
};

// The device pixels within `reach` of device column (or row) d lie on these
// picture columns.
struct PictureSpan {
  int32_t from, to;
};
PictureSpan pictureSpan(double scale, int64_t d, int64_t reach, int32_t last) {
  return {std::max(0, plat::pictureOfDevice(scale, d - reach)), std::min(last, plat::pictureOfDevice(scale, d + reach))};
}

// Device pixels of `scaled` whose colour the scale-1 frame has on none of the
// picture pixels within `reach` device pixels of them.
int64_t pixelsOutOfPlace(const Frame& scaled, const Frame& one, int64_t reach) {
  int64_t wrong = 0;
  for (int32_t y = 0; y < scaled.height; ++y) {
    const PictureSpan rows = pictureSpan(scaled.scale, y, reach, one.height - 1);
    for (int32_t x = 0; x < scaled.width; ++x) {
      const PictureSpan columns = pictureSpan(scaled.scale, x, reach, one.width - 1);
      bool found = false;
      for (int32_t py = rows.from; py <= rows.to && !found; ++py) {
        for (int32_t px = columns.from; px <= columns.to && !found; ++px) found = one.at(px, py) == scaled.at(x, y);
      }
      wrong += !found;
    }
  }
  return wrong;
}

// Picture pixels of the scale-1 frame whose colour no device pixel within
// `reach` of their device pixels has.
int64_t pixelsLost(const Frame& scaled, const Frame& one, int64_t reach) {
  int64_t lost = 0;
  for (int32_t py = 0; py < one.height; ++py) {
    const int64_t top = std::max<int64_t>(0, plat::deviceEdge(scaled.scale, py) - reach);
    const int64_t bottom = std::min<int64_t>(scaled.height, plat::deviceEdge(scaled.scale, py + 1) + reach);
    for (int32_t px = 0; px < one.width; ++px) {
      const int64_t left = std::max<int64_t>(0, plat::deviceEdge(scaled.scale, px) - reach);
      const int64_t right = std::min<int64_t>(scaled.width, plat::deviceEdge(scaled.scale, px + 1) + reach);
      bool found = false;
      for (int64_t y = top; y < bottom && !found; ++y) {
        for (int64_t x = left; x < right && !found; ++x) found = scaled.at(x, y) == one.at(px, py);
      }
      lost += !found;
    }
  }
  return lost;
}

// Aligned 2 x 2 blocks of more than one colour: none in a picture whose
// pixels were doubled.
int64_t mixedBlocks(const Frame& f) {
  int64_t mixed = 0;
  for (int32_t y = 0; y + 1 < f.height; y += 2) {
    for (int32_t x = 0; x + 1 < f.width; x += 2) {
      const Color c = f.at(x, y);
      mixed += f.at(x + 1, y) != c || f.at(x, y + 1) != c || f.at(x + 1, y + 1) != c;
    }
  }
  return mixed;
}

std::set<Color> coloursOf(const Frame& f) { return {f.pixels.begin(), f.pixels.end()}; }

}  // namespace

// x.jpg (the frame with its overlay) and x.png (the canvas) are the scale-1
// files byte for byte, whatever scale the frame was drawn at.
TEST_F(ScaledFrameTest, TheSnapshotsAreTheScaleOnePicturesAtEveryScale) {
  for (const Field field : {Field::LabelledAndHelp, Field::ShapesOnly}) {
    const Frame one = run(1.0, field);
    ASSERT_FALSE(one.jpeg.empty());
    ASSERT_FALSE(one.png.empty());
    for (const double scale : {0.5, 1.25, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (field == Field::ShapesOnly ? ", shapes only" : ""));
      const Frame scaled = run(scale, field);
      EXPECT_EQ(scaled.width, plat::deviceEdge(scale, 1280));
      EXPECT_EQ(scaled.height, plat::deviceEdge(scale, 960));
      EXPECT_TRUE(scaled.jpeg == one.jpeg) << "x.jpg differs from scale 1's";
      EXPECT_TRUE(scaled.png == one.png) << "x.png differs from scale 1's";
    }
  }
}

// The frame at a scale is the scale-1 frame at the device's resolution: no
// colour scale 1 does not draw, every pixel's colour where scale 1 has it
// (within a device pixel for shapes; within a picture pixel more for text,
// whose glyphs are FreeType's own at that size), nothing of the scale-1
// frame lost at 1 and above, and no pixel doubling.
TEST_F(ScaledFrameTest, TheFrameAtAScaleIsTheScaleOneFrameAtTheDevicesResolution) {
  for (const Field field : {Field::ShapesOnly, Field::LabelledAndHelp}) {
    const Frame one = run(1.0, field);
    const std::set<Color> oneColours = coloursOf(one);
    for (const double scale : {0.5, 1.25, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (field == Field::ShapesOnly ? ", shapes only" : ""));
      const Frame scaled = run(scale, field);
      for (const Color c : coloursOf(scaled)) EXPECT_TRUE(oneColours.count(c)) << std::hex << "colour " << c;
      const int64_t reach = field == Field::ShapesOnly ? 1 : 1 + static_cast<int64_t>(std::ceil(scale));
      EXPECT_EQ(pixelsOutOfPlace(scaled, one, reach), 0);
      if (scale >= 1.0) {
        EXPECT_EQ(pixelsLost(scaled, one, reach), 0);
      }
      if (scale == 2.0) {
        EXPECT_GT(mixedBlocks(scaled), 10000) << "the picture looks doubled";
      }
    }
  }
}
