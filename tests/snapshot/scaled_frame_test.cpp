// The frame drawn at a scale other than 1 (the headless backend's scale):
// the same picture at the device's resolution, checked against the same
// state drawn at scale 1; and the snapshots, which stay the scale-1 pictures
// byte for byte.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/desktop/rules/rules.h"
#include "support/pixel_blocks.h"
#include "support/snapshot_fixture.h"

namespace {

// Picture pixels left..right, top..bottom.
struct Box {
  int32_t left, top, right, bottom;
};

// Where each colour of a frame of the pool may lie: the live dots' own
// colours within their boxes (a triangle is 1.16 r to each side of its
// centre), the white clear and the overlay's white and black anywhere. A
// smoothed or blended pixel has none of them.
using ColourPlaces = std::map<Color, std::vector<Box>>;
ColourPlaces coloursDrawn() {
  const Box anywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  ColourPlaces places;
  for (const Color c : {makeColor(255, 255, 255) & 0x00FFFFFFu, makeColor(255, 255, 255), makeColor(0, 0, 0)}) {
    places[c].push_back(anywhere);
  }
  for (const Dot& d : dots) {
    if (d.alive != 1) continue;
    const auto x = static_cast<int32_t>(d.x), y = static_cast<int32_t>(d.y);
    const auto half = static_cast<int32_t>(std::ceil(1.16 * d.radius()));
    places[d.color | 0xFF000000u].push_back(Box{x - half, y - d.radius(), x + half, y + d.radius()});
  }
  return places;
}

// Colour c is one of the frame's, drawn on a box within `slack` picture
// pixels of picture pixel (x, y).
bool drawnNear(const ColourPlaces& places, Color c, int32_t x, int32_t y, int32_t slack) {
  const auto found = places.find(c);
  if (found == places.end()) return false;
  for (const Box& b : found->second) {
    const int64_t px = x, py = y;
    if (px >= int64_t{b.left} - slack && px <= int64_t{b.right} + slack && py >= int64_t{b.top} - slack &&
        py <= int64_t{b.bottom} + slack) {
      return true;
    }
  }
  return false;
}

// One run's pictures: the back buffer as the pass left it, and the files.
struct Frame {
  double devicePerPicture = 1.0;
  int32_t width = 0, height = 0;
  std::vector<Color> pixels;
  std::vector<uint8_t> jpeg, png;
  ColourPlaces coloursDrawn;  // what the frame's commands drew, and where
  Color at(int64_t x, int64_t y) const { return pixels[size_t(y * width + x)]; }
};

// What the field holds when the pictures are taken.
enum class Field { LabelledAndHelp, ShapesOnly };

class ScaledFrameTest : public SnapshotTest {
 protected:
  // The same seed and keys at `devicePerPicture`: a full field (with the help, the
  // labels and overlay; without, shapes alone), then a pass saving x.jpg
  // and one saving x.png.
  Frame run(double devicePerPicture, Field field) {
    Frame f;
    f.devicePerPicture = devicePerPicture;
    stop();  // which sets the scale back to 1
    headlessSetDevicePerPicture(devicePerPicture);
    EXPECT_TRUE(start(777));
    emptyDirectory();
    fillPool();
    if (field == Field::ShapesOnly) {
      passHolding({keyF1});
      openDebounce();
    }
    passHolding({});
    f.coloursDrawn = coloursDrawn();  // the pool the next pass draws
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
PictureSpan pictureSpan(double devicePerPicture, int64_t d, int64_t reach, int32_t last) {
  return {std::max(0, plat::pictureOfDevice(devicePerPicture, d - reach)),
          std::min(last, plat::pictureOfDevice(devicePerPicture, d + reach))};
}

// Device pixels of `scaled` whose colour the scale-1 frame has on none of the
// picture pixels within `reach` device pixels of them, and no dot of that
// colour was drawn there either (a dot that scale 1 hides wholly under
// later ones may show a sliver at another scale, where it was drawn).
int64_t pixelsOutOfPlace(const Frame& scaled, const Frame& one, int64_t reach) {
  int64_t wrong = 0;
  for (int32_t y = 0; y < scaled.height; ++y) {
    const PictureSpan rows = pictureSpan(scaled.devicePerPicture, y, reach, one.height - 1);
    for (int32_t x = 0; x < scaled.width; ++x) {
      const PictureSpan columns = pictureSpan(scaled.devicePerPicture, x, reach, one.width - 1);
      bool found = false;
      for (int32_t py = rows.from; py <= rows.to && !found; ++py) {
        for (int32_t px = columns.from; px <= columns.to && !found; ++px) found = one.at(px, py) == scaled.at(x, y);
      }
      if (!found) {
        found = drawnNear(scaled.coloursDrawn, scaled.at(x, y), plat::pictureOfDevice(scaled.devicePerPicture, x),
                          plat::pictureOfDevice(scaled.devicePerPicture, y), 1);
      }
      wrong += !found;
    }
  }
  return wrong;
}

// Picture pixels of the scale-1 frame whose colour no device pixel within
// `reach` of their device pixels has, nor shows a dot drawn over them
// instead (one that hides more of those below at another scale).
int64_t pixelsLost(const Frame& scaled, const Frame& one, int64_t reach) {
  int64_t lost = 0;
  for (int32_t py = 0; py < one.height; ++py) {
    const int64_t top = std::max<int64_t>(0, plat::deviceEdge(scaled.devicePerPicture, py) - reach);
    const int64_t bottom = std::min<int64_t>(scaled.height, plat::deviceEdge(scaled.devicePerPicture, py + 1) + reach);
    for (int32_t px = 0; px < one.width; ++px) {
      const int64_t left = std::max<int64_t>(0, plat::deviceEdge(scaled.devicePerPicture, px) - reach);
      const int64_t right = std::min<int64_t>(scaled.width, plat::deviceEdge(scaled.devicePerPicture, px + 1) + reach);
      bool found = false;
      for (int64_t y = top; y < bottom && !found; ++y) {
        for (int64_t x = left; x < right && !found; ++x) {
          const Color shown = scaled.at(x, y);
          found = shown == one.at(px, py) || (shown >> 24 == 255 && drawnNear(scaled.coloursDrawn, shown, px, py, 1));
        }
      }
      lost += !found;
    }
  }
  return lost;
}

// Aligned 2 x 2 blocks of more than one colour: none in a picture whose
// pixels were doubled.
int64_t mixedBlocks(const Frame& f) {
  return ::mixedBlocks(f.width, f.height, 2, [&](int32_t x, int32_t y) { return f.at(x, y); });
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
    for (const double devicePerPicture : {0.5, 1.25, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << "scale " << devicePerPicture
                                      << (field == Field::ShapesOnly ? ", shapes only" : ""));
      const Frame scaled = run(devicePerPicture, field);
      EXPECT_EQ(scaled.width, plat::deviceEdge(devicePerPicture, 1280));
      EXPECT_EQ(scaled.height, plat::deviceEdge(devicePerPicture, 960));
      EXPECT_TRUE(scaled.jpeg == one.jpeg) << "x.jpg differs from scale 1's";
      EXPECT_TRUE(scaled.png == one.png) << "x.png differs from scale 1's";
    }
  }
}

// The frame at a scale is the scale-1 frame at the device's resolution: no
// colour but those the frame draws (nothing smoothed or blended), every
// pixel's colour where scale 1 has it and nothing of the scale-1 frame lost
// at 1 and above (within a picture pixel and a device pixel: straight edges
// and FreeType's glyphs at that size differ from the scale-1 staircase by up
// to a picture pixel), and no pixel doubling.
TEST_F(ScaledFrameTest, TheFrameAtAScaleIsTheScaleOneFrameAtTheDevicesResolution) {
  for (const Field field : {Field::ShapesOnly, Field::LabelledAndHelp}) {
    const Frame one = run(1.0, field);
    for (const double devicePerPicture : {0.5, 1.25, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << "scale " << devicePerPicture
                                      << (field == Field::ShapesOnly ? ", shapes only" : ""));
      const Frame scaled = run(devicePerPicture, field);
      for (const Color c : coloursOf(scaled)) EXPECT_TRUE(scaled.coloursDrawn.count(c)) << std::hex << "colour " << c;
      EXPECT_TRUE(scaled.coloursDrawn.size() == one.coloursDrawn.size()) << "the same pool";
      const int64_t reach = 1 + static_cast<int64_t>(std::ceil(devicePerPicture));
      EXPECT_EQ(pixelsOutOfPlace(scaled, one, reach), 0);
      if (devicePerPicture >= 1.0) {
        EXPECT_EQ(pixelsLost(scaled, one, reach), 0);
      }
      if (devicePerPicture == 2.0) {
        EXPECT_GT(mixedBlocks(scaled), 10000) << "the picture looks doubled";
      }
    }
  }
}
